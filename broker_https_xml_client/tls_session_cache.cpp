/*
 * Remembers TLS sessions per server in a bounded map and checks the certificates kept with them
 * again. Two maps share their keys under one mutex: the entries, and the number of the store()
 * call that last wrote each, which decides what is evicted. The free functions give sessions and
 * chains owners of their own, so that an entry can outlive its connection.
 */
#include "broker_https_xml_client/tls_session_cache.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

void TlsSessionCache::store(Key const& key, Entry entry)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only a new key can push another out: storing under a known key replaces its entry and renews
    // its age. find() does not renew it, so the server stored longest ago goes, however often it
    // was looked up.
    if (m_entries.find(key) == m_entries.end() && m_entries.size() >= kMaxEntries) {
        auto oldest = m_stored_at.begin();
        for (auto it = m_stored_at.begin(); it != m_stored_at.end(); ++it)
            if (it->second < oldest->second)
                oldest = it;
        // This must come first: the key passed here lives in the m_stored_at node that the next
        // line destroys.
        m_entries.erase(oldest->first);
        m_stored_at.erase(oldest);
    }
    m_entries[key] = std::move(entry);
    m_stored_at[key] = ++m_stores;
}

std::optional<TlsSessionCache::Entry> TlsSessionCache::find(Key const& key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_entries.find(key);
    if (found == m_entries.end())
        return std::nullopt;
    return found->second;
}

void TlsSessionCache::forget(Key const& key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.erase(key);
    m_stored_at.erase(key);
}

void TlsSessionCache::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
    m_stored_at.clear();
}

size_t TlsSessionCache::size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}

std::shared_ptr<TlsSessionCache> default_tls_session_cache()
{
    static const std::shared_ptr<TlsSessionCache> cache = std::make_shared<TlsSessionCache>();
    return cache;
}

std::shared_ptr<ssl_session_st> copy_session(ssl_session_st* session)
{
    SSL_SESSION* copy = SSL_SESSION_dup(session);
    if (copy == nullptr)
        return nullptr;
    return std::shared_ptr<ssl_session_st>(copy, SSL_SESSION_free);
}

std::shared_ptr<stack_st_X509> copy_peer_chain(ssl_st* ssl)
{
    STACK_OF(X509)* shown = SSL_get_peer_cert_chain(ssl);
    if (shown == nullptr || sk_X509_num(shown) == 0)
        return nullptr;
    // OpenSSL keeps ownership of `shown`; the new stack holds its own reference to each
    // certificate, so the deleter releases both.
    return std::shared_ptr<stack_st_X509>(X509_chain_up_ref(shown), [](STACK_OF(X509)* chain) {
        sk_X509_pop_free(chain, X509_free);
    });
}

bool verify_stored_chain(ssl_st* ssl, stack_st_X509* chain)
{
    if (chain == nullptr || sk_X509_num(chain) == 0)
        return false;
    std::unique_ptr<X509_STORE_CTX, void (*)(X509_STORE_CTX*)> ctx(X509_STORE_CTX_new(), X509_STORE_CTX_free);
    if (!ctx)
        return false;
    // The store the connection verifies with: its own when it has one.
    X509_STORE* trust = nullptr;
    SSL_get0_verify_cert_store(ssl, &trust);
    if (trust == nullptr)
        trust = SSL_CTX_get_cert_store(SSL_get_SSL_CTX(ssl));
    if (X509_STORE_CTX_init(ctx.get(), trust, sk_X509_value(chain, 0), chain) != 1)
        return false;
    // The same set-up OpenSSL gives the chain of a full handshake, so that
    // the hook sees the same calls.
    X509_STORE_CTX_set_ex_data(ctx.get(), SSL_get_ex_data_X509_STORE_CTX_idx(), ssl);
    // The order matters: the defaults for checking a server come first, then the connection's own
    // parameters are laid over them.
    X509_STORE_CTX_set_default(ctx.get(), "ssl_server");
    X509_VERIFY_PARAM_set1(X509_STORE_CTX_get0_param(ctx.get()), SSL_get0_param(ssl));
    if (SSL_verify_cb hook = SSL_get_verify_callback(ssl))
        X509_STORE_CTX_set_verify_cb(ctx.get(), hook);
    // X509_verify_cert can also return a negative value on an internal error, which must count as
    // a refusal.
    return X509_verify_cert(ctx.get()) > 0;
}
