#include "tests/broker_https_xml_client/transport_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

#include "tests/fixtures/tls/test_certs.h"

namespace transport_test {
namespace {

std::mutex g_log_mutex;
std::vector<std::string> g_log_lines;

}  // namespace

LogCapture::LogCapture()
{
    std::lock_guard<std::mutex> lock(g_log_mutex);
    g_log_lines.clear();
    set_broker_log_function(&LogCapture::hook);
}

LogCapture::~LogCapture()
{
    set_broker_log_function(nullptr);
}

void LogCapture::hook(eBROKER_LOG_CAT, eBROKER_LOG_SEVERITY, int, const char* format, va_list args)
{
    char buffer[8192];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    std::lock_guard<std::mutex> lock(g_log_mutex);
    g_log_lines.emplace_back(buffer);
}

std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(g_log_mutex);
    return g_log_lines;
}

std::string LogCapture::joined() const
{
    std::string text;
    for (auto const& line : lines())
        text += line + "\n";
    return text;
}

bool LogCapture::contains(std::string const& text) const
{
    return joined().find(text) != std::string::npos;
}

std::string read_file(std::string const& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

void write_file(std::string const& path, std::string const& content)
{
    std::ofstream file(path, std::ios::binary);
    file << content;
}

void trust_test_ca()
{
    // Lives until the test process ends, and goes with it.
    static TempDir folder;
    static const bool trusted = [] {
        write_file(folder.file("ca.pem"), halv_test::test_pki().ca.cert_pem());
        ::setenv("SSL_CERT_FILE", folder.file("ca.pem").c_str(), 1);
        ::setenv("SSL_CERT_DIR", folder.path().c_str(), 1);
        return true;
    }();
    (void)trusted;
}

std::unique_ptr<HttpsXmlClient> make_client(std::string const& store_folder, std::chrono::milliseconds post_second)
{
    trust_test_ca();
    HttpsXmlClient::Options options;
    options.cert_store_folder = store_folder;
    options.post_second = post_second;
    return std::make_unique<HttpsXmlClient>(options);
}

ConnectOutcome connect_and_wait(IHttpsXmlClient& client, std::string const& url, Security::Modes mode,
                                IHttpsXmlClient::ConnectTimeout timeout)
{
    ConnectOutcome outcome;
    client.connect(url, mode, [&](IHttpsXmlClient::ConnectResult r) {
        ++outcome.calls;
        outcome.result = r;
    }, timeout, "443");
    client.update(true);
    return outcome;
}

PostOutcome post_and_wait(IHttpsXmlClient& client, std::string const& xml, int timeout_seconds, std::string const& path)
{
    PostOutcome outcome;
    client.http_post_with_xml_path(path, xml, [&](IHttpsXmlClient::PostResult r) {
        ++outcome.calls;
        outcome.result = r;
    }, timeout_seconds);
    client.update(true);
    return outcome;
}

std::string root_name(IHttpsXmlClient::PostResult const& result)
{
    if (!result.document || result.document->first_node() == nullptr)
        return "";
    return result.document->first_node()->name();
}

}  // namespace transport_test
