#include "client/Startup.h"

#include "client/BrokerLogHook.h"
#include "client/BrokerRegistration.h"
#include "client/ClientOptions.h"
#include "client/ClientVersion.h"
#include "client/DisplayCheck.h"
#include "client/PlaceholderPreSessionController.h"
#include "client/SessionBrandingAdapter.h"
#include "client/SessionLibraryNotice.h"
#include "client/SessionManager.h"
#include "client/StartupChoices.h"
#include "client/ToolkitArguments.h"
#include "client/ViewModule.h"
#include "client/crash_logging.h"
#include "client/heap_warm_up.h"
#include "client/program_end.h"
#include "in_session/controller/InSessionManager.h"
#include "in_session/controller/VorixWrapper.h"
#include "in_session/old_in_session/InSessionController.h"
#include "in_session/view/DefaultInSessionPartsFactory.h"
#include "in_session/view/SessionClipboardQt.h"
#include "in_session/view/SessionWindowWarmUp.h"
#include "session_base/log/ClientLog.h"
#include "session_base/settings/PervasiveSessionData.h"
#include "session_base/settings/SettingsManager.h"
#include "session_base/view/View.h"
#include "session_base/view/ViewFactory.h"

#ifdef HALV_HAVE_PRE_SESSION_CONTROLLER
#include "pre_session/controller/PreSessionControllerFactory.h"
#endif
#include "client/branding/CustomBrandingFactory.h"

#include "halv_event.h"

#include <QGuiApplication>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

constexpr int kExitNormal = 0;
constexpr int kExitHelp = 1;
constexpr int kExitFailure = -1;
constexpr int kExitNoDisplay = 3;
constexpr int kExitNoSessionLibrary = 4;
constexpr int kLogLevelNotGiven = 5;
constexpr uint32_t kLogKeepDays = 10;
const char* const kProgramName = "vorix_client";
// The menu entry (com.halvane.VorixClient.desktop). A dock ties a window to
// its launcher by this name: on Wayland the toolkit sends it as the window's
// app_id, on X11 it is the instance half of WM_CLASS ("-name"), which the
// entry's StartupWMClass names. The class half stays the product's name: the
// toolkit files the user's cache under it.
const char* const kDesktopEntry = "com.halvane.VorixClient";
const char* const kMacBundlePrefix = "-psn_0_";
#ifdef HALV_HAVE_PRE_SESSION_CONTROLLER
// The heap a sign-in takes beyond what the first page left free, from the
// address to the session's first window and its image (2 to 3 MiB, counted
// in page faults by the sign-in benchmark's fault sampler), with room to
// spare.
constexpr std::size_t kSignInHeap = std::size_t(4) << 20;
// What the Kelm client's keep-alive worker, the sign-in's one new thread,
// takes of its own heap: the replies it reads and its TLS buffers (about
// 64 KiB in page faults), with room to spare.
constexpr std::size_t kWorkerHeap = std::size_t(256) << 10;

// Run while the first page waits for the user: the sign-in then finds its
// heap resident instead of faulting it in page by page, each fault costly on
// a virtual machine. Once per process: a later sign-in finds the heap the
// session left.
void ready_heap_for_sign_in()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const std::size_t made = warm_heap_top(kSignInHeap);
        const std::size_t worker = warm_next_thread(kWorkerHeap);
        client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK,
                   "Heap made resident ahead of the sign-in: %zu KiB, and %zu KiB for its next thread", made / 1024,
                   worker / 1024);
    });
}

// What the first page's wait readies: the session windows' fonts and image
// plug-ins first, so that the heap readied after them is left for the
// sign-in.
void ready_for_sign_in()
{
    ready_session_windows();
    ready_heap_for_sign_in();
}
#endif

bool open_event_log()
{
    return halv_event_init_defaults_ext(kProgramName, nullptr, nullptr, 1, 1, 0, 0, 0, kLogKeepDays, 1) == HALV_OK;
}

// The product text without the quotes and the blank the banner shows it
// with: the toolkit names the window class and the cache folder after it.
std::string toolkit_program_name()
{
    std::string name = kProductText;
    const auto first = name.find_first_not_of("' ");
    const auto last = name.find_last_not_of("' ");
    return first == std::string::npos ? std::string(kProgramName) : name.substr(first, last - first + 1);
}

// A single argument on its own may be a password the parser took for "-p";
// it is dropped rather than used.
void apply_single_argument_rule(int argc, char** argv, ClientOptions& options)
{
    if (argc == 2 && std::strncmp(argv[1], kMacBundlePrefix, std::strlen(kMacBundlePrefix)) != 0) {
        client_log(HALV_EVENT_CAT_BROKER, kLogCritical, HALV_OK,
                   "The client is running as a Mac bundle, or an ambiguous password argument was ignored.");
        options.password.clear();
    }
}

std::function<bool()> make_log_restarter(int log_level_for_restarts)
{
    return [log_level_for_restarts]() {
        if (!open_event_log())
            return false;
        if (log_level_for_restarts != kLogLevelNotGiven &&
            halv_event_set_filter_mode(uint32_t(log_level_for_restarts)) != HALV_OK)
            return false;
        log_banner();
        verify_api_versions();
        return true;
    };
}

// A wrong command line ends the program before any window: the terminal is
// where its user looks, so the reason goes there as well as into the log (as
// a failure, so that the default filter keeps the log's only trace of why the
// program ended).
int refuse_command_line(const std::string& what)
{
    client_log(HALV_EVENT_CAT_ALL, kLogError, HALV_OK, "%s", what.c_str());
    std::cerr << kProgramName << ": " << what << " (--help lists the options)" << std::endl;
    return kExitFailure;
}

// A security setting that cannot be read never leaves a weaker one in
// force: the program does not start, and says which file and why.
int refuse_without_settings(const std::string& why)
{
    const std::string said = why + "; the client does not start until it can be read";
    client_log(HALV_EVENT_CAT_ALL, kLogCritical, HALV_ERR_FAILURE, "%s", said.c_str());
    std::cerr << kProgramName << ": " << said << std::endl;
    return kExitFailure;
}

// Said before the toolkit starts, which would abort the process without a
// trace in the log.
int refuse_without_display(const std::string& why)
{
    client_log(HALV_EVENT_CAT_ALL, kLogError, HALV_ERR_FAILURE, "%s", why.c_str());
    std::cerr << kProgramName << ": " << why << std::endl;
    return kExitNoDisplay;
}

// A view whose module is missing or broken ends the program before any
// window, with the module's path on the terminal and in the log.
int refuse_without_view(const std::string& why)
{
    client_log(HALV_EVENT_CAT_ALL, kLogError, HALV_ERR_FAILURE, "%s", why.c_str());
    std::cerr << kProgramName << ": " << why << std::endl;
    return kExitFailure;
}

// The QML and test views come from their modules, each loaded only when its
// view is the one chosen and no creator for it is linked in.
int load_chosen_view(const std::string& ui_type)
{
    const std::string kind = ViewFactory::creatorKindOf(ui_type);
    const std::string module = view_module_name(kind);
    if (module.empty() || ViewFactory::hasCreatorFor(ui_type))
        return 0;
    std::string why;
    const std::string folder = running_program_folder(why);
    if (folder.empty())
        return refuse_without_view(why + ", where the " + kind + " view's module " + module + " is");
    if (!load_view_module(kind, view_module_candidates(folder, module), why))
        return refuse_without_view(why);
    return 0;
}

// Loads the session library where the program does not link it. Without
// it the reason is logged at once; the caller says it on the terminal and in
// the view's window once it is made (refuse_without_session_library).
// What is wrong then; nothing when the library is there.
std::optional<SessionLibraryProblem> open_session_library_or_log_why(const ClientServices& services)
{
    SessionLibraryProblem problem;
    if (!services.open_session_library || services.open_session_library(problem))
        return std::nullopt;
    const std::string line = session_library_log_line(problem);
    client_log(HALV_EVENT_CAT_ALL, kLogError, HALV_ERR_FAILURE, "%s", line.c_str());
    return problem;
}

// The view's own error dialog, in its language, waits for the user.
int refuse_without_session_library(View* view, const SessionLibraryProblem& problem)
{
    view->create_error_interaction_modal(session_library_notice(problem).toStdString(), "SessionLibraryNotice", 0);
    delete view;
    halv_event_close();
    return kExitNoSessionLibrary;
}

void wait_seconds(int seconds)
{
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::seconds(seconds));
}

int run_event_loop_manager(const ClientOptions& options, const PreSessionOptions& sign_in, PervasiveSessionData& data,
                           const ClientServices& services, const InSessionResources& resources, View* view)
{
    data.view = view;
    SessionManager::Services manager_services{services.make_controller, services.make_in_session,
                                              resources.branding, resources.settings, queue_application_quit};
    SessionManager manager(data, !options.no_state_machine, sign_in, options, manager_services);
    view->exec_view();
    return 0;
}

int run_session_loop(const ClientOptions& options, const SignInChoices& choices, const std::string& application_name,
                     bool windowed, SettingsManager& settings, PervasiveSessionData& data, View* view,
                     const ClientServices& services, const InSessionResources& resources)
{
    SessionLoopServices loop_services{services.make_controller,
                                      services.make_in_session,
                                      services.make_old_in_session,
                                      resources,
                                      make_log_restarter(options.log_level.value_or(kLogLevelNotGiven)),
                                      wait_seconds};
    SessionLoop loop(options, choices, application_name, windowed, settings, data, view, loop_services);
    return loop.run();
}

// The wrapper's last holder: releasing it ends the session library, once,
// while the event log is still open, whichever path initialised it; without
// that the library's threads would outlive the program's end.
void shut_down(View* view, std::shared_ptr<VorixWrapper> wrapper)
{
    delete view;
    wrapper.reset();
    settle_lingering_work();
    halv_event_close();
}

}  // namespace

void print_help()
{
    std::cout << client_option_table() << "\n";
    std::cout << "Smart cards: tick \"Sign in with a smart card\" on the address page, or start with\n"
                 "--use-smartcard (and --sc-pin PIN to give the PIN once). The card is\n"
                 "reached through p11-kit's proxy module, which loads every PKCS#11 module the system registers\n"
                 "(OpenSC's for most cards). A site whose card software is not registered names its module in\n"
                 "the setting smartcard_module of ~/.config/Halvane/Halvane Vorix Client.conf or\n"
                 "/etc/xdg/Halvane/Halvane Vorix Client.conf (an absolute path to the module's file).\n";
    std::cout << "\nSettings, with their defaults, in the [General] section of ~/.config/Halvane/Halvane Vorix\n"
                 "Client.conf; /etc/xdg/Halvane/Halvane Vorix Client.conf wins for security_mode and\n"
                 "smartcard_module:\n"
                 "  enable_direct_connect_only (0)       1: connect only directly, to a Vorix host card\n"
                 "  enable_zembra_kelm (0)               1: accept Kelm brokers\n"
                 "  enable_hardhost_direct_connect (1)   0: refuse direct connections to a host\n"
                 "  enable_vorix_connection_manager (1)  0: refuse connection-manager brokers\n"
                 "  reconnect_timeout_ms (10000)         wait before a lost session's host is tried again\n"
                 "  security_mode (unset)                certificate checks: 0 permissive, 1 warn, 2 strict\n"
                 "  start_windowed (0)                   1: start windowed, not full screen\n"
                 "  remap_cmd_to_ctrl (0)                1: send the Super keys to the host as Ctrl\n"
                 "  smartcard_module (unset)             a PKCS#11 module instead of p11-kit's proxy module\n";
    std::cout.flush();
}

ClientServices default_client_services()
{
    register_broker_clients();
    ClientServices services;
#ifdef HALV_HAVE_PRE_SESSION_CONTROLLER
    services.make_controller = [](PervasiveSessionData& data, bool use_state_machine) {
        return CreatePreSessionController(data, use_state_machine, ready_for_sign_in);
    };
#else
    services.make_controller = [](PervasiveSessionData&, bool) -> std::shared_ptr<IPreSessionController> {
        return std::make_shared<PlaceholderPreSessionController>();
    };
#endif
    services.make_in_session = [](const InSessionResources& resources, PervasiveSessionData& data,
                                  const InSessionWindowOptions& windows) -> std::unique_ptr<IInSessionManager> {
        static DefaultInSessionPartsFactory parts([](const BrandingFactory& branding) {
            return std::make_shared<SessionBrandingAdapter>(branding);
        });
        return std::make_unique<InSessionManager>(resources.wrapper, data, windows.windowed, windows.window_count,
                                                  windows.title, windows.show_disconnect_dialogs,
                                                  windows.test_reconnection, *resources.branding,
                                                  *resources.settings, parts);
    };
    services.make_old_in_session = [](const InSessionResources& resources, PervasiveSessionData& data,
                                      const std::string& application_name) -> std::shared_ptr<IInSessionController> {
        return std::make_shared<InSessionController>(data, application_name, resources.wrapper);
    };
    services.application_name = [] { return CustomBrandingFactory().applicationName().toStdString(); };
    return services;
}

int run_client(int argc, char** argv, const ClientServices& services)
{
    init_crash_logging();
    set_broker_log_function(broker_log_message);
    std::signal(SIGPIPE, SIG_IGN);
    if (!open_event_log())
        return kExitFailure;
    log_banner();

    CommandLine command_line = parse_command_line(argc, argv);
    if (!command_line.ok)
        return refuse_command_line(command_line.error);
    if (command_line.options.help) {
        print_help();
        return kExitHelp;
    }
    if (command_line.options.version)
        print_version();
    const std::optional<SessionLibraryProblem> no_session_library = open_session_library_or_log_why(services);
    // The version needs no session library: without it the question has its
    // answer, and no session could follow.
    if (no_session_library && command_line.options.version)
        return kExitNormal;
    if (no_session_library)
        std::cerr << kProgramName << ": " << session_library_log_line(*no_session_library) << std::endl;
    else
        verify_api_versions();
    hide_secret_arguments(argc, argv, command_line.secrets);

    ClientOptions& options = command_line.options;
    apply_single_argument_rule(argc, argv, options);
    if (options.log_level && halv_event_set_filter_mode(uint32_t(*options.log_level)) != HALV_OK)
        return refuse_command_line("the log level " + std::to_string(*options.log_level) + " is not 0 to 4");
    if (!options.log_msg.empty())
        client_log(HALV_EVENT_CAT_BROKER, kLogCritical, HALV_OK, "LogMessage:%s", options.log_msg.c_str());

    SettingsManager settings;
    if (const std::string unknown = settings.security_mode_unknown(); !unknown.empty())
        return refuse_without_settings(unknown);
    const int security_mode =
        settle_security_mode(settings.system_security_level(), options.security_mode, settings.user_security_level());
    const std::string application_name = services.application_name();
    PervasiveSessionData data;
    const bool windowed = settle_window_mode(options.windowed, options.fullscreen, settings);

    const std::string view_kind = ViewFactory::kindOf(options.ui_type);
    const std::string no_display = missing_display(view_kind, std::getenv);
    // Without a window to say it in, the terminal and the log have said it.
    if (no_session_library && (!no_display.empty() || view_kind == "test"))
        return kExitNoSessionLibrary;
    if (!no_display.empty())
        return refuse_without_display(no_display);
    if (const int refused = load_chosen_view(options.ui_type); refused != 0)
        return refused;
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopEntry));
    std::vector<std::string> toolkit_options = toolkit_options_for(view_kind, std::getenv);
    toolkit_options.insert(toolkit_options.end(), {"-name", kDesktopEntry});
    static ToolkitArguments toolkit(toolkit_program_name(), std::move(toolkit_options));
    View* view = ViewFactory::createView(options.ui_type, ViewFactory::portOf(options.ui_type), application_name,
                                         toolkit.argc(), toolkit.argv(), options.locale, settings);
    if (view == nullptr) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogCritical, HALV_ERR_FAILURE, "No view of type \"%s\" could be created", options.ui_type.c_str());
        return kExitFailure;
    }
    if (no_session_library)
        return refuse_without_session_library(view, *no_session_library);
    // Before any session: the clipboard plug-in looks for it when a session's channel starts.
    std::unique_ptr<SessionClipboardQt> clipboard = SessionClipboardQt::forPlatform(QGuiApplication::platformName());
    SignInChoices choices;
    choices.security_mode = security_mode;
    choices.language = view->get_language();
    choices.ui_type = view->ui_type();

    CustomBrandingFactory branding;
    InSessionResources resources{std::make_shared<VorixWrapper>(view->sessionEvents()), &branding, &settings};
    int status = 0;
    if (options.use_event_loop) {
        const PreSessionOptions sign_in = build_pre_session_options(
            options, choices, options.server_address(), options.password, options.desktop, windowed);
        status = run_event_loop_manager(options, sign_in, data, services, resources, view);
    } else {
        status = run_session_loop(options, choices, application_name, windowed, settings, data, view, services,
                                  resources);
        if (status != 0)
            return status;
    }
    std::shared_ptr<VorixWrapper> wrapper = std::move(resources.wrapper);
    clipboard.reset();
    shut_down(view, std::move(wrapper));
    return status;
}
