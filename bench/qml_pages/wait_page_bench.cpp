// What the QML sign-in view costs in processor time while it waits: the
// address page on its own, and the same page while a check runs (turning
// indicator, status text, STOP). The loop is the sign-in's own: process the
// window's events, then sleep 25 ms. Runs of the two alternate; each figure
// is the share of one core the whole process used (all its threads) and the
// main thread's share, as medians over the runs with their spread.
//
//   wait_page_bench [seconds per run] [runs of each] [--short]   (default 3 and 5)
//
// It uses the platform the environment names (run it under Xvfb to see what
// a user's X server costs); without a display it runs offscreen.

#include <QApplication>
#include <QMainWindow>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/bench_figures.h"
#include "pre_session/view/BrokerUrlInteraction.h"
#include "pre_session/view/qml/PreSessionView_Qml.h"
#include "session_base/settings/SavedConnectionInfo.h"
#include "session_base/settings/SettingsManager.h"
#include "session_base/view/StatusInteraction.h"
#include "session_base/view/impls/qml/View_Qml.h"

namespace
{
using bench::percentile;
using Clock = std::chrono::steady_clock;

double cpu_seconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Share
{
    double process;
    double main_thread;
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

void print(const char* name, const std::vector<Share>& runs)
{
    std::vector<double> process;
    std::vector<double> main_thread;
    for (const Share& run : runs)
    {
        process.push_back(100 * run.process);
        main_thread.push_back(100 * run.main_thread);
    }
    std::printf("  %-34s process %6.1f %% of a core (%5.1f .. %5.1f)   main thread %6.1f %% (%5.1f .. %5.1f)\n", name,
                percentile(process, 0.5), percentile(process, 0), percentile(process, 1), percentile(main_thread, 0.5),
                percentile(main_thread, 0), percentile(main_thread, 1));
}
}  // namespace

int main(int argc, char** argv)
{
    const bool brief = bench::short_mode(argc, argv);
    std::vector<char*> kept = bench::without_short_flag(argc, argv);
    const int args = static_cast<int>(kept.size()) - 1;
    const double seconds = args > 1 ? std::max(0.2, std::atof(kept[1])) : brief ? 0.2 : 3.0;
    const int runs = args > 2 ? std::max(1, std::atoi(kept[2])) : brief ? 1 : 5;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    int app_argc = 1;
    char name[] = "wait_page_bench";
    char* app_argv[] = {name, nullptr};
    SettingsManager settings;
    View_Qml view("Halvane Vorix Client", app_argc, app_argv, "", settings, &PreSessionView_Qml::makeEntry);
    auto& presession = static_cast<PreSessionView_Qml&>(*view.get_the_presession_view());
    view.getMainWindow()->resize(1024, 768);
    view.getMainWindow()->show();

    std::vector<SavedConnectionInfo> saved;
    BrokerUrlInteraction* address = presession.get_broker_url_interaction(nullptr);
    address->setSavedConnections(&saved);
    address->setBrokerUrl("silent.example.com");
    presession.show(address);
    StatusInteraction* status = presession.get_status_interaction();
    status->set_status_text("Determining endpoint type", "wait_page_bench");

    measure(brief ? 0.2 : 1.0);  // warm-up: the page loads and draws once
    std::vector<Share> idle;
    std::vector<Share> waiting;
    for (int i = 0; i < runs; ++i)
    {
        presession.dismiss(status);
        idle.push_back(measure(seconds));
        presession.show(status);
        waiting.push_back(measure(seconds));
    }
    std::printf("QML address page, %d runs of %.1f s each, alternating, on \"%s\":\n", runs, seconds,
                QApplication::platformName().toUtf8().constData());
    print("page alone", idle);
    print("page while a check runs", waiting);
    std::printf("  target: the waiting page below 5 %% of one core\n");
    return 0;
}
