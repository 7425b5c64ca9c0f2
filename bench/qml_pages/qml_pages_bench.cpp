// Switches between the address, sign-in and desktop pages of the QML sign-in
// view on Qt Quick's software backend and prints how long each switch takes
// from the page getter to its first rendered frame, and the resident memory
// after the warm-up and at the end.
//
//   qml_pages_bench [switches]        (default 200)

#include <QApplication>
#include <QQuickWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/bench_figures.h"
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

}  // namespace

int main(int argc, char** argv)
{
    const int switches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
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
    for (int i = 0; i < kWarmUp + switches; ++i)
    {
        const double ms = switch_to(presession, i % 3, saved);
        if (i == kWarmUp - 1)
            warm_kib = resident_kib();
        if (i >= kWarmUp)
            times.push_back(ms);
    }
    const long end_kib = resident_kib();
    std::printf("QML sign-in pages, %d switches (address, sign-in, %d desktops) after %d to warm up,\n"
                "software backend, offscreen:\n",
                switches, kDesktops, kWarmUp);
    std::printf("  getter to first frame   median %8.2f ms   p95 %8.2f ms\n", percentile(times, 0.5),
                percentile(times, 0.95));
    std::printf("  resident memory         after warm-up %ld KiB, at the end %ld KiB, growth %ld KiB\n", warm_kib,
                end_kib, end_kib - warm_kib);
    std::printf("  target: median below 100 ms on 2 cores, growth below 2048 KiB: %s\n",
                percentile(times, 0.5) < 100.0 && end_kib - warm_kib < 2048 ? "met" : "not met");
    return 0;
}
