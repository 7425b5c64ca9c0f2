#pragma once

#include <string>

#include <QString>

#include "session_base/view/PreSessionViewHook.h"
#include "session_base/view/impls/qt/QtViewBase.h"

// The widget view ("ui-type" "qt"): sign-in dialogs, status window and error
// dialogs as separate windows.
class View_Qt : public QtViewBase
{
    Q_OBJECT

public:
    // presession makes the widget sign-in view; without it there is none.
    View_Qt(const QString& application_name, int& argc, char** argv, std::string locale,
            const PreSessionViewMakerQt& presession = PreSessionViewMakerQt());
    ~View_Qt() override;

    std::string ui_type() const override;
    QString get_instance_type() override;
    StatusInteraction* get_status_interaction() const override;
};
