#include "broker_client_utils/certificate_store.h"

namespace Security {

certificate_store::certificate_store() : m_hosts(new cert_map_impl) {}
certificate_store::~certificate_store() = default;
void certificate_store::set_store_location(const std::string& folder) { m_store_path = folder + "/.cert_store"; }
std::string certificate_store::get_cert_store_pathname() const { return m_store_path; }
bool certificate_store::load() { return false; }
bool certificate_store::store() const { return false; }
bool certificate_store::purge() { m_hosts->clear(); return true; }
void certificate_store::add_certificate(std::string, x509_st*, bool) {}
int certificate_store::check_certificate(std::string, x509_st*) const { return CERT_UNKNOWN_HOST; }

}  // namespace Security
