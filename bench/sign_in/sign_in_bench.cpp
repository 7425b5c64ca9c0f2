// Whole sign-ins against the scripted broker on 127.0.0.1, in-process: the
// real controller, probe, broker clients and transport, with a view that
// answers every page at once. Per broker kind it prints the median and p95
// of the total time, the time inside the broker, the requests, the TLS
// handshakes the broker counted (full and resumed) and the run-loop passes.
//
// Beside it a bare OpenSSL client replays the same requests over the same
// number of connections (resuming where the sign-in resumed). The client's
// overhead is what the sign-in costs beyond the broker and beyond that bare
// client's network and TLS time:
//     overhead = total - broker - (bare total - bare broker)
//
// The broker kinds take turns run by run, each sign-in followed by its bare
// client, after a warm-up round; figures are medians with their quartiles,
// and the load average is printed before and after.
//
//   sign_in_bench [runs] [--short]          (default 20)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "bench/common/bench_figures.h"
#include "bench/sign_in/BareTlsClient.h"
#include "broker_https_xml_client/tls_session_cache.h"
#include "broker_kelm_client/KelmBrokerRegistration.h"
#include "broker_vorix_client/VorixBrokerRegistration.h"
#include "pre_session/controller/DefaultDependencies.h"
#include "pre_session/view/DomainLoginInteraction.h"
#include "pre_session/view/VmListInteraction.h"
#include "tests/fixtures/broker/KelmProtocolHandler.h"
#include "tests/fixtures/broker/RequestRecorder.h"
#include "tests/fixtures/broker/Scenario.h"
#include "tests/fixtures/broker/TlsBrokerServer.h"
#include "tests/fixtures/broker/VorixProtocolHandler.h"
#include "tests/fixtures/home/temporary_home.h"
#include "tests/fixtures/tls/test_certs.h"
#include "tests/pre_session/support/ScriptedInteractions.h"
#include "tests/pre_session/support/SignInHarness.h"

namespace {

using Clock = std::chrono::steady_clock;
using scripted_broker::TlsBrokerServer;

const char* const kPassword = "Bench-Pa55";

const char* const kConnectionManagerScenario = R"(
[account]
user = alice
password = Bench-Pa55
domain = CORP

[desktop]
id = win-a
name = Windows A
ip-address = 127.0.0.1
port = 4172
session-id = S-1
connect-tag = CONNECT-TAG-0123456789
)";

// The connection-manager path answers only HTTP errors, so the probe finds
// the Kelm broker at the same address, as it would in the field.
const char* const kKelmScenario = R"(
[account]
user = erin
password = Bench-Pa55
domain = CORP

[desktop]
id = kd-1
name = Kelm One
ip-address = 127.0.0.1
port = 4172
connect-tag = KELM-TAG-0123456789

[inject]
protocol = vorix
request = *
times = 1000000
http-status = 404
)";

struct Kind {
    const char* name;
    const char* scenario;
    const char* user;
    const char* desktop;
};

struct Run {
    double total_ms = 0;
    double broker_ms = 0;
    double requests = 0;
    double full = 0;
    double resumed = 0;
    double passes = 0;
    double user_pauses = 0;
    double bare_ms = 0;
    double bare_broker_ms = 0;
    double bare_full = 0;
    double bare_resumed = 0;
    double overhead_ms = 0;
};

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void write_text(std::string const& path, std::string const& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// ---- one sign-in ----------------------------------------------------------

struct SignInOutcome {
    bool ok = false;
    Clock::duration total{};
    int passes = 0;
    int user_pauses = 0;
};

SignInOutcome sign_in(Kind const& kind, std::string const& url)
{
    SignInHarness harness;
    harness.enable(true, true, false);
    std::vector<std::string> polls;
    harness.view.set_poll_log(&polls);
    harness.view.set_poll_budget(2000);
    const std::string user = kind.user;
    harness.view.answer<DomainLoginInteraction>(
        "login",
        [user](DomainLoginInteraction& page) {
            auto& scripted = dynamic_cast<ScriptedDomainLogin&>(page);
            scripted.user = user;
            scripted.pass = kPassword;
            scripted.selected_domain = "CORP";
        },
        Interaction::RESULT_NEXT);
    const std::string desktop = kind.desktop;
    harness.view.answer<VmListInteraction>(
        "desktops", [desktop](VmListInteraction& page) { page.setSelectedCell(desktop); }, Interaction::RESULT_NEXT);
    // The scripted user answers a page on the pass after it was shown; the
    // pause before that pass stands for the user's own time, which the real
    // test view ends when its harness answers. Here it is skipped and counted.
    PreSessionDependencies dependencies = default_presession_dependencies();
    int user_pauses = 0;
    dependencies.sleep = [&user_pauses](std::chrono::steady_clock::time_point) { ++user_pauses; };
    harness.make_controller(dependencies);

    PreSessionOptions options;
    options.initLanguage("en_US").initBrokerVersion("2.1").initServerUrl(url).initSecurityMode(Security::MODE_STRICT);
    SignInOutcome outcome;
    const auto started = Clock::now();
    const int result = harness.run(options);
    outcome.total = Clock::now() - started;
    outcome.ok = result == 2;
    outcome.passes = static_cast<int>(std::count(polls.begin(), polls.end(), "view"));
    outcome.user_pauses = user_pauses;
    harness.release_controller();
    return outcome;
}

// ---- one broker kind ------------------------------------------------------

// The scripted broker of one kind, for the whole benchmark.
class KindBroker {
public:
    KindBroker(Kind const& kind, std::string const& folder)
        : m_kind(kind),
          m_scenario(load_scenario(kind, folder)),
          m_recorder(""),
          m_server(folder + "/leaf_chain.pem", folder + "/leaf.key", 0)
    {
        m_server.add_handler(std::make_unique<scripted_broker::VorixProtocolHandler>(m_scenario, m_recorder));
        m_server.add_handler(std::make_unique<scripted_broker::KelmProtocolHandler>(m_scenario, m_recorder));
        m_server.capture_requests();
        m_server.start();
    }
    ~KindBroker() { m_server.stop(); }

    // One sign-in and the bare client's replay of its requests; nothing when
    // either failed (the caller stops the brokers' threads before it ends).
    std::optional<Run> measure(std::string const& folder)
    {
        // Each sign-in starts as a freshly started client does: nothing to resume.
        default_tls_session_cache()->clear();
        m_server.reset_counters();
        const std::string url = "https://127.0.0.1:" + std::to_string(m_server.port());
        const SignInOutcome outcome = sign_in(m_kind, url);
        const TlsBrokerServer::Counters counted = m_server.counters();
        const auto connections = m_server.captured_requests();
        if (!outcome.ok) {
            std::fprintf(stderr, "%s: the sign-in failed\n", m_kind.name);
            return std::nullopt;
        }
        m_server.reset_counters();
        BareTlsClient bare(folder + "/ca.pem");
        const auto bare_started = Clock::now();
        if (!bare.replay(m_server.port(), connections)) {
            std::fprintf(stderr, "%s: the bare client failed\n", m_kind.name);
            return std::nullopt;
        }
        const auto bare_total = Clock::now() - bare_started;
        const TlsBrokerServer::Counters bare_counted = m_server.counters();
        Run run;
        run.total_ms = ms(outcome.total);
        run.broker_ms = ms(counted.busy);
        run.requests = counted.requests;
        run.full = counted.full_handshakes;
        run.resumed = counted.resumed_handshakes;
        run.passes = outcome.passes;
        run.user_pauses = outcome.user_pauses;
        run.bare_ms = ms(bare_total);
        run.bare_broker_ms = ms(bare_counted.busy);
        run.bare_full = bare_counted.full_handshakes;
        run.bare_resumed = bare_counted.resumed_handshakes;
        run.overhead_ms = run.total_ms - run.broker_ms - (run.bare_ms - run.bare_broker_ms);
        return run;
    }

private:
    static scripted_broker::Scenario load_scenario(Kind const& kind, std::string const& folder)
    {
        const std::string file = folder + "/" + kind.name + ".scenario";
        write_text(file, kind.scenario);
        return scripted_broker::Scenario::from_file(file);
    }

    Kind m_kind;
    scripted_broker::Scenario m_scenario;
    scripted_broker::RequestRecorder m_recorder;
    TlsBrokerServer m_server;
};

void print(Kind const& kind, std::vector<Run> const& runs)
{
    const struct {
        const char* label;
        double Run::*field;
        const char* unit;
    } rows[] = {
        {"total", &Run::total_ms, "ms"},
        {"inside the broker", &Run::broker_ms, "ms"},
        {"bare TLS client, total", &Run::bare_ms, "ms"},
        {"bare TLS client, inside the broker", &Run::bare_broker_ms, "ms"},
        {"bare TLS client, full handshakes", &Run::bare_full, ""},
        {"bare TLS client, resumed handshakes", &Run::bare_resumed, ""},
        {"client overhead", &Run::overhead_ms, "ms"},
        {"requests", &Run::requests, ""},
        {"full handshakes", &Run::full, ""},
        {"resumed handshakes", &Run::resumed, ""},
        {"run-loop passes", &Run::passes, ""},
        {"  of them after a skipped user pause", &Run::user_pauses, ""},
    };
    std::printf("%s sign-in, %zu runs:\n", kind.name, runs.size());
    std::printf("  %-36s %26s\n", "", "median [quartiles]");
    for (auto const& row : rows) {
        std::vector<double> values;
        for (Run const& run : runs)
            values.push_back(run.*(row.field));
        std::printf("  %-36s %26s %s\n", row.label, bench::describe(bench::spread_of(values), "%.2f").c_str(), row.unit);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const bool brief = bench::short_mode(argc, argv);
    std::vector<char*> kept = bench::without_short_flag(argc, argv);
    argc = static_cast<int>(kept.size()) - 1;
    argv = kept.data();
    const int runs = brief ? 1 : argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    QCoreApplication app(argc, argv);
    bench::print_machine_load();

    const halv_test::TemporaryFolder scratch("sign_in_bench_");
    const std::string& folder = scratch.path();
    const halv_test::TestPki& pki = halv_test::test_pki();
    write_text(folder + "/ca.pem", pki.ca.cert_pem());
    write_text(folder + "/leaf_chain.pem", pki.leaf.chain_pem());
    write_text(folder + "/leaf.key", pki.leaf.key_pem());
    ::setenv("SSL_CERT_FILE", (folder + "/ca.pem").c_str(), 1);
    ::setenv("HOME", folder.c_str(), 1);
    register_vorix_broker_client();
    register_kelm_broker_client();

    const Kind kinds[] = {
        {"connection-manager", kConnectionManagerScenario, "alice", "Windows A"},
        {"Kelm", kKelmScenario, "erin", "Kelm One"},
    };
    constexpr size_t kKinds = sizeof kinds / sizeof kinds[0];
    std::vector<std::unique_ptr<KindBroker>> brokers;
    for (Kind const& kind : kinds)
        brokers.push_back(std::make_unique<KindBroker>(kind, folder));
    std::vector<Run> figures[kKinds];
    for (int round = 0; round < runs + 1; ++round) {  // the first round warms up and is not counted
        // The kinds take turns run by run, in alternating order.
        for (size_t turn = 0; turn < kKinds; ++turn) {
            const size_t k = round % 2 == 0 ? turn : kKinds - 1 - turn;
            const std::optional<Run> run = brokers[k]->measure(folder);
            if (!run) {
                brokers.clear();  // their server threads end before the process does
                return 1;
            }
            if (round > 0)
                figures[k].push_back(*run);
        }
    }
    brokers.clear();
    for (size_t k = 0; k < kKinds; ++k)
        print(kinds[k], figures[k]);
    bench::print_machine_load("at the end");
    return 0;
}
