/*
 * Tests how the factory makes and destroys broker clients, how the built-in direct host client
 * behaves, and what the result records hold after construction. Registered creators are state
 * shared by the whole process, so the factory tests clear them with null creators before or after
 * use. The direct host is checked in two groups: operations that refuse at once through their
 * handler, driven by a table of expected titles, and operations that never call back. A small
 * subclass fills the desktop map directly to test the ordering in the base class without a broker.
 */
#include "broker_client_tools/BrokerClientFactory.h"
#include "broker_client_tools/HardhostBrokerClient.h"
#include "tests/fixtures/param_name.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using BT = BrokerTypeValues;

class FactoryTable : public ::testing::TestWithParam<int> {};

TEST_P(FactoryTable, GivesNoClientForTypesItCannotMake)
{
    // Nothing registered: only the built-in direct host can be made.
    BrokerClientFactory::register_creator(BT::BROKER_VORIX, nullptr);
    BrokerClientFactory::register_creator(BT::BROKER_KELM, nullptr);
    // The cast lets the table pass integers that need not name an enumerator; create() must answer
    // them with null.
    ConnectionBrokerClient* client =
        BrokerClientFactory::create(static_cast<BT::BROKER_TYPE>(GetParam()));
    EXPECT_EQ(client, nullptr) << "type " << GetParam();
    // Here client is null when the test passes, so this also shows that destroy() accepts null.
    BrokerClientFactory::destroy(client);
}

INSTANTIATE_TEST_SUITE_P(Types, FactoryTable, ::testing::Values(-2, -1, 0, 1, 2, 4, 1000));

// A client library's creator: counts the clients it made and their deletion.
struct CountingClient : HardhostBrokerClient {
    // The counter belongs to the test and is held by pointer, so it must outlive the client; the
    // destructor still writes to it.
    explicit CountingClient(int* alive, uint32_t code) : alive(alive), code(code) { ++*alive; }
    ~CountingClient() override { --*alive; }
    uint32_t broker_type() const override { return code; }
    int* alive;
    uint32_t code;
};

TEST(Factory, RegisteredCreatorsMakeTheirKindAndDestroyDeletes)
{
    // Both creators below capture this local by reference, so they must be unregistered before the
    // test returns.
    int alive = 0;
    ASSERT_TRUE(BrokerClientFactory::register_creator(
        BT::BROKER_VORIX, [&alive] { return new CountingClient(&alive, BROKER_TYPE_CODE_VORIX); }));
    ASSERT_TRUE(BrokerClientFactory::register_creator(
        BT::BROKER_KELM, [&alive] { return new CountingClient(&alive, BROKER_TYPE_CODE_KELM); }));

    struct Row {
        BT::BROKER_TYPE type;
        uint32_t code;
    };
    // The third row has no creator registered in this test, yet create() must still make it,
    // because the direct host is built in.
    for (Row row : {Row{BT::BROKER_VORIX, BROKER_TYPE_CODE_VORIX},
                    Row{BT::BROKER_KELM, BROKER_TYPE_CODE_KELM},
                    Row{BT::BROKER_HARDHOST, BROKER_TYPE_CODE_HARDHOST}}) {
        ConnectionBrokerClient* client = BrokerClientFactory::create(row.type);
        ASSERT_NE(client, nullptr) << row.type;
        EXPECT_EQ(client->broker_type(), row.code);
        BrokerClientFactory::destroy(client);
    }
    // The two counting clients each raised the counter to 1 and destroy() brought it back to 0. A
    // client that was not deleted would leave it above zero. The direct host row does not touch
    // it.
    EXPECT_EQ(alive, 0);

    // The built-in kind and the unknown kind take no creator, so registration is refused for both.
    EXPECT_FALSE(BrokerClientFactory::register_creator(BT::BROKER_HARDHOST, nullptr));
    EXPECT_FALSE(BrokerClientFactory::register_creator(BT::BROKER_UNKNOWN, nullptr));
    // A null creator removes the earlier one, as has_creator() confirms below. It also drops the
    // lambdas that refer to alive before that variable goes out of scope.
    BrokerClientFactory::register_creator(BT::BROKER_VORIX, nullptr);
    BrokerClientFactory::register_creator(BT::BROKER_KELM, nullptr);
    EXPECT_FALSE(BrokerClientFactory::has_creator(BT::BROKER_VORIX));
    EXPECT_TRUE(BrokerClientFactory::has_creator(BT::BROKER_HARDHOST));
    BrokerClientFactory::destroy(nullptr);
}

TEST(Factory, TypeCodesHaveFirstCharacterInTopByte)
{
    // In ASCII 0x48 is H, 0x41 is A, 0x52 is R and 0x44 is D, so the code reads as text from the
    // highest byte down. Building it from characters in memory order on a little-endian machine
    // would reverse it.
    EXPECT_EQ(BROKER_TYPE_CODE_HARDHOST, 0x48415244u);
    EXPECT_EQ(BROKER_TYPE_CODE_VORIX, 0x564F5249u);
    EXPECT_EQ(BROKER_TYPE_CODE_KELM, 0x4B454C4Du);
}

// The caller owns the client, and unique_ptr deletes it directly instead of going through
// destroy().
std::unique_ptr<ConnectionBrokerClient> make_hardhost()
{
    return std::unique_ptr<ConnectionBrokerClient>(
        BrokerClientFactory::create(BT::BROKER_HARDHOST));
}

TEST(HardhostBroker, IdentifiesItself)
{
    auto client = make_hardhost();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->broker_type(), BROKER_TYPE_CODE_HARDHOST);
    EXPECT_EQ(client->name(), "Hard host");
}

// Keeps both handler arguments, so that they can be checked after the call has returned.
struct Answer {
    BrokerResult result;
    AuthResult auth;
};

// One table row: the exact title the refusal must carry, and a wrapper that makes the call. The
// wrapper hides the different parameter lists, so one test body serves all the operations.
struct RefusalCase {
    const char* title;
    std::function<void(ConnectionBrokerClient&, AuthenticationHandler)> call;
};

class HardhostRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(HardhostRefusals, AnswerInsideTheCallWithTheOperationsSignature)
{
    auto client = make_hardhost();
    std::optional<Answer> answer;
    int calls = 0;
    GetParam().call(*client, [&](BrokerResult r, AuthResult a) {
        ++calls;
        answer = Answer{r, a};
    });
    // No update() has run yet, so a count of 1 proves that the handler was called inside the
    // operation itself, and not twice. Stopping here on failure also keeps the lines below from
    // reading an empty optional.
    ASSERT_EQ(calls, 1);
    EXPECT_TRUE(answer->result.is_error);
    EXPECT_EQ(answer->result.severity, SEVERITY_COMMUNICATION_ERROR);
    EXPECT_EQ(answer->result.message, "error - unimplemented auth method");
    EXPECT_EQ(answer->result.title, GetParam().title);
    EXPECT_EQ(answer->result.detail, "");
    EXPECT_FALSE(answer->result.flag);
    EXPECT_EQ(answer->auth.type, AuthResult::AUTH_RESULT_NONE);
    EXPECT_TRUE(answer->auth.message.empty());
    EXPECT_TRUE(answer->auth.disclaimer.empty());
    EXPECT_TRUE(answer->auth.strings.empty());
    EXPECT_FALSE(answer->auth.stop_card_monitoring);
}

// Cuts the bare method name out of a title: it starts after the first "::" and ends before the
// first "(". For example "virtual void
// HardhostBrokerClient::send_securid_wait(AuthenticationHandler)" gives "send_securid_wait". A
// title must contain both marks, since neither search is checked for failure.
std::string label_of(const RefusalCase& row)
{
    const std::string title = row.title;
    const std::size_t begin = title.find("::") + 2;
    return title.substr(begin, title.find('(') - begin);
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RefusalCase. Failure output then shows the method name instead of raw bytes.
void PrintTo(const RefusalCase& row, std::ostream* out)
{
    *out << label_of(row);
}

// Titles are compared character for character, including the space before "&". Adjacent literals
// are joined with nothing between them, so a split must keep its trailing space, as in "const "
// before "std::string &".
INSTANTIATE_TEST_SUITE_P(
    Operations, HardhostRefusals,
    ::testing::Values(
        RefusalCase{"virtual void HardhostBrokerClient::send_securid_authentication(const "
                    "std::string &, const std::string &, AuthenticationHandler)",
                    [](ConnectionBrokerClient& c, AuthenticationHandler h) {
                        c.send_securid_authentication("user", "123456", h);
                    }},
        RefusalCase{"virtual void HardhostBrokerClient::send_securid_token_code(const "
                    "std::string &, AuthenticationHandler)",
                    [](ConnectionBrokerClient& c, AuthenticationHandler h) {
                        c.send_securid_token_code("654321", h);
                    }},
        RefusalCase{"virtual void HardhostBrokerClient::send_securid_pinchange(const "
                    "std::string &, const std::string &, AuthenticationHandler)",
                    [](ConnectionBrokerClient& c, AuthenticationHandler h) {
                        c.send_securid_pinchange("1111", "1111", h);
                    }},
        RefusalCase{"virtual void HardhostBrokerClient::send_securid_wait(AuthenticationHandler)",
                    [](ConnectionBrokerClient& c, AuthenticationHandler h) {
                        c.send_securid_wait(h);
                    }},
        RefusalCase{"virtual void HardhostBrokerClient::send_accept_disclaimer(bool, "
                    "AuthenticationHandler)",
                    [](ConnectionBrokerClient& c, AuthenticationHandler h) {
                        c.send_accept_disclaimer(true, h);
                    }},
        RefusalCase{"virtual void HardhostBrokerClient::send_new_password(const std::string &, "
                    "const std::string &, const std::string &, const std::string &, const "
                    "std::string &, AuthenticationHandler)",
                    [](ConnectionBrokerClient& c, AuthenticationHandler h) {
                        c.send_new_password("dom", "user", "old", "new", "new", h);
                    }},
        RefusalCase{"virtual void HardhostBrokerClient::send_certificate_confirmation(bool, "
                    "const std::string &, const std::string &, AuthenticationHandler)",
                    [](ConnectionBrokerClient& c, AuthenticationHandler h) {
                        c.send_certificate_confirmation(true, "a", "b", h);
                    }}));

TEST(HardhostBroker, BrokerConversationOperationsNeverAnswer)
{
    auto client = make_hardhost();
    // One counter serves all the handlers below, so a single check at the end covers every
    // operation.
    int calls = 0;
    auto auth = [&](BrokerResult, AuthResult) { ++calls; };
    auto plain = [&](BrokerResult) { ++calls; };

    EXPECT_FALSE(client->connect_to_broker("https://host", "p", "2.1", "Unknown", "en_US",
                                           Security::MODE_WARN, "2.1", true,
                                           [&](BrokerResult, CertResult) { ++calls; }));
    client->send_hello([&](BrokerResult, HelloResult, AuthResult) { ++calls; });
    client->get_authentication_configuration(auth);
    client->send_password_authentication("u", "secret", "d", auth);
    client->send_oauth_authentication("code", auth);
    client->send_get_desktop_list_request([&](BrokerResult, DesktopListResult) { ++calls; });
    client->send_connect_to_desktop("id", [&](BrokerResult, DesktopConnectionResult) { ++calls; });
    client->send_reset_desktop("id", plain);
    client->send_do_logout(plain);
    client->set_rsa_signing_handler(nullptr);
    client->set_client_certificate(nullptr);
    client->disconnect_from_broker();
    // Several rounds are run so that an answer put off to a later update() would be counted too.
    for (int i = 0; i < 3; ++i)
        client->update();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(client->oauth_selected());

    // Starts with two entries to show that get_desktop_list() replaces the contents of the vector:
    // an implementation that only appended would leave them there.
    std::vector<DesktopInfo> desktops(2);
    client->get_desktop_list(desktops);
    EXPECT_TRUE(desktops.empty());
}

// A client that fills the map the way a list reply does, to check the base's
// ordering and its handling of a repeated id.
struct ListFillingClient : HardhostBrokerClient {
    // Writes straight into the base class map, keyed by id, so adding an id again overwrites the
    // earlier entry.
    void add(const std::string& id, const std::string& name)
    {
        DesktopInfo info;
        info.id = id;
        info.name = name;
        m_desktop_map[id] = info;
    }
};

// The ids go in as b, B, a, b and come out as B, a, b, because the bytes are 0x42, 0x61 and 0x62.
// An order that ignored case would put a first. The second b replaces the first, which leaves
// three entries with the later name.
TEST(ConnectionBrokerClientBase, DesktopListComesOutInByteWiseIdOrder)
{
    ListFillingClient client;
    client.add("b", "second");
    client.add("B", "upper");
    client.add("a", "first");
    client.add("b", "second again");
    std::vector<DesktopInfo> out;
    client.get_desktop_list(out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].id, "B");
    EXPECT_EQ(out[1].id, "a");
    EXPECT_EQ(out[2].id, "b");
    EXPECT_EQ(out[2].name, "second again");
}

TEST(ResultRecords, ConstructorsSetTheDocumentedFields)
{
    BrokerResult none;
    EXPECT_FALSE(none.is_error);
    EXPECT_FALSE(none.flag);

    BrokerResult full(SEVERITY_PROTOCOL_ERROR, "msg", "title", "detail", true);
    EXPECT_TRUE(full.is_error);
    EXPECT_EQ(full.severity, SEVERITY_PROTOCOL_ERROR);
    EXPECT_EQ(full.message, "msg");
    EXPECT_EQ(full.title, "title");
    EXPECT_EQ(full.detail, "detail");
    EXPECT_TRUE(full.flag);

    // The short constructor takes no severity or detail: it still marks an error, with the
    // communication severity and an empty detail.
    BrokerResult brief("msg", "title", false);
    EXPECT_TRUE(brief.is_error);
    EXPECT_EQ(brief.severity, SEVERITY_COMMUNICATION_ERROR);
    EXPECT_EQ(brief.detail, "");

    // The failure constructor takes no target or ticket, so those parts must keep their empty
    // defaults instead of holding stray values.
    DesktopConnectionResult failed(DesktopConnectionResult::DESKTOP_MAINTENANCE, "m", "d");
    EXPECT_EQ(failed.value, DesktopConnectionResult::DESKTOP_MAINTENANCE);
    EXPECT_EQ(failed.message, "m");
    EXPECT_EQ(failed.detail, "d");
    EXPECT_TRUE(failed.target.ip_address.empty());
    EXPECT_FALSE(failed.gateway_ticket.present);
    EXPECT_FALSE(failed.alt_targets.present);
    EXPECT_FALSE(failed.usb_enabled);

    Target target{"10.0.0.1", "h", "sni", "4172", "sid", "tag"};
    DesktopConnectionResult ok(target, GatewayTicket{true, "t", "c", "e"}, AltTargets{}, true);
    EXPECT_EQ(ok.value, DesktopConnectionResult::DESKTOP_CONNECTED);
    EXPECT_EQ(ok.target.port, "4172");
    EXPECT_TRUE(ok.usb_enabled);

    // The record is failed and unverified even though it is only a warning, so code reading it
    // must look at warning_only separately.
    CertResult cert(Security::X509CertInfo(), "expired", "host", true);
    EXPECT_TRUE(cert.failed);
    EXPECT_FALSE(cert.cert_verified);
    EXPECT_TRUE(cert.warning_only);
    EXPECT_EQ(cert.host_name, "host");
}

} // namespace
