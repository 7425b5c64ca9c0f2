#include "broker_https_xml_client/tls_client_context.h"

#include <condition_variable>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "broker_client_utils/CertVerifierFactory.h"
#include "broker_client_utils/broker_log.h"
#include "broker_client_utils/text_utils.h"
#include "common/event/include/halv_types.h"

namespace ssl = boost::asio::ssl;

namespace {

// Slot of every TLS connection that points at its session receiver.
int receiver_index()
{
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Set-ups of the trust still under way as the process ends. OpenSSL's own
// clean-up at exit may come before the contexts go (whose destruction waits
// for their set-ups), and must not free what a set-up still uses: it waits
// for them first. A set-up reads one regular file, so the wait ends.
class ReadsUnderWay {
public:
    // Never freed: OpenSSL's clean-up may come after the static destructors.
    static ReadsUnderWay& instance()
    {
        static ReadsUnderWay* const reads = new ReadsUnderWay;
        return *reads;
    }

    void begin()
    {
        std::call_once(m_hooked, [] { OPENSSL_atexit(&ReadsUnderWay::wait_for_all); });
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
    }

    void end()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_count;
        m_ended.notify_all();
    }

private:
    static void wait_for_all()
    {
        ReadsUnderWay& reads = instance();
        std::unique_lock<std::mutex> lock(reads.m_mutex);
        reads.m_ended.wait(lock, [&reads] { return reads.m_count == 0; });
    }

    std::once_flag m_hooked;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    int m_count = 0;
};

// The file OpenSSL's default paths read: SSL_CERT_FILE, else the
// compiled-in one.
const char* trust_file_name()
{
    const char* file = std::getenv(X509_get_default_cert_file_env());
    return file ? file : X509_get_default_cert_file();
}

#ifndef _WIN32
// The trust file is the only file the default paths read at set-up; a FIFO
// or device there could block the set-up for ever, and with it the end of
// the process. Such a file is left to the first verified connection, where
// OpenSSL itself reads it.
bool trust_file_reads_without_blocking()
{
    struct stat status {};
    if (::stat(trust_file_name(), &status) != 0)
        return true;  // nothing to read
    return S_ISREG(status.st_mode);
}
#endif

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) + '\n' : std::string();  // set-but-empty differs from unset
}

}  // namespace

TlsClientContext::TlsClientContext() : m_ssl(ssl::context::tls_client)
{
    // Every workaround for peer bugs, and no protocol older than TLS.
    m_ssl.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3);
    add_platform_certificates();
    // Sessions go to the receivers only, never into the context.
    SSL_CTX_set_session_cache_mode(m_ssl.native_handle(), SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(m_ssl.native_handle(), &TlsClientContext::on_new_session);
}

TlsClientContext::~TlsClientContext() = default;

void TlsClientContext::set_session_receiver(ssl_st* ssl, TlsSessionReceiver* receiver)
{
    SSL_set_ex_data(ssl, receiver_index(), receiver);
}

// OpenSSL hands over each session the server issues: at the end of a TLS 1.2
// handshake, or with each TLS 1.3 ticket read after it.
int TlsClientContext::on_new_session(ssl_st* ssl, ssl_session_st* session)
{
    if (auto* receiver = static_cast<TlsSessionReceiver*>(SSL_get_ex_data(ssl, receiver_index())))
        receiver->on_new_session(ssl, session);
    return 0;  // OpenSSL keeps its own reference
}

void TlsClientContext::add_platform_certificates()
{
    std::vector<x509_st*> certs;
    ExtractCertificates(certs);
    int added = 0;
    X509_STORE* store = SSL_CTX_get_cert_store(m_ssl.native_handle());
    for (x509_st* cert : certs) {
        m_platform_certificates.emplace_back(cert, X509_free);
        const std::string subject = GetX509SubjectName(cert);
        const std::string issuer = GetX509IssuerName(cert);
        const std::string serial = GetX509SerialNumber(cert);
        if (X509_STORE_add_cert(store, cert) == 1) {
            ++added;
            broker_category_log(eBROKER_LOG_SEV_DETAIL, 0, "HttpsXmlClient::setCertificateExtractor(): added subject '%s', issuer '%s', serial '%s'.",
                subject.c_str(), issuer.c_str(), serial.c_str());
        } else {
            broker_category_log(eBROKER_LOG_SEV_NOTABLE, HALV_ERR_FAILURE, "HttpsXmlClient::setCertificateExtractor(): COULDN'T add subject '%s', issuer '%s', serial '%s'.",
                subject.c_str(), issuer.c_str(), serial.c_str());
        }
    }
    broker_category_log(eBROKER_LOG_SEV_PROGRESS, 0, "HttpsXmlClient::setCertificateExtractor(): %d of %d certificates added successfully.",
        added, static_cast<int>(certs.size()));
}

// Revocation is checked for every certificate of a chain wherever a list
// exists; the verification callback lets a missing list pass.
void TlsClientContext::set_up_trust(X509_STORE* store)
{
#ifndef _WIN32
    // On Windows the system's trust is the copy of its certificate stores
    // made at set-up; the library's compiled-in folders mean nothing there.
    X509_STORE_set_default_paths(store);
#endif
    X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
}

bool TlsClientContext::TrustFileState::operator==(TrustFileState const& other) const
{
    return present == other.present && device == other.device && inode == other.inode && size == other.size &&
           modified_ns == other.modified_ns && changed_ns == other.changed_ns;
}

// Read before the file is: a change while it is read shows at the next look.
// The change time catches a rewrite that kept the size and put the
// modification time back.
TlsClientContext::TrustFileState TlsClientContext::trust_file_state()
{
    TrustFileState state;
#ifndef _WIN32
    struct stat status {};
    if (::stat(trust_file_name(), &status) != 0)
        return state;
    state.present = true;
    state.stream = !S_ISREG(status.st_mode);
    state.device = static_cast<unsigned long long>(status.st_dev);
    state.inode = static_cast<unsigned long long>(status.st_ino);
    state.size = static_cast<long long>(status.st_size);
    state.modified_ns = static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
    state.changed_ns = static_cast<long long>(status.st_ctim.tv_sec) * 1000000000LL + status.st_ctim.tv_nsec;
#endif
    return state;
}

// The platform's certificates in their order, then the default paths. The
// same calls on the same contents leave OpenSSL the same choices, issuers
// included.
TlsClientContext::MadeStore TlsClientContext::make_trust_store(Certificates const& platform)
{
    MadeStore made;
    made.file = trust_file_state();
    made.store = Store(X509_STORE_new(), X509_STORE_free);
    if (!made.store)
        return made;
    for (auto const& cert : platform)
        X509_STORE_add_cert(made.store.get(), cert.get());
    set_up_trust(made.store.get());
    return made;
}

void TlsClientContext::apply_system_trust(SSL* ssl)
{
    std::lock_guard<std::mutex> lock(m_trust_mutex);
    take_store_made_ahead();
    const TrustFileState now = m_trust ? trust_file_state() : TrustFileState();
    if (!m_trust || (now != m_trust_file && !now.stream)) {
        if (m_trust)
            broker_category_log(eBROKER_LOG_SEV_NOTABLE, 0, "The trust file %s has changed; reading the system's trust again",
                trust_file_name());
        MadeStore made = make_trust_store(m_platform_certificates);
        m_trust = std::move(made.store);
        m_trust_file = made.file;
    }
    // The connection holds its own reference to its store.
    if (!m_trust)
        return;
    if (Store store = store_for_one_verification(m_trust.get()))
        SSL_set1_verify_cert_store(ssl, store.get());
}

// A verification's look-ups leave what they found in the store they searched
// (a certificate the folder gave stays beside one of the same name the file
// gave), and a later verification chooses among all of them: the answer
// would drift from the one a fresh OpenSSL gives for the same files. So the
// store that read the trust is never verified against; each verification
// gets a store of its own as OpenSSL's default paths set it up: what the
// set-up read (the platform's certificates and the trust file's), then the
// file, folder and store look-ups in OpenSSL's order, the file's already
// read.
TlsClientContext::Store TlsClientContext::store_for_one_verification(X509_STORE* read)
{
    Store store(X509_STORE_new(), X509_STORE_free);
    if (!store)
        return store;
    if (X509_STORE_lock(read) != 1)
        return Store(nullptr, X509_STORE_free);
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(read);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
        X509_OBJECT* object = sk_X509_OBJECT_value(objects, i);
        if (X509_OBJECT_get_type(object) == X509_LU_X509)
            X509_STORE_add_cert(store.get(), X509_OBJECT_get0_X509(object));
        else if (X509_OBJECT_get_type(object) == X509_LU_CRL)
            X509_STORE_add_crl(store.get(), X509_OBJECT_get0_X509_CRL(object));
    }
    X509_STORE_unlock(read);
#ifndef _WIN32
    X509_STORE_add_lookup(store.get(), X509_LOOKUP_file());
    X509_LOOKUP_add_dir(X509_STORE_add_lookup(store.get(), X509_LOOKUP_hash_dir()), nullptr, X509_FILETYPE_DEFAULT);
    X509_LOOKUP_add_store(X509_STORE_add_lookup(store.get(), X509_LOOKUP_store()), nullptr);
    ERR_clear_error();
#endif
    X509_STORE_set_flags(store.get(), X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
    return store;
}

// Called under the trust mutex.
void TlsClientContext::take_store_made_ahead()
{
    std::future<MadeStore> ahead;
    {
        std::lock_guard<std::mutex> lock(m_ahead_mutex);
        if (m_trust_taken)
            return;
        m_trust_taken = true;
        ahead = std::move(m_ahead);
    }
    if (!ahead.valid())
        return;
    MadeStore made = ahead.get();
    if (made.store) {
        m_trust = std::move(made.store);
        m_trust_file = made.file;
    }
}

void TlsClientContext::read_system_trust_ahead()
{
#ifndef _WIN32
    std::lock_guard<std::mutex> lock(m_ahead_mutex);
    if (m_trust_taken || m_ahead.valid() || !trust_file_reads_without_blocking())
        return;
    ReadsUnderWay::instance().begin();
    try {
        m_ahead = std::async(std::launch::async, [platform = m_platform_certificates] {
            // The thread's own OpenSSL state goes before the set-up counts as
            // ended, so that the clean-up at exit finds none of it in use.
            struct Ended {
                ~Ended()
                {
                    OPENSSL_thread_stop();
                    ReadsUnderWay::instance().end();
                }
            } ended;
            return make_trust_store(platform);
        });
    } catch (...) {
        ReadsUnderWay::instance().end();  // no thread: the first verified connection sets the trust up
    }
#endif
}

std::shared_ptr<TlsClientContext> default_tls_client_context()
{
    static std::mutex mutex;
    static std::shared_ptr<TlsClientContext> context;
    static std::string trust_location;
    const std::string location = environment("SSL_CERT_FILE") + environment("SSL_CERT_DIR");
    std::lock_guard<std::mutex> lock(mutex);
    if (!context || location != trust_location) {
        context = std::make_shared<TlsClientContext>();
        trust_location = location;
    }
    return context;
}
