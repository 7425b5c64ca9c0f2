#pragma once

#include <mutex>
#include <string>

#include "broker_client_utils/X509CertInfo.h"
#include "pre_session/view/CertFailInteraction.h"
#include "pre_session/view/impls/testView/TestSecurityIndicator.h"

// A certificate that could not be verified: the harness sees its details and
// answers with a navigation request (ACCEPT, CANCEL or BACK).
class CertFailInteraction_Test : public TestSecurityIndicator<CertFailInteraction>
{
public:
    CertFailInteraction_Test(bool warning_only, const std::string& detail, const Security::X509CertInfo& cert,
                             const std::string& host);

    void show_interaction() override;
    // The failure the next showing reports.
    void set_failure(bool warning_only, const std::string& detail, const Security::X509CertInfo& cert,
                     const std::string& host);

private:
    std::mutex m_lock;
    bool m_warning_only;
    std::string m_detail;
    Security::X509CertInfo m_cert;
    std::string m_host;
};
