#pragma once

// What an end-to-end sign-in through a view needs around it, shared by the
// widget and QML runs: the test certificates trusted, both broker kinds
// registered with the Kelm broker switched on, the scripted broker over
// HTTPS on 127.0.0.1, and every log line kept to look for secrets.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "broker_client_utils/broker_log.h"
#include "broker_kelm_client/KelmBrokerRegistration.h"
#include "broker_vorix_client/VorixBrokerRegistration.h"
#include "session_base/log/ClientLog.h"
#include "tests/fixtures/broker/ScriptedBrokerProcess.h"
#include "tests/fixtures/qt_patience.h"
#include "tests/fixtures/tls/test_certs.h"

namespace sign_in_world
{
inline std::mutex& log_lock()
{
    static std::mutex lock;
    return lock;
}

inline std::vector<std::string>& log_lines()
{
    static std::vector<std::string> lines;
    return lines;
}

inline void keep_line(const std::string& line)
{
    std::lock_guard<std::mutex> guard(log_lock());
    log_lines().push_back(line);
}

// The sign-in phase's own lines, those of the broker category.
inline void capture_presession_line(uint32_t category, uint32_t, int32_t, const char* line)
{
    if (category == HALV_EVENT_CAT_BROKER)
        keep_line(line);
}

inline void capture_broker_line(eBROKER_LOG_CAT, eBROKER_LOG_SEVERITY, int, const char* format, va_list args)
{
    char line[4096];
    std::vsnprintf(line, sizeof line, format, args);
    keep_line(line);
}

// A broker that speaks only the connection manager's protocol, and one that
// speaks only Kelm's: scenario lines for either.
inline const std::string kConnectionManagerOnly = "[broker]\nprotocols = vorix\n\n";
inline const std::string kKelmOnly = "[broker]\nprotocols = kelm\n\n";

class SignInWorld
{
public:
    // folder: the test's temporary home, where the certificates go.
    explicit SignInWorld(const std::string& folder) : m_folder(folder)
    {
        const halv_test::TestPki& pki = halv_test::test_pki();
        EXPECT_TRUE(pki.write_files(m_folder));
        ::setenv("SSL_CERT_FILE", (m_folder + "/ca.pem").c_str(), 1);
        register_vorix_broker_client();
        register_kelm_broker_client();
        {
            std::lock_guard<std::mutex> guard(log_lock());
            log_lines().clear();
        }
        set_client_log_sink(&capture_presession_line);
        set_broker_log_function(&capture_broker_line);
        QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Halvane", "Halvane Vorix Client");
        store.setValue("enable_zembra_kelm", 1);
        store.sync();
    }
    ~SignInWorld()
    {
        set_client_log_sink(nullptr);
        set_broker_log_function(nullptr);
        m_broker.reset();
    }

    // A failed test shows what the client logged.
    static void print_log()
    {
        std::lock_guard<std::mutex> guard(log_lock());
        for (const std::string& line : log_lines())
            std::fprintf(stderr, "log: %s\n", line.c_str());
    }

    // The broker presents the self-signed leaf, so the user is warned first.
    // It speaks the protocols its scenario's [broker] section names; without
    // one it is a connection manager, which answers a Kelm probe with 404:
    // a broker speaking both would be taken for a Kelm broker whenever the
    // probe's first, one-second try of the connection manager's path gets
    // no answer in time (a loaded machine), and sign the user in as one.
    void start_broker(const std::string& scenario, const char* identity = "self_signed")
    {
        scripted_broker::ScriptedBrokerProcess::Options options;
        const bool names_protocols = scenario.find("[broker]") != std::string::npos;
        options.scenario_text = names_protocols ? scenario : kConnectionManagerOnly + scenario;
        options.certificate_file = m_folder + "/" + identity + "_chain.pem";
        options.key_file = m_folder + "/" + identity + ".key";
        options.work_dir = m_folder;
        m_broker = std::make_unique<scripted_broker::ScriptedBrokerProcess>(options);
    }
    std::string url() const { return m_broker->url(); }
    // The broker goes away, as one that is shut down or out of reach.
    void stop_broker() { m_broker->stop(); }

    std::vector<scripted_broker::RecordedRequest> requests() const { return m_broker->recorded_requests(); }

    // Waits until the broker has recorded `count` requests of this name. The
    // client sends some (the <bye/> of a sign-in that handed its session
    // out) after the sign-in has returned, so a test counting requests waits
    // for them first.
    void wait_for_requests(const std::string& name, size_t count) const
    {
        const auto counted = [&] {
            size_t seen = 0;
            for (const auto& request : requests())
                seen += request.request == name ? 1 : 0;
            return seen >= count;
        };
        // The request may go out from this thread's event loop.
        halv_test::qt_wait_patiently(counted, std::to_string(count) + " <" + name + "/> requests at the broker");
    }

    std::string record() const
    {
        std::ifstream file(m_broker->record_file());
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    // Neither a log line nor the broker's record holds the secret.
    void expect_kept_secret(const std::string& secret) const
    {
        {
            std::lock_guard<std::mutex> guard(log_lock());
            for (const std::string& line : log_lines())
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
        EXPECT_EQ(record().find(secret), std::string::npos) << secret;
    }

    // Whether a kept log line holds this fragment.
    static bool logged(const std::string& fragment)
    {
        std::lock_guard<std::mutex> guard(log_lock());
        for (const std::string& line : log_lines())
            if (line.find(fragment) != std::string::npos)
                return true;
        return false;
    }

private:
    std::string m_folder;
    std::unique_ptr<scripted_broker::ScriptedBrokerProcess> m_broker;
};

// Alice's password taken at once, and three desktops of which the first and
// the third share a name: only the place the user chose tells them apart.
// The client lists them in the order of their ids.
inline const char* const kSameNamedDesktops = R"(
[account]
user = alice
password = Pa55-word
domain = CORP

[desktop]
id = desk-1
name = Same
ip-address = 127.0.0.1
hostname = first.local
port = 4172
connect-tag = TAG-FIRST

[desktop]
id = desk-2
name = Other
ip-address = 127.0.0.1
hostname = other.local
port = 4172
connect-tag = TAG-OTHER

[desktop]
id = desk-3
name = Same
ip-address = 127.0.0.1
hostname = third.local
port = 4172
connect-tag = TAG-THIRD
)";

// Alice's password taken at once, and a desktop list that fills the largest
// reply body a client reads (16 MiB) with minimal desktops, named "Desktop
// 0000000" on in list order.
struct LongList
{
    std::string scenario;
    size_t offered = 0;
};

inline LongList long_desktop_list()
{
    const std::string head = "<?xml version=\"1.0\"?><vorix-broker version=\"2.1\"><get-resource-list-resp><result>"
                             "<result-id>LIST_SUCCESSFUL</result-id><result-str/></result>";
    const std::string item = "<resource><resource-name>Desktop {i}</resource-name><resource-id>d{i}</resource-id>"
                             "<resource-type>DESKTOP</resource-type><resource-state>READY</resource-state>"
                             "<protocols><protocol>VORIX</protocol></protocols></resource>";
    const std::string tail = "</get-resource-list-resp></vorix-broker>";
    // Each {i} becomes seven digits.
    const size_t item_bytes = item.size() + 2 * (7 - 3);
    LongList list;
    list.offered = (size_t(16) * 1024 * 1024 - head.size() - tail.size()) / item_bytes;
    list.scenario = "[account]\nuser = alice\npassword = Pa55-word\ndomain = CORP\n\n"
                    "[inject]\nrequest = get-resource-list\nraw = " + head + "\nrepeat = " + item +
                    "\nrepeat-times = " + std::to_string(list.offered) + "\nraw-end = " + tail + "\n";
    return list;
}
}  // namespace sign_in_world
