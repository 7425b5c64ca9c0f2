// What a sign-in view costs in processor time while the client waits for the
// check of an address, in both views: the QML address page on its own and
// while a check runs (turning indicator, status text, STOP), and the widget
// address dialog on its own and with the status window over it (busy bar,
// status text, Cancel). The loop is the sign-in's own: process the window's
// events, then sleep 25 ms. Each figure is the share of one core the whole
// process used (all its threads) and the main thread's share, as medians over
// the runs with their quartiles [25 %..75 %].
//
//   wait_page_bench [seconds per run] [runs of each] [--short]   (default 3 and 5)
//
// Each run is a process of its own per view (a process holds one view), the
// views taking turns run by run; inside a run the page alone and the page
// while a check runs are measured one after the other, the order alternating.
// It uses the platform the environment names (run it under Xvfb to see what
// a user's X server costs); without a display it runs offscreen.

#include <QApplication>
#include <QMainWindow>
#include <QWidget>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/bench_figures.h"
#include "tests/fixtures/home/temporary_home.h"
#include "pre_session/view/BrokerUrlInteraction.h"
#include "pre_session/view/PreSessionView.h"
#include "pre_session/view/qml/PreSessionView_Qml.h"
#include "pre_session/view/qt/PreSessionView_Qt.h"
#include "session_base/settings/SavedConnectionInfo.h"
#include "session_base/settings/SettingsManager.h"
#include "session_base/view/StatusInteraction.h"
#include "session_base/view/impls/qml/View_Qml.h"
#include "session_base/view/impls/qt/View_Qt.h"

namespace
{
using Clock = std::chrono::steady_clock;

const char* const kTitle = "Halvane Vorix Client";

double cpu_seconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Share
{
    double process = 0;
    double main_thread = 0;
};

// Runs the sign-in's polling loop for the given time.
Share measure(double seconds)
{
    const double process_before = cpu_seconds(RUSAGE_SELF);
    const double main_before = cpu_seconds(RUSAGE_THREAD);
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end)
    {
        QApplication::processEvents();
        std::this_thread::sleep_until(Clock::now() + std::chrono::milliseconds(25));
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    return {(cpu_seconds(RUSAGE_SELF) - process_before) / wall, (cpu_seconds(RUSAGE_THREAD) - main_before) / wall};
}

// The address page with the status of a check, shown or not, in one view.
struct WaitScene
{
    PreSessionView* presession = nullptr;
    StatusInteraction* status = nullptr;
    std::vector<SavedConnectionInfo> saved;

    void showAddress()
    {
        BrokerUrlInteraction* address = presession->get_broker_url_interaction(nullptr);
        address->setSavedConnections(&saved);
        address->setBrokerUrl("silent.example.com");
        presession->show(address);
        status = presession->get_status_interaction();
        status->set_status_text("Determining endpoint type", "wait_page_bench");
    }
    void waiting(bool shown)
    {
        if (shown)
            presession->show(status);
        else
            presession->dismiss(status);
    }
};

PreSessionViewEntry widget_sign_in_view(View_Qt& view)
{
    PreSessionViewEntry entry;
    entry.view = std::make_shared<PreSessionView_Qt>(&view);
    return entry;
}

// One run in this process: the page alone and while a check runs, in the
// given order, after a warm-up in which the page loads and draws.
int child_run(const std::string& which, double seconds, bool waiting_first, bool brief)
{
    int app_argc = 1;
    char name[] = "wait_page_bench";
    char* app_argv[] = {name, nullptr};
    SettingsManager settings;
    std::unique_ptr<View_Qml> qml;
    std::unique_ptr<View_Qt> widgets;
    WaitScene scene;
    if (which == "qml")
    {
        qml = std::make_unique<View_Qml>(kTitle, app_argc, app_argv, "", settings, &PreSessionView_Qml::makeEntry);
        scene.presession = qml->get_the_presession_view();
        qml->getMainWindow()->resize(1024, 768);
        qml->getMainWindow()->show();
    }
    else
    {
        widgets = std::make_unique<View_Qt>(kTitle, app_argc, app_argv, "", widget_sign_in_view);
        scene.presession = widgets->get_the_presession_view();
    }
    scene.showAddress();
    const double warm_up = brief ? 0.2 : 1.0;
    scene.waiting(true);
    measure(warm_up / 2);
    scene.waiting(false);
    measure(warm_up / 2);

    Share idle;
    Share waiting;
    for (bool shown : {waiting_first, !waiting_first})
    {
        scene.waiting(shown);
        (shown ? waiting : idle) = measure(seconds);
    }
    scene.waiting(false);
    std::printf("FIGURES %.6f %.6f %.6f %.6f\n", idle.process, idle.main_thread, waiting.process, waiting.main_thread);
    std::fflush(stdout);
    return 0;
}

struct Runs
{
    std::vector<double> process;
    std::vector<double> main_thread;
};

struct ViewRuns
{
    const char* view;
    const char* idle_name;
    const char* waiting_name;
    Runs idle;
    Runs waiting;
};

// One run of a view in a process of its own; false when it gave no figures.
bool run_child(const std::string& program, ViewRuns& runs, double seconds, bool waiting_first, bool brief)
{
    char command[4500];
    std::snprintf(command, sizeof command, "'%s' --child %s %.3f %d%s", program.c_str(), runs.view, seconds,
                  waiting_first ? 1 : 0, brief ? " --short" : "");
    FILE* child = popen(command, "r");
    if (!child)
        return false;
    char line[512];
    bool found = false;
    Share idle;
    Share waiting;
    while (std::fgets(line, sizeof line, child))
        if (std::sscanf(line, "FIGURES %lf %lf %lf %lf", &idle.process, &idle.main_thread, &waiting.process,
                        &waiting.main_thread) == 4)
            found = true;
    const int status = pclose(child);
    if (!found || status != 0)
    {
        std::fprintf(stderr, "the %s run gave no figures (status %d)\n", runs.view, status);
        return false;
    }
    runs.idle.process.push_back(100 * idle.process);
    runs.idle.main_thread.push_back(100 * idle.main_thread);
    runs.waiting.process.push_back(100 * waiting.process);
    runs.waiting.main_thread.push_back(100 * waiting.main_thread);
    return true;
}

void print(const char* name, const Runs& runs)
{
    std::printf("  %-40s process %s %% of a core   main thread %s %%\n", name,
                bench::describe(bench::spread_of(runs.process), "%.2f").c_str(),
                bench::describe(bench::spread_of(runs.main_thread), "%.2f").c_str());
}
}  // namespace

int main(int argc, char** argv)
{
    // A throw-away home for every run: the toolkit's settings and runtime
    // folder go there, not to the user's or the shared temporary folder.
    const halv_test::TemporaryHome home("wait_page_bench_");
    const bool brief = bench::short_mode(argc, argv);
    std::vector<char*> kept = bench::without_short_flag(argc, argv);
    const int args = static_cast<int>(kept.size()) - 1;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    if (args > 4 && std::strcmp(kept[1], "--child") == 0)
        return child_run(kept[2], std::max(0.2, std::atof(kept[3])), std::atoi(kept[4]) != 0, brief);

    const double seconds = args > 1 ? std::max(0.2, std::atof(kept[1])) : brief ? 0.2 : 3.0;
    const int runs = args > 2 ? std::max(1, std::atoi(kept[2])) : brief ? 1 : 5;
    bench::print_machine_load();
    ViewRuns views[] = {{"qml", "QML address page alone", "QML address page while a check runs", {}, {}},
                        {"qt", "widget address dialog alone", "widget dialog + status window (check)", {}, {}}};
    const std::string program = bench::own_program("wait_page_bench");
    int failed = 0;
    for (int round = 0; round < runs; ++round)
        for (int k = 0; k < 2; ++k)
            if (!run_child(program, views[(k + round) % 2], seconds, round % 2 == 1, brief))
                ++failed;
    std::printf("Wait for a check, %d runs of %.1f s each per state and view, on \"%s\":\n", runs, seconds,
                qEnvironmentVariable("QT_QPA_PLATFORM", "xcb").toUtf8().constData());
    for (const ViewRuns& view : views)
    {
        print(view.idle_name, view.idle);
        print(view.waiting_name, view.waiting);
    }
    std::printf("  target: the waiting page below 5 %% of one core\n");
    bench::print_machine_load("at end");
    return failed == 0 ? 0 : 1;
}
