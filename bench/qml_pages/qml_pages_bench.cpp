// Switches between the address, sign-in and desktop pages of the QML sign-in
// view and prints how long each switch takes from the page getter to its
// first rendered frame, the resident memory after the warm-up and at the end,
// and the threads then. Two renderers: the client's own choice (Qt Quick's
// software renderer, as the client runs it) and Qt Quick's OpenGL renderer
// (Mesa's llvmpipe on a machine without a GPU). Each run is a process of its
// own; the renderers take turns, run by run. On the X display in DISPLAY
// when there is one (as the client runs); offscreen otherwise, where Qt Quick
// has no OpenGL and only the client's choice runs.
//
//   qml_pages_bench [switches] [runs] [--short]        (defaults 200 and 7)

#include <QApplication>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/bench_figures.h"
#include "tests/fixtures/home/temporary_home.h"
#include "broker_client_tools/ConnectionBrokerClient.h"
#include "pre_session/view/BrokerUrlInteraction.h"
#include "pre_session/view/DomainLoginInteraction.h"
#include "pre_session/view/VmListInteraction.h"
#include "pre_session/view/qml/PreSessionView_Qml.h"
#include "session_base/settings/SavedConnectionInfo.h"
#include "session_base/settings/SettingsManager.h"
#include "session_base/view/impls/qml/View_Qml.h"

namespace
{
using bench::percentile;
using bench::resident_kib;
using Clock = std::chrono::steady_clock;

constexpr int kWarmUp = 100;
constexpr int kDesktops = 40;

std::vector<ConnectionBrokerClient::DesktopInfo> desktops()
{
    std::vector<ConnectionBrokerClient::DesktopInfo> list;
    for (int i = 0; i < kDesktops; ++i)
    {
        ConnectionBrokerClient::DesktopInfo desktop;
        desktop.name = "Desktop " + std::to_string(i);
        desktop.id = "cn=desk" + std::to_string(i) + ",ou=pools";
        desktop.reset_allowed = i % 2 == 0;
        list.push_back(desktop);
    }
    return list;
}

// One switch: the getter, the page's set-up, show, then one rendered frame.
double switch_to(PreSessionView_Qml& presession, int which, std::vector<SavedConnectionInfo>& saved)
{
    const auto start = Clock::now();
    if (which == 0)
    {
        BrokerUrlInteraction* address = presession.get_broker_url_interaction(nullptr);
        address->setSavedConnections(&saved);
        address->setEditing(false);
        address->enableBackButton(false);
        presession.show(address);
    }
    else if (which == 1)
    {
        DomainLoginInteraction* login = presession.get_domain_login_interaction({});
        login->setSecurityIndicator(SecurityIndicatorInteraction::SECURITY_GOOD, "broker.example.com");
        login->set_domains({"CORP", "LAB"}, 0);
        presession.show(login);
    }
    else
    {
        VmListInteraction* list = presession.get_vm_list_interaction();
        list->set_desktop_list(desktops());
        list->setEditing(false);
        presession.show(list);
    }
    QApplication::processEvents();
    presession.pageHost()->grabFramebuffer();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int threads_now()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::atoi(line.c_str() + 8);
    return -1;
}

const char* renderer_name(QSGRendererInterface::GraphicsApi api)
{
    switch (api) {
    case QSGRendererInterface::Software:
        return "software";
    case QSGRendererInterface::OpenGL:
        return "OpenGL";
    default:
        return "other";
    }
}

// One run in this process: prints "median_ms warm_kib end_kib threads renderer".
int run_pages(int switches, int warm_up)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings and saved connections go to a throw-away home.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());

    int app_argc = 1;
    char name[] = "qml_pages_bench";
    char* app_argv[] = {name, nullptr};
    SettingsManager settings;
    View_Qml view("Halvane Vorix Client", app_argc, app_argv, "", settings, &PreSessionView_Qml::makeEntry);
    auto& presession = static_cast<PreSessionView_Qml&>(*view.get_the_presession_view());
    std::vector<SavedConnectionInfo> saved;

    std::vector<double> times;
    long warm_kib = 0;
    for (int i = 0; i < warm_up + switches; ++i)
    {
        const double ms = switch_to(presession, i % 3, saved);
        if (i == warm_up - 1)
            warm_kib = resident_kib();
        if (i >= warm_up)
            times.push_back(ms);
    }
    const QQuickWindow* window = presession.pageHost()->quickWindow();
    const char* renderer = window && window->rendererInterface()
                               ? renderer_name(window->rendererInterface()->graphicsApi())
                               : "none";
    std::printf("%.3f %ld %ld %d %s\n", percentile(times, 0.5), warm_kib, resident_kib(), threads_now(), renderer);
    std::fflush(stdout);
    return 0;
}

struct Figures
{
    double median_ms;
    long warm_kib, end_kib;
    int threads;
    std::string renderer;
};

// Runs one child with `env` added; false when it failed.
bool run_child(const std::vector<std::string>& env, const std::string& switches, const std::string& warm_up,
               Figures& out)
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return false;
    const pid_t child = fork();
    if (child == 0)
    {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        for (const std::string& assignment : env)
            putenv(const_cast<char*>(assignment.c_str()));
        execl("/proc/self/exe", "qml_pages_bench", "--child", switches.c_str(), warm_up.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_fds[1]);
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(got));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    char renderer[32] = "";
    const size_t line = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
    const std::string last = line == std::string::npos ? text : text.substr(line + 1);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::sscanf(last.c_str(), "%lf %ld %ld %d %31s", &out.median_ms, &out.warm_kib, &out.end_kib,
                       &out.threads, renderer) == 5 &&
           (out.renderer = renderer, true);
}

}  // namespace

int main(int argc, char** argv)
{
    // A throw-away home for every run: the toolkit's settings and runtime
    // folder go there, not to the user's or the shared temporary folder.
    const halv_test::TemporaryHome home("qml_pages_bench_");
    if (argc == 4 && std::string(argv[1]) == "--child")
        return run_pages(std::max(1, std::atoi(argv[2])), std::max(1, std::atoi(argv[3])));
    const bool brief = bench::short_mode(argc, argv);
    std::vector<char*> kept = bench::without_short_flag(argc, argv);
    argc = int(kept.size()) - 1;
    argv = kept.data();
    const int switches = brief ? 3 : argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int runs = brief ? 1 : argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const std::string warm_up = brief ? "3" : std::to_string(kWarmUp);

    struct Renderer
    {
        const char* name;
        std::vector<std::string> env;
        std::vector<Figures> runs;
    };
    std::vector<Renderer> renderers = {{"client's choice", {}, {}}};
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        renderers.push_back({"Qt Quick OpenGL", {"QT_QUICK_BACKEND=rhi", "QSG_RHI_BACKEND=opengl"}, {}});
    std::printf("QML sign-in pages: %d switches (address, sign-in, %d desktops) after %s to warm up, on %s;\n"
                "%d runs, one process each, renderers in turn; medians [quartiles] over the runs\n",
                switches, kDesktops, warm_up.c_str(), qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "X11",
                runs);
    bench::print_machine_load();
    for (int run = 0; run < runs; ++run)
        for (size_t k = 0; k < renderers.size(); ++k)
        {
            Renderer& renderer = renderers[(k + size_t(run)) % renderers.size()];
            Figures figures{};
            if (!run_child(renderer.env, std::to_string(switches), warm_up, figures))
            {
                std::fprintf(stderr, "a run failed: %s\n", renderer.name);
                return 1;
            }
            renderer.runs.push_back(figures);
        }
    std::printf("  %-18s %-10s %26s %22s %22s %8s\n", "", "renderer", "getter to first frame, ms",
                "RSS after warm-up, MiB", "RSS at the end, MiB", "threads");
    for (const Renderer& renderer : renderers)
    {
        std::vector<double> ms, warm, end, threads;
        for (const Figures& f : renderer.runs)
        {
            ms.push_back(f.median_ms);
            warm.push_back(f.warm_kib / 1024.0);
            end.push_back(f.end_kib / 1024.0);
            threads.push_back(f.threads);
        }
        std::printf("  %-18s %-10s %26s %22s %22s %8.0f\n", renderer.name, renderer.runs.front().renderer.c_str(),
                    bench::describe(bench::spread_of(ms), "%.2f").c_str(),
                    bench::describe(bench::spread_of(warm), "%.1f").c_str(),
                    bench::describe(bench::spread_of(end), "%.1f").c_str(), bench::percentile(threads, 0.5));
    }
    return 0;
}
