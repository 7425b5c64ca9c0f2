#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "broker_https_xml_client/IHttpsXmlClient.h"
#include "session_base/smartcard/SmartcardToken.h"

class ConnectionBrokerClient;
struct x509_st;

// The smart card of one sign-in: the token the unlocking states opened, the
// certificates it offers for the broker, and the one chosen. Every connection
// of the sign-in presents that certificate and signs through the card; the
// private key never leaves it. The PIN is not kept here or anywhere.
class SmartcardSignIn
{
public:
    using SigningHandler = RsaSigningHandler;

    SmartcardSignIn();
    ~SmartcardSignIn();
    SmartcardSignIn(const SmartcardSignIn&) = delete;
    SmartcardSignIn& operator=(const SmartcardSignIn&) = delete;

    // A freshly opened token and what it said of itself; forgets any earlier
    // choice.
    void open(std::shared_ptr<SmartcardToken> token, const SmartcardTokenInfo& info);
    // Drops the token, the offer and the choice; the session the card signed
    // in to keeps the token.
    void forget();
    // Ends the sign-in's hold on the card, for every end of a sign-in but a
    // session: the token's login is ended (C_Logout, its session closed) on
    // a thread of its own, so that the next sign-in asks for the PIN again;
    // then the token, offer and choice are dropped.
    void close();

    std::shared_ptr<SmartcardToken> token() const { return m_token; }
    bool is_open() const { return m_token != nullptr; }
    // The token's flags as last read (off the user interface's thread).
    const SmartcardTokenInfo& info() const { return m_info; }
    void set_info(const SmartcardTokenInfo& info) { m_info = info; }

    void set_candidates(std::vector<SmartcardCertificate> candidates) { m_candidates = std::move(candidates); }
    const std::vector<SmartcardCertificate>& candidates() const { return m_candidates; }

    // False when the certificate does not parse (logged); nothing is chosen then.
    bool choose(const SmartcardCertificate& certificate);
    // A token is open and a certificate chosen: connections can present it.
    bool ready() const { return m_token && m_certificate; }
    const SmartcardCertificate& chosen() const { return m_chosen; }

    // The chosen certificate (owned here; takers add their own reference).
    x509_st* certificate() const { return m_certificate; }
    // Signs with the chosen certificate's key on the card; holds the token.
    // A signature the card refuses is counted.
    SigningHandler signing_handler() const;
    // Signatures the card refused so far, from any handler of this sign-in
    // (they run on the transport's threads). A handshake that ended without
    // an answer after one of them failed on the card, not on the network.
    unsigned failed_signatures() const { return m_failed_signatures->load(); }
    // Whether the open card refused a signature since it was opened or this
    // was last asked: a request of the sign-in that failed then failed on
    // the card, whichever of its connections (the first or a later one)
    // the card did not sign.
    bool take_refused_signatures();
    // Hands the certificate and the signing handler to a broker client.
    void present_through(ConnectionBrokerClient& client) const;

private:
    std::shared_ptr<SmartcardToken> m_token;
    SmartcardTokenInfo m_info;
    std::vector<SmartcardCertificate> m_candidates;
    SmartcardCertificate m_chosen;
    x509_st* m_certificate = nullptr;
    // Shared with the handlers, which may outlive this sign-in on a worker.
    std::shared_ptr<std::atomic<unsigned>> m_failed_signatures = std::make_shared<std::atomic<unsigned>>(0);
    // The refusals told so far: those up to here are no news.
    unsigned m_refusals_told = 0;
};
