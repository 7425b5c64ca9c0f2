#pragma once

#include <memory>
#include <string>

#include <QString>

#include "broker_client_utils/X509CertInfo.h"
#include "pre_session/view/CertFailInteraction.h"
#include "pre_session/view/qt/SignInDialog_Qt.h"

namespace Ui
{
class cert_fail_interaction;
}

// Tells the user that the broker's certificate was not verified (with the
// choice to connect insecurely when the security mode allows it) or was
// refused. Everything it shows is fixed when it is made.
class CertFailInteraction_Qt : public IndicatedSignInDialog_Qt<CertFailInteraction>
{
    Q_OBJECT

public:
    CertFailInteraction_Qt(bool can_continue, const std::string& reason, Security::X509CertInfo cert,
                           const std::string& host, const QString& title);
    ~CertFailInteraction_Qt() override;

    const Security::X509CertInfo& certificate() const { return m_cert; }

private slots:
    void show_certificate_button_clicked_slot();

private:
    std::unique_ptr<Ui::cert_fail_interaction> m_ui;
    Security::X509CertInfo m_cert;
    QString m_title;
};
