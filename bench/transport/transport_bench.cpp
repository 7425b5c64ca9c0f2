// Side-by-side figures for the HTTPS+XML transport and curl on loopback:
// time per post over one kept-alive connection, TLS handshakes per run, and
// peak memory of a process that receives a 1 MB reply.
//
//   transport_bench [posts]        (default 200)
//
// Both clients post the same document to the same in-process TLS server,
// which answers with a realistic desktop-list reply.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <cstdint>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "broker_https_xml_client/HttpsXmlClient.h"
#include "tests/fixtures/tls/test_certs.h"
#include "tests/fixtures/tls/tls_test_server.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const char* const kRequest =
    "<?xml version=\"1.0\"?>\n<vorix-client version=\"2.1\"><get-resource-list><protocol>VORIX</protocol>"
    "</get-resource-list></vorix-client>";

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

// Runs the transport for `posts` posts on one connection; returns seconds, or -1.
double run_transport(std::string const& address, int posts, std::string const& store_folder)
{
    HttpsXmlClient::Options options;
    options.cert_store_folder = store_folder;
    HttpsXmlClient client(options);
    int result = -1;
    client.connect(address, Security::MODE_STRICT, [&](IHttpsXmlClient::ConnectResult r) { result = r.value; },
                   std::nullopt, "443");
    client.update(true);
    if (result != 0)
        return -1;
    int ok = 0;
    const auto start = Clock::now();
    for (int i = 0; i < posts; ++i) {
        client.http_post_with_xml_path("/vorix-broker/xml", kRequest, [&](IHttpsXmlClient::PostResult r) {
            ok += r.value == IHttpsXmlClient::PostResult::POST_OK ? 1 : 0;
        }, 30);
        client.update(true);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    client.disconnect();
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

// Fastest of `runs` runs: loopback figures are noisy on a shared machine.
template <typename Run>
double fastest(int runs, Run run)
{
    double best = -1;
    for (int i = 0; i < runs; ++i) {
        double seconds = run();
        if (seconds < 0)
            return -1;
        if (best < 0 || seconds < best)
            best = seconds;
    }
    return best;
}

// Child mode: one connection, one post of the 1 MB reply, then exit.
int one_large_post(std::string const& address, std::string const& store_folder)
{
    setenv("SSL_CERT_FILE", (store_folder + "/ca.pem").c_str(), 1);
    return run_transport(address, 1, store_folder) >= 0 ? 0 : 1;
}

std::string curl_config(std::string const& address, int posts)
{
    std::string config;
    for (int i = 0; i < posts; ++i) {
        config += "url = \"https://" + address + "/vorix-broker/xml\"\n";
        config += "output = \"/dev/null\"\n";
    }
    return config;
}

std::vector<std::string> curl_command(std::string const& ca, std::string const& config, std::string const& request_file)
{
    return {"curl", "-s", "--http1.1", "--cacert", ca, "-H", "Content-Type: text/xml; charset=UTF-8", "--data-binary",
            "@" + request_file, "-K", config};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--one-large-post")
        return one_large_post(argv[2], argv[3]);
    g_launcher.start();

    const int posts = argc > 1 ? std::atoi(argv[1]) : 200;
    char folder_template[] = "/tmp/halv_transport_bench_XXXXXX";
    const std::string folder = mkdtemp(folder_template);
    const halv_test::TestPki& pki = halv_test::test_pki();
    write_text(folder + "/ca.pem", pki.ca.cert_pem());
    write_text(folder + "/request.xml", kRequest);
    setenv("SSL_CERT_FILE", (folder + "/ca.pem").c_str(), 1);

    const std::string realistic = desktop_list(6 * 1024);
    halv_test::TlsTestServer server(pki.identity(pki.leaf));
    server.set_default_reply(halv_test::Reply::ok(realistic));
    halv_test::TlsTestServer large_server(pki.identity(pki.leaf));
    large_server.set_default_reply(halv_test::Reply::ok(desktop_list(1024 * 1024)));

    std::printf("transport benchmark: %d sequential posts, %zu-byte reply, loopback TLS\n", posts, realistic.size());

    run_transport(server.address(), 5, folder);  // warm-up
    server.wait_for_handshakes(1);
    const int before_transport = server.handshakes();
    const double transport_seconds = fastest(5, [&] { return run_transport(server.address(), posts, folder); });
    server.wait_for_handshakes(before_transport + 5);
    const int transport_handshakes = (server.handshakes() - before_transport) / 5;

    write_text(folder + "/curl.cfg", curl_config(server.address(), posts));
    write_text(folder + "/curl_single.cfg", curl_config(server.address(), 1));
    const int before_curl = server.handshakes();
    ChildRun curl;
    curl.seconds = fastest(5, [&] {
        curl = spawn_and_wait(curl_command(folder + "/ca.pem", folder + "/curl.cfg", folder + "/request.xml"));
        return curl.status == 0 ? curl.seconds : -1;
    });
    server.wait_for_handshakes(before_curl + 5);
    const int curl_handshakes = (server.handshakes() - before_curl) / 5;
    // curl's fixed cost (process start, handshake) comes out of one-post runs.
    ChildRun curl_single;
    curl_single.seconds = fastest(5, [&] {
        curl_single = spawn_and_wait(curl_command(folder + "/ca.pem", folder + "/curl_single.cfg", folder + "/request.xml"));
        return curl_single.status == 0 ? curl_single.seconds : -1;
    });
    if (curl.seconds >= 0)
        curl.status = 0;

    if (transport_seconds < 0 || curl.status != 0) {
        std::fprintf(stderr, "a run failed (transport %.3f s, curl status %d)\n", transport_seconds, curl.status);
        return 1;
    }
    const double transport_ms = transport_seconds * 1000 / posts;
    const double curl_ms = curl.seconds * 1000 / posts;
    const double curl_marginal_ms = (curl.seconds - curl_single.seconds) * 1000 / (posts - 1);
    std::printf("  %-34s %10s %12s\n", "", "transport", "curl");
    std::printf("  %-34s %10.3f %12.3f\n", "time per post, whole run (ms)", transport_ms, curl_ms);
    std::printf("  %-34s %10.3f %12.3f\n", "time per post, start-up removed (ms)", transport_ms, curl_marginal_ms);
    std::printf("  %-34s %10d %12d\n", "TLS handshakes per run", transport_handshakes, curl_handshakes);
    std::printf("  %-34s %10.2f\n", "ratio transport/curl (start-up removed)", transport_ms / curl_marginal_ms);

    write_text(folder + "/curl1.cfg", curl_config(large_server.address(), 1));
    ChildRun transport_small = spawn_and_wait({argv[0], "--one-large-post", server.address(), folder});
    ChildRun transport_large = spawn_and_wait({argv[0], "--one-large-post", large_server.address(), folder});
    ChildRun curl_large = spawn_and_wait(curl_command(folder + "/ca.pem", folder + "/curl1.cfg", folder + "/request.xml"));
    std::printf("  %-34s %10ld %12ld\n", "peak RSS, 1 MB reply (KiB)", transport_large.peak_kib, curl_large.peak_kib);
    std::printf("  %-34s %10ld %12ld\n", "peak RSS, 6 KB reply (KiB)", transport_small.peak_kib, curl_single.peak_kib);
    std::printf("  (whole-process peak of a fresh process doing one connect and one post;\n"
                "   the transport parses the reply into a document, curl writes it to /dev/null)\n");

    g_launcher.stop();
    std::system(("rm -rf '" + folder + "'").c_str());
    if (transport_small.status != 0 || transport_large.status != 0 || curl_large.status != 0) {
        std::fprintf(stderr, "a memory run failed\n");
        return 1;
    }
    return 0;
}
