// The HTTPS+XML transport beside libcurl (in-process, one easy handle reused)
// and a bare OpenSSL client, all making the same posts over one kept-alive
// connection to an in-process TLS server on loopback. Figures are medians
// over several runs of N posts:
//   - time per post: the transport blocking, and as a sign-in drives it (a
//     non-blocking poll, then the run loop's wait for the network); the old
//     fixed-pause loop (poll, then sleep 25 ms) is shown on fewer posts;
//   - TLS handshakes per run;
//   - time per new connection (connect and one post) of one TLS context,
//     with full handshakes and with resumed sessions, whose certificates are
//     checked again against the trust store each time;
//   - peak memory of a fresh process doing one connect and one post of a
//     1 MB and of a 6 KB reply, where every client parses the reply.
//
// The clients run in turn, run by run, after a warm-up round, so a change in
// the machine's load falls on all of them alike; figures are medians with
// their quartiles.
//
//   transport_bench [posts] [runs] [--short]     (defaults 2000 and 15)

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <cstdint>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <rapidxml/rapidxml.hpp>

#include "bench/common/bench_figures.h"
#include "bench/common/bare_tls.h"
#include "broker_https_xml_client/HttpsXmlClient.h"
#include "broker_https_xml_client/tls_client_context.h"
#include "broker_https_xml_client/tls_session_cache.h"
#include "tests/fixtures/home/temporary_home.h"
#include "tests/fixtures/tls/test_certs.h"
#include "tests/fixtures/tls/tls_test_server.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const char* const kRequest =
    "<?xml version=\"1.0\"?>\n<vorix-client version=\"2.1\"><get-resource-list><protocol>VORIX</protocol>"
    "</get-resource-list></vorix-client>";
const auto kPassPause = std::chrono::milliseconds(25);

std::string desktop_list(size_t target_bytes)
{
    std::string body = "<?xml version=\"1.0\"?>\n<vorix-broker version=\"2.1\"><get-resource-list-resp><result>ok</result>";
    for (int i = 0; body.size() < target_bytes; ++i) {
        body += "<resource><id>pool-" + std::to_string(i) + "</id><name>Engineering desktop " + std::to_string(i) +
                "</name><type>pool</type><state>available</state><protocols><protocol>VORIX</protocol></protocols>"
                "</resource>";
    }
    return body + "</get-resource-list-resp></vorix-broker>";
}

void write_text(std::string const& path, std::string const& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// How the owner of the transport waits for a completion.
enum class Drive {
    Blocking,    // update(true): run until the completion
    SignInPath,  // poll, then wait on the network for at most one pass pause
    FixedPause,  // poll, then sleep one pass pause (the loop before it waited on the network)
};

void drive_until(HttpsXmlClient& client, Drive drive, bool const& done)
{
    while (!done) {
        if (drive == Drive::Blocking) {
            client.update(true);
            continue;
        }
        client.update(false);
        if (done)
            return;
        const auto deadline = Clock::now() + kPassPause;
        if (drive == Drive::FixedPause || !client.wait_for_work(deadline))
            std::this_thread::sleep_until(deadline);
    }
}

// Runs the transport for `posts` posts on one connection; returns seconds, or -1.
double run_transport(std::string const& address, int posts, std::string const& store_folder, Drive drive)
{
    HttpsXmlClient::Options options;
    options.cert_store_folder = store_folder;
    HttpsXmlClient client(options);
    int result = -1;
    bool connected = false;
    client.connect(address, Security::MODE_STRICT, [&](IHttpsXmlClient::ConnectResult r) {
        result = r.value;
        connected = true;
    }, std::nullopt, "443");
    drive_until(client, drive, connected);
    if (result != 0)
        return -1;
    int ok = 0;
    const auto start = Clock::now();
    for (int i = 0; i < posts; ++i) {
        bool done = false;
        client.http_post_with_xml_path("/vorix-broker/xml", kRequest, [&](IHttpsXmlClient::PostResult r) {
            ok += r.value == IHttpsXmlClient::PostResult::POST_OK ? 1 : 0;
            done = true;
        }, 30);
        drive_until(client, drive, done);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    client.disconnect();
    return ok == posts ? seconds : -1;
}

// `connects` new transports of one TLS context, each connecting and posting
// once (TLS 1.3 tickets come with the reply); with a session cache every
// connection after the first resumes. Returns seconds, or -1.
double run_connects(std::string const& address, int connects, std::string const& store_folder, bool resume)
{
    HttpsXmlClient::Options options;
    options.cert_store_folder = store_folder;
    options.tls_context = std::make_shared<TlsClientContext>();
    if (resume)
        options.session_cache = std::make_shared<TlsSessionCache>();
    int ok = 0;
    const auto start = Clock::now();
    for (int i = 0; i < connects; ++i) {
        HttpsXmlClient client(options);
        bool connected = false;
        int result = -1;
        client.connect(address, Security::MODE_STRICT, [&](IHttpsXmlClient::ConnectResult r) {
            result = r.value;
            connected = true;
        }, std::nullopt, "443");
        drive_until(client, Drive::Blocking, connected);
        if (result != 0)
            return -1;
        bool done = false;
        client.http_post_with_xml_path("/vorix-broker/xml", kRequest, [&](IHttpsXmlClient::PostResult r) {
            ok += r.value == IHttpsXmlClient::PostResult::POST_OK ? 1 : 0;
            done = true;
        }, 30);
        drive_until(client, Drive::Blocking, done);
        client.disconnect();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return ok == connects ? seconds : -1;
}

// ---- libcurl, in-process ------------------------------------------------

size_t collect(char* data, size_t size, size_t count, void* body)
{
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// Parses like the transport does, so that both do the same work.
bool parse_reply(std::string& body)
{
    try {
        rapidxml::xml_document<char> document;
        document.parse<0>(&body[0]);
        return document.first_node() != nullptr;
    } catch (std::exception const&) {
        return false;
    }
}

// One easy handle reused for every post, so libcurl keeps the connection.
double run_libcurl(std::string const& address, int posts, std::string const& ca_file)
{
    CURL* curl = curl_easy_init();
    const std::string url = "https://" + address + "/vorix-broker/xml";
    std::string body;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/xml; charset=UTF-8");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, kRequest);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    int ok = 0;
    Clock::time_point start;
    for (int i = -1; i < posts; ++i) {  // the first post connects and is not timed
        if (i == 0)
            start = Clock::now();
        body.clear();
        long status = 0;
        if (curl_easy_perform(curl) == CURLE_OK &&
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200 &&
            parse_reply(body) && i >= 0)
            ++ok;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return ok == posts ? seconds : -1;
}

// ---- bare OpenSSL ---------------------------------------------------------

// Reads one reply with a Content-Length body into `body`.
bool read_reply(SSL* ssl, std::string& body)
{
    bench::TlsHttpReply reply;
    if (!bench::read_tls_http_reply(ssl, reply) || !reply.has_length)
        return false;
    body = std::move(reply.body);
    return true;
}

double run_openssl(unsigned short port, int posts, std::string const& ca_file)
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(ctx, ca_file.c_str(), nullptr);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL* ssl = SSL_new(ctx);
    int ok = 0;
    Clock::time_point start = Clock::now();
    const int fd = bench::connect_loopback(port);
    if (fd >= 0 && SSL_set_fd(ssl, fd) == 1 && SSL_connect(ssl) == 1) {
        const std::string request = std::string("POST /vorix-broker/xml HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                "Content-Type: text/xml; charset=UTF-8\r\nContent-Length: ") +
                                    std::to_string(std::char_traits<char>::length(kRequest)) + "\r\n\r\n" + kRequest;
        start = Clock::now();
        std::string body;
        for (int i = 0; i < posts; ++i) {
            if (SSL_write(ssl, request.data(), static_cast<int>(request.size())) != static_cast<int>(request.size()) ||
                !read_reply(ssl, body) || !parse_reply(body))
                break;
            ++ok;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    SSL_free(ssl);
    if (fd >= 0)
        ::close(fd);
    SSL_CTX_free(ctx);
    return ok == posts ? seconds : -1;
}

struct ChildRun {
    double seconds = -1;
    long peak_kib = 0;
    int status = -1;
};

// Children are started by a small launcher process forked before the
// benchmark grows: a child's peak RSS counts what its parent had mapped at the
// fork, so a lean parent keeps the children's figures their own.
class Launcher {
public:
    void start()
    {
        int request[2];
        int reply[2];
        if (pipe(request) != 0 || pipe(reply) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(request[1]);
            close(reply[0]);
            serve(request[0], reply[1]);
            _exit(0);
        }
        close(request[0]);
        close(reply[1]);
        m_to = request[1];
        m_from = reply[0];
    }

    ChildRun run(std::vector<std::string> const& args)
    {
        std::string packed;
        for (auto const& arg : args)
            packed += arg + '\0';
        uint32_t length = static_cast<uint32_t>(packed.size());
        ChildRun result;
        if (write(m_to, &length, sizeof length) != sizeof length ||
            write(m_to, packed.data(), length) != static_cast<ssize_t>(length) ||
            read(m_from, &result, sizeof result) != sizeof result)
            return ChildRun();
        return result;
    }

    void stop()
    {
        close(m_to);
        close(m_from);
        waitpid(m_pid, nullptr, 0);
    }

private:
    static void serve(int in, int out)
    {
        uint32_t length = 0;
        while (read(in, &length, sizeof length) == sizeof length) {
            std::string packed(length, '\0');
            size_t got = 0;
            while (got < length) {
                ssize_t n = read(in, &packed[got], length - got);
                if (n <= 0)
                    return;
                got += static_cast<size_t>(n);
            }
            std::vector<char*> argv;
            for (size_t pos = 0; pos < packed.size(); pos = packed.find('\0', pos) + 1)
                argv.push_back(&packed[pos]);
            argv.push_back(nullptr);
            ChildRun run;
            pid_t pid = 0;
            const auto start = Clock::now();
            if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) {
                int status = 0;
                rusage usage{};
                wait4(pid, &status, 0, &usage);
                run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
                run.peak_kib = usage.ru_maxrss;
                run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (write(out, &run, sizeof run) != sizeof run)
                return;
        }
    }

    pid_t m_pid = -1;
    int m_to = -1;
    int m_from = -1;
};

Launcher g_launcher;

ChildRun spawn_and_wait(std::vector<std::string> const& args)
{
    return g_launcher.run(args);
}

// Child mode: one connection, one post of the reply, then exit.
int one_post(std::string const& client, std::string const& address, std::string const& store_folder)
{
    setenv("SSL_CERT_FILE", (store_folder + "/ca.pem").c_str(), 1);
    if (client == "curl")
        return run_libcurl(address, 1, store_folder + "/ca.pem") >= 0 ? 0 : 1;
    return run_transport(address, 1, store_folder, Drive::Blocking) >= 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "--one-post")
        return one_post(argv[2], argv[3], argv[4]);
    g_launcher.start();
    curl_global_init(CURL_GLOBAL_DEFAULT);

    const bool brief = bench::short_mode(argc, argv);
    std::vector<char*> kept = bench::without_short_flag(argc, argv);
    argc = static_cast<int>(kept.size()) - 1;
    argv = kept.data();
    const int posts = brief ? 4 : argc > 1 ? std::max(2, std::atoi(argv[1])) : 2000;
    const int runs = brief ? 1 : argc > 2 ? std::max(5, std::atoi(argv[2])) : 15;
    // The fixed pause costs 25 ms a post: a few posts show it.
    const int paced_posts = brief ? 2 : std::max(2, std::min(20, posts / 100));
    const halv_test::TemporaryFolder scratch("halv_transport_bench_");
    const std::string& folder = scratch.path();
    const std::string ca_file = folder + "/ca.pem";
    const halv_test::TestPki& pki = halv_test::test_pki();
    write_text(ca_file, pki.ca.cert_pem());
    setenv("SSL_CERT_FILE", ca_file.c_str(), 1);

    const std::string realistic = desktop_list(6 * 1024);
    halv_test::TlsTestServer server(pki.identity(pki.leaf));
    server.set_default_reply(halv_test::Reply::ok(realistic));
    halv_test::TlsTestServer large_server(pki.identity(pki.leaf));
    large_server.set_default_reply(halv_test::Reply::ok(desktop_list(1024 * 1024)));

    std::printf("transport benchmark: medians [quartiles] of %d interleaved runs of %d sequential posts (%d with the "
                "fixed pause), %zu-byte reply, one kept-alive TLS connection on loopback; every client parses the "
                "reply\n",
                runs, posts, paced_posts, realistic.size());
    bench::print_machine_load();

    run_transport(server.address(), 5, folder, Drive::Blocking);  // warm-up
    run_libcurl(server.address(), 5, ca_file);
    const struct {
        const char* name;
        int posts;
        std::function<double()> run;
    } rows[] = {
        {"transport, blocking update", posts,
         [&] { return run_transport(server.address(), posts, folder, Drive::Blocking); }},
        {"transport, sign-in path (poll + wait)", posts,
         [&] { return run_transport(server.address(), posts, folder, Drive::SignInPath); }},
        {"transport, poll + fixed 25 ms pause", paced_posts,
         [&] { return run_transport(server.address(), paced_posts, folder, Drive::FixedPause); }},
        {"libcurl, one easy handle", posts, [&] { return run_libcurl(server.address(), posts, ca_file); }},
        {"bare OpenSSL", posts, [&] { return run_openssl(server.port(), posts, ca_file); }},
    };
    std::vector<int> handshakes(std::size(rows));
    std::vector<bench::Contender> contenders;
    for (size_t i = 0; i < std::size(rows); ++i)
        contenders.push_back({rows[i].name, [&, i] {
                                  const int before = server.handshakes();
                                  const double seconds = rows[i].run();
                                  handshakes[i] += server.handshakes() - before;
                                  return seconds < 0 ? -1 : seconds * 1000 / rows[i].posts;
                              }});
    const auto per_post = bench::interleave(contenders, 0, runs);
    for (auto const& figures : per_post)
        if (figures.empty())
            return 1;
    std::printf("  %-40s %30s %20s %14s\n", "", "ms per post", "vs libcurl", "handshakes/run");
    for (size_t i = 0; i < std::size(rows); ++i)
        std::printf("  %-40s %30s %20s %14d\n", rows[i].name, bench::describe(bench::spread_of(per_post[i])).c_str(),
                    bench::describe(bench::ratio_spread(per_post[i], per_post[3]), "%.2f").c_str(),
                    handshakes[i] / runs);

    const int connects = brief ? 2 : std::max(2, posts / 20);
    const struct {
        const char* name;
        bool resume;
    } connect_rows[] = {{"transport, full handshakes", false}, {"transport, resumed, checked again", true}};
    std::vector<int> resumed(std::size(connect_rows));
    std::vector<bench::Contender> connect_contenders;
    for (size_t i = 0; i < std::size(connect_rows); ++i)
        connect_contenders.push_back({connect_rows[i].name, [&, i] {
                                          const int before = server.resumed_handshakes();
                                          const double seconds =
                                              run_connects(server.address(), connects, folder, connect_rows[i].resume);
                                          resumed[i] += server.resumed_handshakes() - before;
                                          return seconds < 0 ? -1 : seconds * 1000 / connects;
                                      }});
    const auto per_connect = bench::interleave(connect_contenders, 1, runs);
    for (auto const& figures : per_connect)
        if (figures.empty())
            return 1;
    std::printf("  %-40s %30s %20s %14s\n", "new connections of one context", "ms per connection", "vs full",
                "resumed/run");
    for (size_t i = 0; i < std::size(connect_rows); ++i)
        std::printf("  %-40s %30s %20s %14d\n", connect_rows[i].name,
                    bench::describe(bench::spread_of(per_connect[i])).c_str(),
                    bench::describe(bench::ratio_spread(per_connect[i], per_connect[0]), "%.2f").c_str(),
                    resumed[i] / (runs + 1));

    ChildRun transport_small = spawn_and_wait({argv[0], "--one-post", "transport", server.address(), folder});
    ChildRun curl_small = spawn_and_wait({argv[0], "--one-post", "curl", server.address(), folder});
    ChildRun transport_large = spawn_and_wait({argv[0], "--one-post", "transport", large_server.address(), folder});
    ChildRun curl_large = spawn_and_wait({argv[0], "--one-post", "curl", large_server.address(), folder});
    std::printf("  %-40s %14s %12s\n", "peak RSS of one connect and one post", "transport", "libcurl");
    std::printf("  %-40s %14ld %12ld\n", "  1 MB reply, parsed (KiB)", transport_large.peak_kib, curl_large.peak_kib);
    std::printf("  %-40s %14ld %12ld\n", "  6 KB reply, parsed (KiB)", transport_small.peak_kib, curl_small.peak_kib);

    g_launcher.stop();
    curl_global_cleanup();
    for (ChildRun const* run : {&transport_small, &curl_small, &transport_large, &curl_large})
        if (run->status != 0) {
            std::fprintf(stderr, "a memory run failed\n");
            return 1;
        }
    return 0;
}
