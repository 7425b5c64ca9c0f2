// The probe state on a fake host: it asks the host's probe what answers at
// the address while the status page shows, and takes the client of the kind
// found from the host. No controller is involved.
#include "pre_session/controller/ProbeUrlState.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pre_session/controller/PreSessionDependencies.h"
#include "pre_session/controller/PreSessionHost.h"
#include "session_base/log/ClientLog.h"
#include "tests/pre_session/support/ScriptedBrokerClient.h"
#include "tests/pre_session/support/ScriptedPreSessionView.h"
#include "tests/pre_session/support/ScriptedProbe.h"

namespace
{
using B = BrokerTypeValues;

// The log sink is a plain function without a context argument, so the lines are collected in a
// static list. It lives as long as the process and has to be cleared for each test.
std::vector<std::string>& logged_lines()
{
    static std::vector<std::string> lines;
    return lines;
}

// Keeps a copy of the text and drops the three numbers, so the tests here match on the wording
// alone.
void keep_line(uint32_t, uint32_t, int32_t, const char* line)
{
    logged_lines().push_back(line);
}

// Hosts the states without a controller: a scripted view, a scripted probe
// and one scripted client, with every request recorded.
class FakeHost : public PreSessionHost
{
public:
    // Both lambdas capture this, so a host must stay where it was built; a copy would still count
    // and record into the first one.
    FakeHost(B::BROKER_TYPE probe_answer, Timing probe_timing)
    {
        m_dependencies.sleep = [this](std::chrono::steady_clock::time_point) { ++sleeps; };
        m_dependencies.make_probe = [this, probe_answer, probe_timing](const std::string& url, B::BROKER_TYPE type) {
            probe_requests.emplace_back(url, type);
            // The host keeps its own pointer to the probe, so a test can still read the disconnect
            // count after probe_for_client has let go of it. A second request would replace the
            // first probe here.
            probe = std::make_shared<ScriptedProbe>(probe_answer, probe_timing);
            return std::static_pointer_cast<IBrokerProbe>(probe);
        };
    }

    PreSessionView* pre_session_view() const override { return &view; }
    bool isViewClosingApplication() const override { return false; }
    std::weak_ptr<SettingsManager> settingsManager() const override { return {}; }
    const PreSessionDependencies& dependencies() const override { return m_dependencies; }
    std::shared_ptr<ConnectionBrokerClient> get_connection_broker_client() const override { return m_client; }
    void set_connection_broker_client(std::shared_ptr<ConnectionBrokerClient> client) override
    {
        m_client = std::move(client);
    }
    void reset_connection_broker_client() override { m_client.reset(); }
    std::shared_ptr<ConnectionBrokerClient> make_client_for(B::BROKER_TYPE type) override
    {
        // Recorded before the kind is looked at, so requests that end in a null client are counted
        // too. Only BROKER_KELM yields one.
        client_requests.push_back(type);
        return type == B::BROKER_KELM ? kelm_client : nullptr;
    }
    void set_session_details(const ConnectionBrokerClient::DesktopConnectionResult&, const std::string&,
                             const std::string&) override
    {
    }
    PreSessionController* page_controller() override { return nullptr; }

    // Mutable because pre_session_view is const but has to hand out a pointer through which the
    // view can be changed.
    mutable ScriptedPreSessionView view;
    std::shared_ptr<ScriptedBrokerClient> kelm_client = std::make_shared<ScriptedBrokerClient>(BROKER_TYPE_CODE_KELM);
    std::shared_ptr<ScriptedProbe> probe;
    std::vector<std::pair<std::string, B::BROKER_TYPE>> probe_requests;
    std::vector<B::BROKER_TYPE> client_requests;
    int sleeps = 0;

private:
    PreSessionDependencies m_dependencies;
    std::shared_ptr<ConnectionBrokerClient> m_client;
};

class ProbeStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        logged_lines().clear();
        set_client_log_sink(&keep_line);
    }
    // Takes the sink away again so that lines logged by later tests do not end up in this list.
    void TearDown() override { set_client_log_sink(nullptr); }

    // Compares whole lines, so a text that is only part of a logged line does not count as found.
    static bool logged(const std::string& text)
    {
        for (const std::string& line : logged_lines())
            if (line == text)
                return true;
        return false;
    }
};

}  // namespace

TEST_F(ProbeStateTest, TheKindTheProbeFindsDecidesWhichClientTheHostMakes)
{
    const struct
    {
        const char* name;
        B::BROKER_TYPE found;
        Timing timing;
        bool client_made;
    } table[] = {
        {"answer after polls", B::BROKER_KELM, Timing::After(3), true},
        {"answer inside the request", B::BROKER_KELM, Timing::Inline(), true},
        {"kind switched off or unknown", B::BROKER_VORIX, Timing::After(2), false},
    };
    // The log is cleared per test, not per row. The row without a client therefore has to come
    // last: its "No ConnectionBrokerClient" line stays in the list and would make a following row
    // that expects a client fail.
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.name);
        // A new host for each row starts the request lists and the disconnect count from zero.
        FakeHost host(row.found, row.timing);
        std::string url = "broker.example";

        // The caller names no kind, so a request for BROKER_KELM or BROKER_VORIX can only stem
        // from the probe's answer.
        std::shared_ptr<ConnectionBrokerClient> client = probe_for_client(host, url, B::BROKER_UNKNOWN);

        EXPECT_EQ(client != nullptr, row.client_made);
        if (row.client_made)
        {
            EXPECT_EQ(client, host.kelm_client);
        }
        // Stops the test here if nothing was requested, because the next check reads the first
        // element and the later one follows the probe pointer.
        ASSERT_EQ(host.probe_requests.size(), 1u);
        EXPECT_EQ(host.probe_requests[0].first, "broker.example");
        EXPECT_EQ(host.client_requests, std::vector<B::BROKER_TYPE>{row.found});
        EXPECT_EQ(host.probe->disconnects, 1) << "the probe is closed before it is released";
        EXPECT_EQ(host.view.transcript.front(), "show status") << "the status page shows while probing";
        EXPECT_EQ(logged("No ConnectionBrokerClient client instantiated!"), !row.client_made);
    }
}

TEST_F(ProbeStateTest, CancellingTheStatusPageEndsTheWaitWithoutAClient)
{
    // With a probe that never answers, the cancel on the status page is the only thing that can
    // end the wait. It comes after two unanswered polls, hence the two sleeps expected at least.
    FakeHost host(B::BROKER_KELM, Timing::Never());
    host.view.answer("status", Interaction::RESULT_CANCEL, 2);
    std::string url = "silent.example";

    std::shared_ptr<ConnectionBrokerClient> client = probe_for_client(host, url, B::BROKER_UNKNOWN);

    EXPECT_EQ(client, nullptr);
    // The host is still asked once, with the kind the caller passed in. It has no client for
    // BROKER_UNKNOWN, which leads to the null result and the logged line.
    EXPECT_EQ(host.client_requests, std::vector<B::BROKER_TYPE>{B::BROKER_UNKNOWN})
        << "an answer never given is never acted on";
    EXPECT_GE(host.sleeps, 2) << "the wait pauses between polling passes";
    EXPECT_EQ(host.probe->disconnects, 1);
    EXPECT_TRUE(logged("No ConnectionBrokerClient client instantiated!"));
}
