// When a kept-alive connection carries the next request and when a new one is
// opened, seen from the server: connections, handshakes and requests counted
// by the real TLS server, and the request bytes of each post.

#include <gtest/gtest.h>

#include <openssl/x509_vfy.h>

#include "tests/broker_https_xml_client/transport_test_support.h"
#include "tests/fixtures/tls/tls_test_server.h"

using namespace transport_test;
using halv_test::Reply;
using halv_test::TlsTestServer;
using Post = IHttpsXmlClient::PostResult;
using Connect = IHttpsXmlClient::ConnectResult;

namespace {

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n<a/>";

// Nothing written back: the server takes the request and hangs up, as a server
// does that closed the idle connection just as the request went out.
Reply hang_up()
{
    Reply reply;
    reply.close_after = true;
    return reply;
}

// The first reply, then a second post; what the server saw by then.
struct LifetimeRow {
    const char* name;
    Reply first;
    int first_value;             // what the caller got for the first post
    std::string first_root;
    bool wait_for_server_close;  // the server closed the idle connection before the second post
    Reply second;
    int connections;             // TCP connections = TLS handshakes
    int requests;                // requests the server read (a resent one counts twice)
    int second_value;
    std::string second_root;
};

void PrintTo(LifetimeRow const& row, std::ostream* out) { *out << row.name; }

class ConnectionLifetime : public ::testing::TestWithParam<LifetimeRow> {
protected:
    void SetUp() override
    {
        server = std::make_unique<TlsTestServer>(halv_test::test_pki().identity(halv_test::test_pki().leaf));
        client = make_client(home.path(), std::chrono::milliseconds(200));
        ASSERT_EQ(connect_and_wait(*client, server->address(), Security::MODE_STRICT).result.value,
                  Connect::CONNECT_OK);
    }

    LogCapture log;
    TempDir home;
    std::unique_ptr<TlsTestServer> server;
    std::unique_ptr<HttpsXmlClient> client;
};

TEST_P(ConnectionLifetime, NextPostTakesTheRightConnection)
{
    const LifetimeRow& row = GetParam();
    server->push_reply(row.first);
    server->push_reply(row.second);
    server->push_reply(Reply::ok("<resent/>"));

    const PostOutcome first = post_and_wait(*client, "<one/>");
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(first.result.value, row.first_value) << first.result.err_msg;
    EXPECT_EQ(root_name(first.result), row.first_root);
    if (row.wait_for_server_close)
        server->wait_for_closed_connections(1);
    PostOutcome second = post_and_wait(*client, "<two/>");

    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(second.result.value, row.second_value) << second.result.err_msg;
    EXPECT_EQ(root_name(second.result), row.second_root);
    EXPECT_EQ(server->connections(), row.connections);
    EXPECT_EQ(server->handshakes(), row.connections);
    ASSERT_EQ(static_cast<int>(server->requests().size()), row.requests);
    // Whatever happened to the connection, the second request went out whole.
    EXPECT_NE(server->requests()[1].find("\r\n\r\n<two/>"), std::string::npos);
    EXPECT_EQ(log.contains("sending the request again on a new connection"), row.requests == 3);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ConnectionLifetime,
    ::testing::Values(
        LifetimeRow{"kept_alive", Reply::raw(kOk), 0, "a", false, Reply::ok("<b/>"), 1, 2, 0, "b"},
        LifetimeRow{"connection_close", Reply::ok("<a/>", "Connection: close\r\n"), 0, "a", false, Reply::ok("<b/>"), 2, 2, 0,
                    "b"},
        LifetimeRow{"connection_close_in_a_token_list", Reply::ok("<a/>", "connection: Upgrade, CLOSE\r\n"), 0, "a", false,
                    Reply::ok("<b/>"), 2, 2, 0, "b"},
        LifetimeRow{"http_1_0", Reply::raw("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n<a/>"), 0, "a", false,
                    Reply::ok("<b/>"), 2, 2, 0, "b"},
        LifetimeRow{"http_1_0_keep_alive",
                    Reply::raw("HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 4\r\n\r\n<a/>"), 0, "a", false,
                    Reply::ok("<b/>"), 1, 2, 0, "b"},
        LifetimeRow{"surplus_bytes", Reply::raw(kOk + "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n<junk/>"), 0, "a", false,
                    Reply::ok("<b/>"), 2, 2, 0, "b"},
        LifetimeRow{"status_503", Reply::status(503, "Busy", "<busy/>"), 1, "", false, Reply::ok("<b/>"), 2, 2, 0, "b"},
        LifetimeRow{"no_length", Reply::raw("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n"), 0, "", false,
                    Reply::ok("<b/>"), 2, 2, 0, "b"},
        LifetimeRow{"framing_error", Reply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"), 1, "", false,
                    Reply::ok("<b/>"), 2, 2, 0, "b"},
        LifetimeRow{"closed_while_idle", Reply::raw(kOk).then_close(), 0, "a", true, Reply::ok("<b/>"), 2, 2, 0, "b"},
        LifetimeRow{"closed_as_the_request_went_out_is_not_resent", Reply::raw(kOk), 0, "a", false, hang_up(), 1, 2, 1, ""},
        LifetimeRow{"fresh_connection_is_not_resent", Reply::ok("<a/>", "Connection: close\r\n"), 0, "a", false, hang_up(), 2,
                    2, 1, ""},
        LifetimeRow{"reply_begun_is_not_resent", Reply::raw(kOk), 0, "a", false, Reply::close_mid_header(), 1, 2, 1, ""}),
    [](auto const& info) { return std::string(info.param.name); });

// A server that takes the whole second request on a kept connection and
// ends the connection without a reply byte (it may have acted on it: checked
// a password, spent a passcode). Only a request marked repeatable goes again,
// once; every other one fails, saying that nothing was repeated.
struct UnansweredRow {
    const char* name;
    Reply first;       // the reply to the first post: it decides whether the connection is kept
    Reply dropped;     // what the server does after reading the second request
    bool repeatable;   // the second post is marked repeatable
    int connections;
    int requests;      // requests the server read in full
    bool answered;     // the second post got the reply of a copy sent again
};

void PrintTo(UnansweredRow const& row, std::ostream* out) { *out << row.name; }

class UnansweredRequest : public ::testing::TestWithParam<UnansweredRow> {};

const std::string kNotRepeated =
    "The broker did not answer: the connection ended before any reply. The request was not sent again, as the broker "
    "may already have acted on it.";

TEST_P(UnansweredRequest, IsSentAgainOnlyWhenMarkedRepeatable)
{
    const UnansweredRow& row = GetParam();
    LogCapture log;
    TempDir home;
    TlsTestServer server(halv_test::test_pki().identity(halv_test::test_pki().leaf));
    auto client = make_client(home.path());
    ASSERT_EQ(connect_and_wait(*client, server.address(), Security::MODE_STRICT).result.value, Connect::CONNECT_OK);
    server.push_reply(row.first);
    server.push_reply(row.dropped);
    server.push_reply(Reply::ok("<resent/>"));
    ASSERT_EQ(post_and_wait(*client, "<one/>").result.value, Post::POST_OK);

    const PostOutcome second = row.repeatable ? post_repeatable_and_wait(*client, "<password>secret</password>")
                                              : post_and_wait(*client, "<password>secret</password>");

    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(server.connections(), row.connections);
    ASSERT_EQ(static_cast<int>(server.requests().size()), row.requests);
    for (size_t i = 1; i < server.requests().size(); ++i)
        EXPECT_NE(server.requests()[i].find("\r\n\r\n<password>secret</password>"), std::string::npos) << i;
    if (row.answered) {
        EXPECT_EQ(second.result.value, Post::POST_OK) << second.result.err_msg;
        EXPECT_EQ(root_name(second.result), "resent");
        EXPECT_FALSE(second.result.unanswered);
        EXPECT_TRUE(log.contains("sending the request again on a new connection"));
    } else {
        EXPECT_EQ(second.result.value, Post::POST_ERROR);
        EXPECT_TRUE(second.result.unanswered);
        EXPECT_EQ(second.result.err_msg, kNotRepeated);
        EXPECT_TRUE(log.contains("ended before any reply")) << log.joined();
        EXPECT_TRUE(log.contains("the request is not sent again")) << log.joined();
        EXPECT_FALSE(log.contains("sending the request again on a new connection"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Drops, UnansweredRequest,
    ::testing::Values(
        UnansweredRow{"closed_once", Reply::raw(kOk), hang_up(), false, 1, 2, false},
        UnansweredRow{"reset_once", Reply::raw(kOk), Reply::reset(), false, 1, 2, false},
        UnansweredRow{"closed_repeatable", Reply::raw(kOk), hang_up(), true, 2, 3, true},
        UnansweredRow{"reset_repeatable", Reply::raw(kOk), Reply::reset(), true, 2, 3, true},
        // On a connection opened for the request, the ending is no stale
        // keep-alive: not even a repeatable request goes again.
        UnansweredRow{"closed_on_a_new_connection_repeatable", Reply::ok("<a/>", "Connection: close\r\n"), hang_up(),
                      true, 2, 2, false},
        UnansweredRow{"reset_on_a_new_connection_once", Reply::ok("<a/>", "Connection: close\r\n"), Reply::reset(),
                      false, 2, 2, false}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(ConnectionLifetimeRequest, NewConnectionCarriesTheSameRequestAndCookies)
{
    LogCapture log;
    TempDir home;
    TlsTestServer server(halv_test::test_pki().identity(halv_test::test_pki().leaf));
    auto client = make_client(home.path());
    ASSERT_EQ(connect_and_wait(*client, server.address(), Security::MODE_STRICT).result.value, Connect::CONNECT_OK);
    client->set_client_log_id("log-7");
    server.push_reply(Reply::ok("<a/>", "Set-Cookie: SESSION=s1; Path=/\r\n"));
    server.push_reply(Reply::ok("<b/>", "Connection: close\r\n"));
    server.push_reply(Reply::ok("<c/>"));

    post_and_wait(*client, "<one/>");
    post_and_wait(*client, "<two/>");
    PostOutcome third = post_and_wait(*client, "<three/>");

    EXPECT_EQ(root_name(third.result), "c");
    EXPECT_EQ(server.connections(), 2);
    const std::string second = server.wait_for_request(1);
    const std::string on_new_connection = server.wait_for_request(2);
    EXPECT_EQ(on_new_connection.substr(0, on_new_connection.find("Content-Length")),
              second.substr(0, second.find("Content-Length")));
    EXPECT_NE(on_new_connection.find("Cookie: SESSION=s1\r\n"), std::string::npos) << on_new_connection;
    EXPECT_NE(on_new_connection.find("Client-Log-Id: log-7\r\n"), std::string::npos) << on_new_connection;
    EXPECT_EQ(server.server_names(), std::vector<std::string>({"", ""}));
}

TEST(ConnectionLifetimeRequest, CancelledConnectionIsNotOpenedAgain)
{
    TempDir home;
    TlsTestServer server(halv_test::test_pki().identity(halv_test::test_pki().leaf));
    auto client = make_client(home.path());
    ASSERT_EQ(connect_and_wait(*client, server.address(), Security::MODE_STRICT).result.value, Connect::CONNECT_OK);
    client->disconnect();
    PostOutcome after = post_and_wait(*client, "<a/>");

    EXPECT_EQ(after.result.value, Post::POST_ERROR);
    EXPECT_EQ(server.connections(), 1);
    EXPECT_TRUE(server.requests().empty());
}

// The certificate decision on the new connection: the same server with the
// certificate the caller already took goes on without a question; another
// certificate fails the post instead of slipping through.
enum class Cert { Trusted, SelfSigned, OtherSelfSigned };

halv_test::ServerIdentity identity_of(Cert cert)
{
    const halv_test::TestPki& pki = halv_test::test_pki();
    switch (cert) {
    case Cert::Trusted: return pki.identity(pki.leaf);
    case Cert::SelfSigned: return pki.identity(pki.self_signed);
    case Cert::OtherSelfSigned: return pki.identity(pki.other_self_signed);
    }
    return pki.identity(pki.leaf);
}

struct CertificateRow {
    const char* name;
    Cert first;
    Cert second;
    Security::Modes mode;
    int first_connect_value;
    int post_value;
    std::string post_err;
};

void PrintTo(CertificateRow const& row, std::ostream* out) { *out << row.name; }

class ReconnectCertificate : public ::testing::TestWithParam<CertificateRow> {};

TEST_P(ReconnectCertificate, SameDecisionAsTheFirstConnection)
{
    const CertificateRow& row = GetParam();
    TempDir home;
    TlsTestServer server(identity_of(row.first));
    auto client = make_client(home.path());
    int connect_results = 0;
    client->connect(server.address(), row.mode, [&](Connect r) {
        ++connect_results;
        EXPECT_EQ(r.value, row.first_connect_value);
    }, std::nullopt, "443");
    client->update(true);
    server.push_reply(Reply::ok("<a/>", "Connection: close\r\n"));
    server.push_reply(Reply::ok("<b/>"));
    ASSERT_EQ(post_and_wait(*client, "<one/>").result.value, Post::POST_OK);

    server.present(identity_of(row.second));
    PostOutcome second = post_and_wait(*client, "<two/>");

    EXPECT_EQ(connect_results, 1);  // the caller is never asked again
    EXPECT_EQ(server.connections(), 2);
    EXPECT_EQ(second.result.value, row.post_value) << second.result.err_msg;
    EXPECT_EQ(second.result.err_msg, row.post_err);
    EXPECT_EQ(server.requests().size(), row.post_value == Post::POST_OK ? 2u : 1u);
}

const std::string kSelfSignedVerifyText = X509_verify_cert_error_string(X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);

INSTANTIATE_TEST_SUITE_P(
    Certificates, ReconnectCertificate,
    ::testing::Values(
        CertificateRow{"trusted_again", Cert::Trusted, Cert::Trusted, Security::MODE_STRICT,
                       0, 0, ""},
        CertificateRow{"accepted_warning_same_certificate", Cert::SelfSigned,
                       Cert::SelfSigned, Security::MODE_WARN, 4, 0, ""},
        CertificateRow{"accepted_warning_other_certificate", Cert::SelfSigned,
                       Cert::OtherSelfSigned, Security::MODE_WARN, 4, 1,
                       "the certificate is unverifiable and differs from the earlier unverifiable certificate."},
        CertificateRow{"trusted_then_self_signed", Cert::Trusted, Cert::SelfSigned,
                       Security::MODE_STRICT, 0, 1, kSelfSignedVerifyText}),
    [](auto const& info) { return std::string(info.param.name); });

}  // namespace
