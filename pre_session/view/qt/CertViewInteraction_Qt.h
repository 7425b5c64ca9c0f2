#pragma once

#include <memory>

#include <QString>

#include "broker_client_utils/X509CertInfo.h"
#include "session_base/view/impls/qt/BasicInteractionImpl_Qt.h"

namespace Ui
{
class cert_view_interaction;
}

// Every displayable field of a server certificate, run modally from the
// certificate failure dialog. Not an interaction of its own.
class CertViewInteraction_Qt : public BasicInteractionImpl_Qt
{
public:
    CertViewInteraction_Qt(Security::X509CertInfo cert, const QString& title);
    ~CertViewInteraction_Qt() override;

    // The text with every blank removed.
    static QString remove_all_spaces(QString& text);
    // The text cut into pieces of n characters, each followed by one blank.
    static QString add_spaces(QString& text, int n);

private:
    std::unique_ptr<Ui::cert_view_interaction> m_ui;
};
