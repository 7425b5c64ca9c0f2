// The HTTPS+XML transport of the Windows build under Wine, against the TLS
// test server running as a program on the build machine (127.0.0.1 is the
// same for both). The system's trust is the user's "CA" and "ROOT" stores,
// copied into the TLS library at set-up: the test CA is put into "ROOT" for
// the cases that need it.
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "broker_client_utils/certificate_store.h"
#include "broker_https_xml_client/HttpsXmlClient.h"
#include "broker_https_xml_client/server_cert_verification.h"
#include "tests/platform/windows/system_store_cleanup.h"

namespace {

using Result = IHttpsXmlClient::ConnectResult;
using Post = IHttpsXmlClient::PostResult;

// Besides being the address to connect to, this is the key under which the certificate store keeps
// its entry, so the trust table seeds and looks up the store by it, without the port.
const std::string kHost = "127.0.0.1";

// Throwing on an unset variable makes the test fail with the variable's name; building a
// std::string from a null pointer would be undefined behaviour.
std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr)
        throw std::runtime_error(std::string(name) + " is not set");
    return value;
}

// ---- the server program's control connection ----------------------------------

class FixtureControl {
public:
    FixtureControl()
    {
        WSADATA data;
        // Winsock has to be started before the first socket call of the process, so this stays
        // ahead of ::socket.
        WSAStartup(MAKEWORD(2, 2), &data);
        m_socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<u_short>(std::stoi(environment("HALV_TLS_FIXTURE_PORT"))));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot reach the TLS fixture program");
    }
    ~FixtureControl() { closesocket(m_socket); }

    // Sends one command and returns the words after "ok".
    std::vector<std::string> command(const std::string& line)
    {
        // The newline ends a command, so `line` must not hold one itself: the rest would be read
        // as a second command and the answers would no longer match the questions.
        const std::string out = line + "\n";
        ::send(m_socket, out.data(), int(out.size()), 0);
        // Waits for the whole answer line, so commands and answers alternate strictly on the one
        // connection. An answer "ok 7 40123" returns {"7", "40123"}; a bare "ok" returns an empty
        // vector.
        std::istringstream answer(read_line());
        std::string status;
        answer >> status;
        if (status != "ok")
            throw std::runtime_error("the fixture refused \"" + line + "\": " + answer.str());
        std::vector<std::string> words;
        for (std::string word; answer >> word;)
            words.push_back(word);
        return words;
    }

    // Takes raw bytes that follow an answer line, line breaks included. It starts with what is
    // already in m_pending, because the recv that brought the answer line may have brought some of
    // these bytes too.
    std::string read_bytes(size_t count)
    {
        while (m_pending.size() < count)
            receive();
        std::string bytes = m_pending.substr(0, count);
        m_pending.erase(0, count);
        return bytes;
    }

private:
    std::string read_line()
    {
        size_t end;
        while ((end = m_pending.find('\n')) == std::string::npos)
            receive();
        std::string line = m_pending.substr(0, end);
        // The newline goes too, but what came after it stays: with "ok 5\nPOS" pending, "ok 5" is
        // returned and "POS" is left for read_bytes.
        m_pending.erase(0, end + 1);
        return line;
    }

    void receive()
    {
        char buffer[4096];
        const int n = ::recv(m_socket, buffer, sizeof buffer, 0);
        // Zero means the other side closed the connection and a negative value is an error. Both
        // have to throw, or the loops in read_line and read_bytes would spin for ever waiting for
        // bytes that cannot come.
        if (n <= 0)
            throw std::runtime_error("the TLS fixture program went away");
        m_pending.append(buffer, size_t(n));
    }

    SOCKET m_socket = INVALID_SOCKET;
    // Bytes received but not yet handed out. read_line and read_bytes both consume from its front,
    // which keeps the stream in order between them.
    std::string m_pending;
};

FixtureControl& fixture()
{
    // Connects at the first use and then serves the whole process. If the constructor throws, the
    // static stays uninitialised and the next call tries to connect again.
    static FixtureControl control;
    return control;
}

// One server of the fixture program, presenting the certificate of `kind`.
class Server {
public:
    explicit Server(const std::string& kind)
    {
        // The answer gives the server's id, which later commands name it by, and its port. The
        // port stays text because it is only appended to the address; at() throws if the answer is
        // too short.
        const auto words = fixture().command("serve " + kind);
        m_id = words.at(0);
        m_port = words.at(1);
    }
    ~Server()
    {
        // A destructor is noexcept by default, so an exception leaving it would end the whole test
        // program. It is caught here and reported as a failure of the running test instead.
        try {
            fixture().command("stop " + m_id);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
    // A copy would send "stop" a second time for the same id.
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::string address() const { return kHost + ":" + m_port; }
    // The body is the tail of the command line, so it must not contain a line break. Calls made
    // ahead line up replies: the keep-alive test sets two and expects them in that order.
    void reply(const std::string& body, bool close = false)
    {
        fixture().command("reply " + m_id + (close ? " close " : " keep ") + body);
    }
    // The "counts" answer holds connections first and handshakes second. Both methods ask anew, so
    // they give the numbers at the moment of the call.
    int connections() { return std::stoi(fixture().command("counts " + m_id).at(0)); }
    int handshakes() { return std::stoi(fixture().command("counts " + m_id).at(1)); }
    std::string request(size_t index)
    {
        // The answer line gives only the request's length; the request itself follows as raw
        // bytes. They must be read before another command is sent, or read_line would take them
        // for the next answer.
        const auto words = fixture().command("request " + m_id + " " + std::to_string(index));
        return fixture().read_bytes(std::stoul(words.at(0)));
    }

private:
    std::string m_id;
    std::string m_port;
};

// ---- certificates the fixture wrote -----------------------------------------------

std::shared_ptr<X509> read_certificate(const std::string& name)
{
    const std::string path = environment("HALV_TLS_FIXTURE_FILES") + "\\" + name + ".pem";
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        throw std::runtime_error("cannot read " + path);
    // The certificate returned belongs to the caller, hence the X509_free deleter below. The file
    // is closed before the null check so that the throwing path does not leave it open.
    X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (cert == nullptr)
        throw std::runtime_error("no certificate in " + path);
    return std::shared_ptr<X509>(cert, X509_free);
}

std::vector<unsigned char> der_of(X509* cert)
{
    unsigned char* bytes = nullptr;
    // Given a null pointer, i2d_X509 allocates the buffer itself, which is why OPENSSL_free must
    // release it. On failure the length is negative; the next line counts that as 0 and the result
    // is empty.
    const int length = i2d_X509(cert, &bytes);
    std::vector<unsigned char> der(bytes, bytes + (length > 0 ? length : 0));
    OPENSSL_free(bytes);
    return der;
}

// Puts a certificate into one of the user's system stores for the object's
// life. Deleting through the store is not written out by Wine, so the
// certificate's registry key goes as well.
class InSystemStore {
public:
    // Keeps the encoded bytes rather than the X509, so `cert` need only live through this call.
    // Callers rely on that when they pass read_certificate(...).get() from a temporary. The
    // destructor needs the same bytes to find what to remove.
    InSystemStore(const char* store_name, X509* cert) : m_store_name(store_name), m_der(der_of(cert))
    {
        HCERTSTORE store = CertOpenSystemStoreA(0, store_name);
        if (store == nullptr)
            throw std::runtime_error("cannot open the system store");
        // Replacing an existing entry lets the add succeed when an earlier run was cut short and
        // left the same certificate behind.
        const bool added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, m_der.data(), DWORD(m_der.size()),
                                                           CERT_STORE_ADD_REPLACE_EXISTING, nullptr) != FALSE;
        // The store is closed before the result is looked at, because the destructor does not run
        // for an object whose constructor throws.
        CertCloseStore(store, 0);
        if (!added)
            throw std::runtime_error("the system store refused the certificate");
    }
    ~InSystemStore()
    { remove_from_system_store(m_store_name, m_der); }
    // With two copies, the first to go would remove the certificate while the other still counts
    // on it.
    InSystemStore(const InSystemStore&) = delete;
    InSystemStore& operator=(const InSystemStore&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* m_store_name;
    std::vector<unsigned char> m_der;
};

// ---- the transport ------------------------------------------------------------------

class TempFolder {
public:
    TempFolder()
    {
        char base[MAX_PATH];
        GetTempPathA(sizeof base, base);
        static int counter = 0;
        // GetTempPathA's result ends with a backslash, so none is added. The process id keeps test
        // programs running at the same time apart, and the counter keeps the folders of one
        // process apart.
        m_path = std::string(base) + "halv_transport_win_" + std::to_string(GetCurrentProcessId()) + "_" +
                 std::to_string(++counter);
        CreateDirectoryA(m_path.c_str(), nullptr);
    }
    ~TempFolder()
    {
        // RemoveDirectoryA removes only an empty folder, so the store file has to go first. If no
        // store was written the delete simply fails, which does not matter here.
        DeleteFileA(file(".cert_store").c_str());
        RemoveDirectoryA(m_path.c_str());
    }
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "\\" + name; }

private:
    std::string m_path;
};

std::string read_file(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    // A missing file reads the same as an empty one. The trust table needs this for rows that
    // start with no store file.
    if (file == nullptr)
        return "";
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    std::fclose(file);
    return text;
}

// Gives the client a store folder of its own, so that decisions recorded by one case do not reach
// the next. Tests declare the folder before the client: locals are destroyed in reverse, so the
// client is gone before its folder is removed.
std::unique_ptr<HttpsXmlClient> make_client(const TempFolder& home)
{
    HttpsXmlClient::Options options;
    options.cert_store_folder = home.path();
    return std::make_unique<HttpsXmlClient>(options);
}

Result connect_and_wait(IHttpsXmlClient& client, const std::string& address, Security::Modes mode)
{
    Result result;
    int calls = 0;
    // The callback writes to locals by reference, so it must have run before this function
    // returns; update(true) is what drives the connect to its end.
    client.connect(address, mode, [&](Result r) {
        ++calls;
        result = r;
    }, std::nullopt, "443");
    client.update(true);
    // Zero calls would leave a default result that says nothing about the connection, and a second
    // call would have overwritten the first, so both count as failures.
    EXPECT_EQ(calls, 1);
    return result;
}

Post post_and_wait(IHttpsXmlClient& client, const std::string& xml)
{
    Post result;
    int calls = 0;
    client.http_post_with_xml_path("/vorix-broker/xml", xml, [&](Post r) {
        ++calls;
        result = r;
    }, 30);
    client.update(true);
    EXPECT_EQ(calls, 1);
    return result;
}

// A reply without a document or without an element gives "", so a failed post shows up as a wrong
// name in the comparison instead of a null dereference.
std::string root_name(const Post& result)
{
    if (!result.document || result.document->first_node() == nullptr)
        return "";
    return result.document->first_node()->name();
}

// Takes expected messages from the linked OpenSSL itself, so the tests do not depend on the
// wording of one release.
std::string verify_text(int code)
{
    return X509_verify_cert_error_string(code);
}

// The test CA in the user's "ROOT" store: what a Windows user whose
// organisation deploys its root sees.
class TrustedRoot : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture object for each test, so the root is in the store before the
    // test body creates its client and is removed after the body ends.
    InSystemStore m_root{"ROOT", read_certificate("ca").get()};
};

// ---- connection, posts and the connection's life ---------------------------------

TEST_F(TrustedRoot, ConnectsPostsAndReadsTheReply)
{
    Server server("trusted");
    server.reply("<hello-resp><status>ok</status></hello-resp>");
    TempFolder home;
    auto client = make_client(home);

    const Result connected = connect_and_wait(*client, server.address(), Security::MODE_STRICT);
    // Stops here on failure, as the checks on the reply and the request mean nothing without a
    // connection.
    ASSERT_EQ(connected.value, Result::CONNECT_OK) << connected.err_msg;
    EXPECT_TRUE(connected.cert_verified);
    const Post reply = post_and_wait(*client, "<hello/>");

    EXPECT_EQ(reply.value, Post::POST_OK) << reply.err_msg;
    EXPECT_EQ(root_name(reply), "hello-resp");
    const std::string request = server.request(0);
    // rfind with position 0 can match only at the start, so this checks that the request begins
    // with this line. The next check finds the body straight after the blank line that ends the
    // headers.
    EXPECT_EQ(request.rfind("POST /vorix-broker/xml HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("\r\n\r\n<hello/>"), std::string::npos) << request;
}

TEST_F(TrustedRoot, KeepsTheConnectionUnlessTheServerSaysClose)
{
    // `connections` serves as the expected handshake count too, since each new connection needs
    // its own TLS handshake. After "Connection: close" the second post must reconnect by itself,
    // without another connect call: 2 connections and 2 handshakes, against 1 and 1 when kept
    // alive.
    struct Case {
        const char* label;
        bool close;
        int connections;
    } cases[] = {{"kept alive", false, 1}, {"Connection: close", true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Server server("trusted");
        server.reply("<one/>", c.close);
        server.reply("<two/>");
        TempFolder home;
        auto client = make_client(home);
        ASSERT_EQ(connect_and_wait(*client, server.address(), Security::MODE_STRICT).value, Result::CONNECT_OK);

        const Post first = post_and_wait(*client, "<a/>");
        const Post second = post_and_wait(*client, "<b/>");

        EXPECT_EQ(root_name(first), "one");
        EXPECT_EQ(root_name(second), "two") << second.err_msg;
        // Index 1 is the second request the server received, whichever connection carried it, so
        // the check holds for both cases.
        EXPECT_NE(server.request(1).find("\r\n\r\n<b/>"), std::string::npos);
        EXPECT_EQ(server.connections(), c.connections);
        EXPECT_EQ(server.handshakes(), c.connections);
    }
}

// ---- the certificate decision from the store walk --------------------------------

TEST(StoreWalk, DecidesByTheCertificatesOfTheUsersStores)
{
    // This test does not use the TrustedRoot fixture, because one of its cases needs the test CA
    // to be absent.
    const std::string mismatch = ServerCertVerification::kHostMismatchText;
    struct Case {
        const char* label;
        const char* kind;
        bool ca_in_root;
        int value;
        std::string problem;
    } cases[] = {
        {"trusted", "trusted", true, Result::CONNECT_OK, ""},
        {"unknown issuer", "trusted", false, Result::CONNECT_CERT_FAILURE,
         verify_text(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY)},
        {"name mismatch", "wrong_host", true, Result::CONNECT_CERT_FAILURE, mismatch},
        {"expired", "expired", true, Result::CONNECT_CERT_FAILURE, verify_text(X509_V_ERR_CERT_HAS_EXPIRED)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Lives for one pass of the loop, so "unknown issuer" runs without the root that "trusted"
        // had just put in place. Declared before the server and the client, it also outlasts them.
        std::unique_ptr<InSystemStore> root;
        if (c.ca_in_root)
            root = std::make_unique<InSystemStore>("ROOT", read_certificate("ca").get());
        Server server(c.kind);
        TempFolder home;
        auto client = make_client(home);

        const Result result = connect_and_wait(*client, server.address(), Security::MODE_STRICT);

        EXPECT_EQ(result.value, c.value);
        EXPECT_EQ(result.err_msg, c.problem);
        EXPECT_EQ(result.cert_verified, c.value == Result::CONNECT_OK);
        EXPECT_FALSE(result.warning_only);
    }
}

// ---- the trust table of every security mode ---------------------------------------

enum class Stored { Nothing, OtherAccepted, OtherUnaccepted };
// What the store must hold after the connection: no entry, a single entry for the presented
// certificate with its accepted flag set or clear, or the file byte for byte as it was before.
enum class Record { None, Accepted, Unaccepted, Unchanged };

// `kind` chooses the certificate the server presents and, except for "trusted", also names the
// file it is read back from. `stored` is what the store holds for the host beforehand, and `mode`
// is the one the connect is made with.
struct Row {
    const char* name;
    const char* kind;
    Stored stored;
    Security::Modes mode;
    int value;
    bool warning_only;
    std::string problem;  // of a value-4 result
    bool cert_verified;   // of a value-0 result
    Record record;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Row's namespace.
// PrintToString uses it to name the failing row in the trace.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name << " mode " << int(row.mode); }

const std::string kMismatch = ServerCertVerification::kHostMismatchText;
const std::string kDiffers = ServerCertVerification::kDiffersText;
const Security::Modes P = Security::MODE_PERMISSIVE;
const Security::Modes W = Security::MODE_WARN;
const Security::Modes S = Security::MODE_STRICT;

// The same decisions as the Linux transport's, with the test CA reaching the
// TLS library from the "ROOT" store instead of a certificate file.
const std::vector<Row>& rows()
{
    static const std::string expired = verify_text(X509_V_ERR_CERT_HAS_EXPIRED);
    static const std::string not_yet = verify_text(X509_V_ERR_CERT_NOT_YET_VALID);
    static const std::string self_signed = verify_text(X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);
    // An expired certificate shows the pattern: permissive connects without a message and records
    // it as accepted, warn gives 4 with warning_only and records it too, strict gives 4 and
    // records nothing. A wrong host is recorded in no mode. With another certificate already
    // stored, the file stays unchanged: if that one was accepted, warn is a plain failure with the
    // self-signed text; if it was not, warn is only a warning and the text says the certificates
    // differ.
    static const std::vector<Row> table = {
        {"trusted", "trusted", Stored::Nothing, P, 0, false, "", true, Record::Accepted},
        {"trusted", "trusted", Stored::Nothing, W, 0, false, "", true, Record::Accepted},
        {"trusted", "trusted", Stored::Nothing, S, 0, false, "", true, Record::Accepted},
        {"wrong_host", "wrong_host", Stored::Nothing, P, 0, false, "", false, Record::None},
        {"wrong_host", "wrong_host", Stored::Nothing, W, 4, false, kMismatch, false, Record::None},
        {"wrong_host", "wrong_host", Stored::Nothing, S, 4, false, kMismatch, false, Record::None},
        {"expired", "expired", Stored::Nothing, P, 0, false, "", false, Record::Accepted},
        {"expired", "expired", Stored::Nothing, W, 4, true, expired, false, Record::Accepted},
        {"expired", "expired", Stored::Nothing, S, 4, false, expired, false, Record::None},
        {"not_yet_valid", "not_yet_valid", Stored::Nothing, P, 0, false, "", false, Record::Accepted},
        {"not_yet_valid", "not_yet_valid", Stored::Nothing, W, 4, true, not_yet, false, Record::Accepted},
        {"not_yet_valid", "not_yet_valid", Stored::Nothing, S, 4, false, not_yet, false, Record::None},
        {"self_signed", "self_signed", Stored::Nothing, P, 0, false, "", false, Record::Unaccepted},
        {"self_signed", "self_signed", Stored::Nothing, W, 4, true, self_signed, false, Record::Unaccepted},
        {"self_signed", "self_signed", Stored::Nothing, S, 4, false, self_signed, false, Record::Unaccepted},
        {"self_signed_expired", "self_signed_expired", Stored::Nothing, P, 0, false, "", false, Record::Unaccepted},
        {"self_signed_expired", "self_signed_expired", Stored::Nothing, W, 4, false, expired, false,
         Record::Unaccepted},
        {"self_signed_expired", "self_signed_expired", Stored::Nothing, S, 4, false, self_signed, false,
         Record::Unaccepted},
        {"self_signed_vs_accepted", "self_signed", Stored::OtherAccepted, P, 0, false, "", false, Record::Unchanged},
        {"self_signed_vs_accepted", "self_signed", Stored::OtherAccepted, W, 4, false, self_signed, false,
         Record::Unchanged},
        {"self_signed_vs_accepted", "self_signed", Stored::OtherAccepted, S, 4, false, self_signed, false,
         Record::Unchanged},
        {"self_signed_vs_unaccepted", "self_signed", Stored::OtherUnaccepted, P, 0, false, "", false,
         Record::Unchanged},
        {"self_signed_vs_unaccepted", "self_signed", Stored::OtherUnaccepted, W, 4, true, kDiffers, false,
         Record::Unchanged},
        {"self_signed_vs_unaccepted", "self_signed", Stored::OtherUnaccepted, S, 4, false, kDiffers, false,
         Record::Unchanged},
    };
    return table;
}

TEST_F(TrustedRoot, TrustTableOfEveryMode)
{
    for (const Row& row : rows()) {
        SCOPED_TRACE(::testing::PrintToString(row));
        TempFolder home;
        if (row.stored != Stored::Nothing) {
            // Seeds the store file with a different certificate for the same host before the
            // client exists. The write is asserted, because without the file the row would
            // silently test an empty store.
            Security::certificate_store store;
            store.set_store_location(home.path());
            store.add_certificate(kHost, read_certificate("other_self_signed").get(),
                                  row.stored == Stored::OtherAccepted);
            ASSERT_TRUE(store.store());
        }
        // Taken after the seeding and before the client is made, so that a Record::Unchanged row
        // compares against exactly what the client started from.
        const std::string before = read_file(home.file(".cert_store"));
        Server server(row.kind);
        auto client = make_client(home);

        const Result result = connect_and_wait(*client, server.address(), row.mode);

        // The "trusted" server presents the certificate saved as leaf.pem; for the other kinds the
        // file has the kind's name. Converting to std::string makes this compare text, where two
        // char pointers would compare addresses.
        const std::shared_ptr<X509> presented = read_certificate(row.kind == std::string("trusted") ? "leaf" : row.kind);
        EXPECT_EQ(result.value, row.value);
        EXPECT_EQ(result.warning_only, row.warning_only);
        if (row.value == 4) {
            EXPECT_EQ(result.err_msg, row.problem);
            // The result names the host without the port, the same form the store uses as its key.
            // The fingerprint below is computed from the fixture's file, so it shows that the
            // result describes the certificate really presented.
            EXPECT_EQ(result.host_name, kHost);
            Security::X509CertInfo expected;
            expected.load_from_cert(presented.get());
            EXPECT_EQ(result.cert_info.sha1_fingerprint, expected.sha1_fingerprint);
            EXPECT_FALSE(result.cert_verified);
        } else {
            // Permissive rows land here even when the certificate did not verify, so an empty
            // message alone proves no trust; cert_verified tells the two apart.
            EXPECT_EQ(result.err_msg, "");
            EXPECT_EQ(result.cert_verified, row.cert_verified);
        }

        // A new store object loads the file from disk, so the checks see what was written there
        // and not what the client holds in memory.
        Security::certificate_store after;
        after.set_store_location(home.path());
        after.load();
        switch (row.record) {
        case Record::None:
            EXPECT_TRUE(after.entries().empty());
            break;
        case Record::Unchanged:
            EXPECT_EQ(read_file(home.file(".cert_store")), before);
            break;
        case Record::Accepted:
        case Record::Unaccepted:
            // Guards the at() below. A failing ASSERT leaves the whole test, so the rows after
            // this one are not run, while a failing EXPECT lets them go on.
            ASSERT_EQ(after.entries().size(), 1u);
            EXPECT_EQ(after.check_certificate(kHost, presented.get()), Security::certificate_store::CERT_SAME);
            // CERT_SAME speaks only for the certificate being the recorded one, so the accepted
            // flag is checked separately.
            EXPECT_EQ(after.entries().at(kHost).accepted, row.record == Record::Accepted ? 1u : 0u);
            break;
        }
    }
}

}  // namespace
