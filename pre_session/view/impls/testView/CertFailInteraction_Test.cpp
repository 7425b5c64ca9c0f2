/*
 * Turns a certificate failure into a CERTIFICATE_FAIL_MSG page. The failure comes in through the
 * constructor, can be replaced by set_failure under a lock, and is written into a fresh response
 * at each showing. The file-local helpers fill the parts that occur twice: the names of subject
 * and issuer, and the two fingerprints.
 */
#include "pre_session/view/impls/testView/CertFailInteraction_Test.h"

namespace
{
void fill_issue_info(TestViewCmd::Response::CertificateIssueInfo& info, const std::string& common_name,
                     const std::string& organization, const std::string& unit)
{
    info.set_common_name(common_name);
    info.set_organization(organization);
    info.set_organizational_unit(unit);
}

void add_fingerprint(TestViewCmd::Response::CertificateInfo& info, TestViewCmd::Response::SignatureAlgorithmType type,
                     const std::string& text)
{
    // Each call appends an entry, so the order of the calls is the order in the message: MD5
    // first, then SHA1.
    auto* fingerprint = info.add_fingerprints();
    fingerprint->set_type(type);
    fingerprint->set_fingerprint(text);
}
}  // namespace

CertFailInteraction_Test::CertFailInteraction_Test(bool warning_only, const std::string& detail,
                                                   const Security::X509CertInfo& cert, const std::string& host)
    : m_warning_only(warning_only), m_detail(detail), m_cert(cert), m_host(host)
{
    // The state starts out as finished with RESULT_NEXT, before any showing or answer.
    m_state.set_result(RESULT_NEXT);
    m_state.set_finished(true);
}

void CertFailInteraction_Test::set_failure(bool warning_only, const std::string& detail,
                                           const Security::X509CertInfo& cert, const std::string& host)
{
    // All the values change under one lock, so a showing cannot mix the host of one failure with
    // the certificate of another.
    std::lock_guard<std::mutex> guard(m_lock);
    m_warning_only = warning_only;
    m_detail = detail;
    m_cert = cert;
    m_host = host;
}

void CertFailInteraction_Test::show_interaction()
{
    ResponsePtr page = new_page(TestViewCmd::Response::CERTIFICATE_FAIL_MSG);
    {
        // The page is filled from one consistent set of values; the block closes before publish(),
        // which runs without m_lock.
        std::lock_guard<std::mutex> guard(m_lock);
        auto* failure = page->mutable_certificate_failure();
        failure->set_warning_only(m_warning_only);
        failure->set_host_name(m_host);
        auto* info = failure->mutable_cert_info();
        fill_issue_info(*info->mutable_issued_to(), m_cert.issued_to_common_name, m_cert.issued_to_organization,
                        m_cert.issued_to_organizational_unit);
        fill_issue_info(*info->mutable_issued_by(), m_cert.issued_by_common_name, m_cert.issued_by_organization,
                        m_cert.issued_by_organizational_unit);
        info->set_issue_date(m_cert.valid_not_before);
        info->set_serial_no(m_cert.serial_number);
        info->set_expire_date(m_cert.valid_not_after);
        add_fingerprint(*info, TestViewCmd::Response::SIGNATURE_ALGORITHM_MD5, m_cert.md5_fingerprint);
        add_fingerprint(*info, TestViewCmd::Response::SIGNATURE_ALGORITHM_SHA1, m_cert.sha1_fingerprint);
    }
    publish(page);
}
