/*
 * Runs the real sign-in controller against scripted collaborators. The constructor redirects the
 * settings and the log, make_controller() fills the controller's dependencies with factories that
 * record each request in the harness's public members, and run() drives the sign-in on the calling
 * thread. Script the answers before run(), since probes and resolvers copy theirs when they are
 * made. The captured log is shared by the whole process and emptied whenever a harness is created.
 */
#include "tests/pre_session/support/SignInHarness.h"

#include <iostream>
#include <thread>

#include <QDir>
#include <QSettings>
#include <QStringList>

#include "session_base/log/ClientLog.h"
#include "session_base/settings/SettingsManager.h"
#include "tests/session_base/settings/StoredConnections.h"

namespace {

// The log sink is a plain function that knows no harness, so the lines are kept in one static
// list.
std::vector<LoggedLine>& captured()
{
    static std::vector<LoggedLine> lines;
    return lines;
}

// The sign-in phase's own lines, those of the broker category.
void capture(uint32_t category, uint32_t level, int32_t code, const char* line)
{
    if (category == HALV_EVENT_CAT_BROKER)
        captured().push_back({level, code, line});
}

}  // namespace

SignInHarness::SignInHarness()
{
    captured().clear();
    set_client_log_sink(&capture);
    QDir().mkpath(m_settings_root.path() + "/user");
    QDir().mkpath(m_settings_root.path() + "/system");
    activate_settings();
    data.view = &session_view;
    enable(true, true, true);
}

void SignInHarness::activate_settings() const
{
    // Settings paths are process-wide; several harnesses in one test each
    // point them back at their own folders before they use them.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings_root.path() + "/user");
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, m_settings_root.path() + "/system");
}

SignInHarness::~SignInHarness()
{
    // Goes before the sink is taken away, so that lines logged while the controller is destroyed
    // are still captured, unless a test holds another reference from controller_ptr().
    m_controller.reset();
    set_client_log_sink(nullptr);
}

void SignInHarness::enable(bool connection_manager, bool kelm, bool direct_host)
{
    activate_settings();
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Halvane", "Halvane Vorix Client");
    store.setValue("enable_vorix_connection_manager", connection_manager ? 1 : 0);
    store.setValue("enable_zembra_kelm", kelm ? 1 : 0);
    store.setValue("enable_hardhost_direct_connect", direct_host ? 1 : 0);
    // Writes the values to the file at once, so a settings object opened later reads them.
    store.sync();
}

void SignInHarness::store_saved_connections(const std::vector<SavedConnectionInfo>& connections)
{
    activate_settings();
    store_connections_as_given(SettingsManager::kConnectionInfoApplication, connections);
}

std::vector<SavedConnectionInfo> SignInHarness::stored_saved_connections() const
{
    activate_settings();
    return SettingsManager().get_saved_connection_info("Vorix Client Connection Info");
}

void SignInHarness::probe_answers(BROKER_TYPE type, Timing timing)
{
    m_probe_answer = type;
    m_probe_timing = timing;
}

ScriptedBrokerClient& SignInHarness::client(BROKER_TYPE type)
{
    // The slot is filled on first use and then kept, so a test can script a client before the run
    // and the factory hands out that same object.
    std::shared_ptr<ScriptedBrokerClient>& slot = m_clients[type];
    if (!slot)
    {
        // Kinds other than the two tested below get the KELM code.
        uint32_t code = BROKER_TYPE_CODE_KELM;
        if (type == BrokerTypeValues::BROKER_VORIX)
            code = BROKER_TYPE_CODE_VORIX;
        else if (type == BrokerTypeValues::BROKER_HARDHOST)
            code = BROKER_TYPE_CODE_HARDHOST;
        slot = std::make_shared<ScriptedBrokerClient>(code);
    }
    return *slot;
}

void SignInHarness::make_controller()
{
    // The factories capture this harness by pointer, so the controller must not use them after the
    // harness is gone.
    PreSessionDependencies deps;
    // Counts the wait and returns at once, so the sign-in's polling loop takes no real time.
    deps.sleep = [this](std::chrono::steady_clock::time_point) { ++sleeps; };
    deps.make_probe = [this](const std::string& url, BROKER_TYPE type) {
        probe_requests.emplace_back(url, static_cast<int>(type));
        // Takes the answer and timing as they stand now; a later probe_answers() affects the
        // probes made after it.
        auto probe = std::make_shared<ScriptedProbe>(m_probe_answer, m_probe_timing);
        if (record_polls)
            probe->set_poll_log(&poll_log);
        probes.push_back(probe);
        return std::static_pointer_cast<IBrokerProbe>(probe);
    };
    deps.make_client = [this](BROKER_TYPE type) -> std::shared_ptr<ConnectionBrokerClient> {
        client_requests.push_back(static_cast<int>(type));
        // Called for its effect of filling the slot that the next line returns.
        client(type);
        return m_clients[type];
    };
    deps.make_resolver = [this]() {
        auto resolver = std::make_shared<ScriptedResolver>(m_resolver_answer, m_resolver_timing);
        resolvers.push_back(resolver);
        return std::static_pointer_cast<IHostNameResolver>(resolver);
    };
    // Looks at the member when called, so a test may set it after the controller is made.
    deps.prepare_connections = [this] {
        if (prepare_connections)
            prepare_connections();
    };
    deps.open_smartcard = [this](const std::string& module, const std::string&, std::string& error,
                                 std::vector<SmartcardCard>&) -> std::shared_ptr<SmartcardToken> {
        card_modules.push_back(module);
        // A null card stands for a failed opening, and the error text is set in that case alone.
        if (!card)
            error = card_error;
        return card;
    };
    deps.find_issuers = [this](const std::string& host, const std::string& port) {
        issuer_searches.push_back(host + ":" + port);
        return issuers;
    };
    deps.watch_smartcard = [this](std::shared_ptr<SmartcardToken>, std::function<void()> on_removed) {
        ++watches_started;
        m_on_removed = on_removed;
        auto running = watches_running;
        ++*running;
        // The returned pointer is the watch's lifetime: its deleter lowers the running count when
        // the last holder lets go. The int merely gives it something to own. The count is captured
        // as a shared pointer, so a watch released after the harness still finds it.
        return std::shared_ptr<void>(new int(0), [running](void* p) {
            --*running;
            delete static_cast<int*>(p);
        });
    };
    m_controller = std::make_shared<PreSessionController>(data, true, deps);
}

void SignInHarness::make_controller(PreSessionDependencies dependencies)
{
    activate_settings();
    m_controller = std::make_shared<PreSessionController>(data, true, std::move(dependencies));
}

int SignInHarness::run(const PreSessionOptions& options)
{
    activate_settings();
    // A controller made earlier is used again, so a second run() continues with the same one
    // unless release_controller() was called.
    if (!m_controller)
        make_controller();
    try
    {
        return m_controller->set_up_session(options);
    }
    catch (const ScriptStalled&)
    {
        // Show what the user saw up to the stall.
        for (const std::string& line : view.transcript)
            std::cerr << "  | " << line << "\n";
        for (const auto& error : view.errors)
            std::cerr << "  | error shown: " << error.text << "\n";
        // Passed on after printing, so the stall still ends the test.
        throw;
    }
}

void SignInHarness::remove_card()
{
    // Does nothing if no watch was started or all have been released. The join makes the callback
    // finish before this returns, so a test can check its effects straight away.
    if (m_on_removed && *watches_running > 0)
        std::thread(m_on_removed).join();
}

const std::vector<LoggedLine>& SignInHarness::log() const
{
    return captured();
}

bool SignInHarness::logged(const std::string& text) const
{
    for (const LoggedLine& line : captured())
        if (line.text == text)
            return true;
    return false;
}

bool SignInHarness::logged(const std::string& text, unsigned level, int code) const
{
    for (const LoggedLine& line : captured())
        if (line.text == text && line.level == level && line.code == code)
            return true;
    return false;
}

std::vector<std::string> SignInHarness::lines_containing(const std::string& fragment) const
{
    std::vector<std::string> found;
    for (const LoggedLine& line : captured())
        if (line.text.find(fragment) != std::string::npos)
            found.push_back(line.text);
    return found;
}
