#pragma once

#include "pre_session/view/qml/QmlPage.h"
#include "session_base/view/Interaction.h"

// The page shown while a sign-in phase starts: only the activity and errors.
class LaunchInteraction_Qml : public QmlPage, public Interaction
{
    Q_OBJECT

public:
    LaunchInteraction_Qml();

    void show_interaction() override { loadPage(); }
    void hide_interaction() override {}
    HALV_QML_PAGE_ANSWERS
};
