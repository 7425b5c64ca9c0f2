// A broker's desktop list from its reply to the desktop page the user sees,
// in both sign-in views, for lists of 10, 1,000 and 10,000 desktops and for
// the largest reply a client reads (16 MiB) of minimal desktops, of which
// the client lists the first 10,000 and notes the rest. One
// figure is the reply body parsed as the transport parses it, the broker
// client's reply handler, the hand-over of the records (moved, as the
// sign-in's controller keeps them), the page's list set, the page shown and
// one frame drawn; the other is how much the process's resident memory grew
// over it (at the end, and at its peak). Beside them, what fresh memory
// cost: the minor page faults over it and the parsing thread's munmap calls. The reply's parse and the handler
// are also timed alone, so that the handler's cost can be set against the
// parse's, and the same list is shown once more, as after BACK.
//
//   desktop_list_bench [runs] [--short] [--replies]        (default 7 runs)
//
// Beside the page, the reply's own cost against its size: 10,000 and 100,000
// desktops of the same shape (the larger reply near the 16 MiB a client
// reads), the parse and the client's handler per desktop offered, the minor
// faults per desktop and the peak memory growth against the reply's size,
// also one process per run, the two sizes taking turns. --replies measures
// only that.
//
// Each measurement is a process of its own (one view, one size), after the
// same page has been shown once with a short list; sizes and views take
// turns run by run, the first of them rotating. Without a display it runs
// offscreen.

#include <QApplication>
#include <QMainWindow>
#include <QQuickWidget>
#include <QWidget>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/bench_figures.h"
#include "bench/common/memory_events.h"
#include "broker_vorix_client/VorixBrokerClient.h"
#include "pre_session/view/PreSessionView.h"
#include "pre_session/view/VmListInteraction.h"
#include "pre_session/view/qml/PreSessionView_Qml.h"
#include "pre_session/view/qt/PreSessionView_Qt.h"
#include "session_base/settings/SettingsManager.h"
#include "session_base/view/impls/qml/View_Qml.h"
#include "session_base/view/impls/qt/View_Qt.h"
#include "tests/fixtures/home/temporary_home.h"
#include "tests/fixtures/transport/MockTransport.h"
#include "tests/fixtures/broker/desktop_resource_xml.h"

namespace
{
using Clock = std::chrono::steady_clock;
using DesktopList = std::vector<ConnectionBrokerClient::DesktopInfo>;

const char* const kTitle = "Halvane Vorix Client";

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}


const char* const kListHead = "<?xml version=\"1.0\"?><vorix-broker version=\"2.1\"><get-resource-list-resp><result>"
                              "<result-id>LIST_SUCCESSFUL</result-id><result-str/></result>";
const char* const kListTail = "</get-resource-list-resp></vorix-broker>";

std::string list_reply(int desktops)
{
    std::string xml = kListHead;
    for (int i = 0; i < desktops; ++i)
        xml += desktop_resource_xml(i);
    return xml + kListTail;
}

// A reply of the largest body a client reads (16 MiB), of the fewest bytes a
// desktop the client accepts can take; `offered` is how many it holds.
std::string largest_minimal_reply(int& offered)
{
    const size_t limit = size_t(16) * 1024 * 1024;
    std::string xml = kListHead;
    const size_t tail = std::strlen(kListTail);
    offered = 0;
    for (;;)
    {
        const std::string id = std::to_string(offered);
        const std::string resource = "<resource><resource-name/><resource-id>" + id +
                                     "</resource-id><resource-type/><resource-state/><protocols><protocol/>"
                                     "</protocols></resource>";
        if (xml.size() + resource.size() + tail > limit)
            break;
        xml += resource;
        ++offered;
    }
    return xml + kListTail;
}

// A desktop of the fewest bytes that still has a name of its own: 100,000
// of them make a reply of about 15 MiB, within the 16 MiB a client reads.
std::string short_desktop_xml(int i)
{
    const std::string n = std::to_string(i);
    return "<resource><resource-name>Desktop " + n + "</resource-name><resource-id>" + n +
           "</resource-id><resource-type/><resource-state/><protocols><protocol/></protocols></resource>";
}

std::string short_list_reply(int desktops)
{
    std::string xml = kListHead;
    for (int i = 0; i < desktops; ++i)
        xml += short_desktop_xml(i);
    return xml + kListTail;
}

// The Vorix client on a transport that hands it the reply bytes, parsed as
// the real transport parses them.
struct Broker
{
    std::shared_ptr<MockTransport> transport = std::make_shared<MockTransport>();
    VorixBrokerClient client{transport};

    Broker()
    {
        client.connect_to_broker("https://127.0.0.1:8443", "bench", "2.1", "Unknown", "en_US", Security::MODE_WARN,
                                 "2.1", false, [](BrokerResult, CertResult) {});
        transport->connect_result(IHttpsXmlClient::ConnectResult());
        client.update();
    }

    // The records of one reply, handed on as the controller keeps them.
    bool list(const std::string& xml, DesktopList& out, double* parse_ms = nullptr, double* handler_ms = nullptr,
              size_t* unlisted = nullptr)
    {
        bool received = false;
        client.send_get_desktop_list_request([&](BrokerResult result, DesktopListResult list) {
            received = !result.is_error && list.value == DesktopListResult::DESKTOP_LIST_RECEIVED;
            out = std::move(list.desktops);
            if (unlisted)
                *unlisted = list.unlisted;
        });
        auto start = Clock::now();
        transport->reply_result(parsed_reply(xml));
        if (parse_ms)
            *parse_ms = ms_since(start);
        start = Clock::now();
        client.update();
        if (handler_ms)
            *handler_ms = ms_since(start);
        return received;
    }
};

PreSessionViewEntry widget_sign_in_view(View_Qt& view)
{
    PreSessionViewEntry entry;
    entry.view = std::make_shared<PreSessionView_Qt>(&view);
    return entry;
}

// One view with its desktop page, shown and drawn on request.
class Scene
{
public:
    Scene(bool qml, int& argc, char** argv)
    {
        if (qml)
        {
            m_qml = std::make_unique<View_Qml>(kTitle, argc, argv, "", m_settings, &PreSessionView_Qml::makeEntry);
            m_presession = m_qml->get_the_presession_view();
            m_qml->getMainWindow()->resize(1024, 768);
            m_qml->getMainWindow()->show();
        }
        else
        {
            m_widgets = std::make_unique<View_Qt>(kTitle, argc, argv, "", widget_sign_in_view);
            m_presession = m_widgets->get_the_presession_view();
        }
    }

    // The page with this list, shown, and one frame of it drawn.
    void show(const DesktopList& desktops, size_t unlisted = 0)
    {
        VmListInteraction* page = m_presession->get_vm_list_interaction();
        page->set_desktop_list(desktops);
        page->set_unlisted_desktops(unlisted);
        page->setEditing(false);
        m_presession->show(page);
        QApplication::processEvents();
        if (m_qml)
            static_cast<PreSessionView_Qml*>(m_presession)->pageHost()->grabFramebuffer();
        else if (auto* dialog = dynamic_cast<QWidget*>(page))
            dialog->grab();
    }

private:
    SettingsManager m_settings;
    std::unique_ptr<View_Qml> m_qml;
    std::unique_ptr<View_Qt> m_widgets;
    PreSessionView* m_presession = nullptr;
};

// One measurement in this process: prints
// "FIGURES total_ms growth_kib handler_growth_kib peak_growth_kib parse_ms handler_ms
// reshow_ms reshow_growth_kib faults munmaps parse_faults parse_munmaps" (munmaps -1
// where the kernel gives no count).
// The offscreen platform says, at every dialog shown, that it cannot raise
// windows; that line says nothing here.
void quiet_raise_notes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QStringLiteral("does not support raise()")))
        return;
    std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

int child_run(const std::string& view, int desktops)
{
    qInstallMessageHandler(&quiet_raise_notes);
    int app_argc = 1;
    char name[] = "desktop_list_bench";
    char* app_argv[] = {name, nullptr};
    Scene scene(view == "qml", app_argc, app_argv);
    Broker broker;

    // The page, its components and the handler's code are loaded once.
    DesktopList warm;
    if (!broker.list(list_reply(3), warm))
        return 2;
    scene.show(warm);
    warm.clear();

    // No count: the largest reply of minimal desktops.
    int offered = desktops;
    const std::string xml = desktops > 0 ? list_reply(desktops) : largest_minimal_reply(offered);
    const size_t listed = std::min(size_t(offered), kMaxListedDesktops);
    QApplication::processEvents();
    bench::reset_peak_resident();
    const bench::MunmapCounter munmaps;
    const long before_kib = bench::resident_kib();
    const long munmaps_before = munmaps.count();
    const long faults_before = bench::minor_faults();
    const auto start = Clock::now();
    DesktopList kept;
    size_t unlisted = 0;
    if (!broker.list(xml, kept, nullptr, nullptr, &unlisted) || kept.size() != listed ||
        unlisted != size_t(offered) - listed)
        return 3;
    const long handler_kib = bench::resident_kib() - before_kib;
    scene.show(kept, unlisted);
    const double total_ms = ms_since(start);
    const long faults = bench::minor_faults() - faults_before;
    const long unmapped = munmaps_before < 0 ? -1 : munmaps.count() - munmaps_before;
    const long growth_kib = bench::resident_kib() - before_kib;
    const long peak_kib = bench::status_kib("VmHWM:") - before_kib;

    // The same list shown again, as after BACK and a new request.
    const long reshow_before_kib = bench::resident_kib();
    const auto reshow_start = Clock::now();
    scene.show(kept, unlisted);
    const double reshow_ms = ms_since(reshow_start);
    const long reshow_kib = bench::resident_kib() - reshow_before_kib;

    // The parse and the handler alone, on the same bytes once more.
    double parse_ms = 0;
    double handler_ms = 0;
    DesktopList again;
    const long parse_munmaps_before = munmaps.count();
    const long parse_faults_before = bench::minor_faults();
    broker.list(xml, again, &parse_ms, &handler_ms);
    const long parse_faults = bench::minor_faults() - parse_faults_before;
    const long parse_unmapped = parse_munmaps_before < 0 ? -1 : munmaps.count() - parse_munmaps_before;
    std::printf("FIGURES %.3f %ld %ld %ld %.3f %.3f %.3f %ld %ld %ld %ld %ld\n", total_ms, growth_kib, handler_kib,
                peak_kib, parse_ms, handler_ms, reshow_ms, reshow_kib, faults, unmapped, parse_faults, parse_unmapped);
    std::fflush(stdout);
    return 0;
}

// One reply of `desktops` short desktops parsed and handled in this process:
// prints "REPLY parse_ms handler_ms faults peak_growth_kib reply_bytes".
int reply_child(int desktops)
{
    Broker broker;
    DesktopList warm;
    if (!broker.list(short_list_reply(3), warm))
        return 2;
    warm.clear();
    const std::string xml = short_list_reply(desktops);
    const size_t listed = std::min(size_t(desktops), kMaxListedDesktops);
    bench::reset_peak_resident();
    const long before_kib = bench::resident_kib();
    const long faults_before = bench::minor_faults();
    DesktopList kept;
    size_t unlisted = 0;
    double parse_ms = 0;
    double handler_ms = 0;
    if (!broker.list(xml, kept, &parse_ms, &handler_ms, &unlisted) || kept.size() != listed ||
        unlisted != size_t(desktops) - listed)
        return 3;
    const long faults = bench::minor_faults() - faults_before;
    const long peak_kib = bench::status_kib("VmHWM:") - before_kib;
    std::printf("REPLY %.3f %.3f %ld %ld %zu\n", parse_ms, handler_ms, faults, peak_kib, xml.size());
    std::fflush(stdout);
    return 0;
}

struct ReplyContender
{
    int desktops;
    std::vector<double> parse_ms, handler_ms, faults, peak_growth_mib;
    double reply_mib = 0;
};

bool run_reply_child(const std::string& program, ReplyContender& c)
{
    char command[4500];
    std::snprintf(command, sizeof command, "'%s' --reply-child %d", program.c_str(), c.desktops);
    FILE* child = popen(command, "r");
    if (!child)
        return false;
    char line[256];
    bool found = false;
    double parse = 0, handler = 0;
    long faults = 0, peak = 0;
    size_t bytes = 0;
    while (std::fgets(line, sizeof line, child))
        if (std::sscanf(line, "REPLY %lf %lf %ld %ld %zu", &parse, &handler, &faults, &peak, &bytes) == 5)
            found = true;
    const int status = pclose(child);
    if (!found || status != 0) {
        std::fprintf(stderr, "the reply of %d desktops gave no figures (status %d)\n", c.desktops, status);
        return false;
    }
    c.parse_ms.push_back(parse);
    c.handler_ms.push_back(handler);
    c.faults.push_back(double(faults));
    c.peak_growth_mib.push_back(peak / 1024.0);
    c.reply_mib = bytes / (1024.0 * 1024.0);
    return true;
}

std::vector<double> per_desktop(const std::vector<double>& values, int desktops, double scale)
{
    std::vector<double> out;
    for (double v : values)
        out.push_back(scale * v / desktops);
    return out;
}

// The reply's cost against its size, the two sizes taking turns run by run.
int measure_replies(const std::string& program, int runs)
{
    std::vector<ReplyContender> contenders{{10000, {}, {}, {}, {}, 0}, {100000, {}, {}, {}, {}, 0}};
    int failed = 0;
    for (int round = 0; round < runs; ++round)
        for (size_t k = 0; k < contenders.size(); ++k)
            if (!run_reply_child(program, contenders[(k + size_t(round)) % contenders.size()]))
                ++failed;
    std::printf("  Reply against its size (short desktops, the first %zu listed; parse as the transport parses):\n"
                "  %8s %9s %18s %18s %18s %18s %16s %18s %12s\n",
                kMaxListedDesktops, "desktops", "reply MiB", "parse, ms", "parse/desktop, us", "handler, ms",
                "both/desktop, us", "faults", "faults/desktop", "peak/reply");
    for (ReplyContender& c : contenders) {
        if (c.parse_ms.empty())
            continue;
        std::vector<double> both;
        std::vector<double> peak_to_reply;
        for (size_t i = 0; i < c.parse_ms.size(); ++i) {
            both.push_back(c.parse_ms[i] + c.handler_ms[i]);
            peak_to_reply.push_back(c.peak_growth_mib[i] / c.reply_mib);
        }
        std::printf("  %8d %9.1f %18s %18s %18s %18s %16s %18s %12s\n", c.desktops, c.reply_mib,
                    bench::describe(bench::spread_of(c.parse_ms), "%.1f").c_str(),
                    bench::describe(bench::spread_of(per_desktop(c.parse_ms, c.desktops, 1000)), "%.2f").c_str(),
                    bench::describe(bench::spread_of(c.handler_ms), "%.1f").c_str(),
                    bench::describe(bench::spread_of(per_desktop(both, c.desktops, 1000)), "%.2f").c_str(),
                    bench::describe(bench::spread_of(c.faults), "%.0f").c_str(),
                    bench::describe(bench::spread_of(per_desktop(c.faults, c.desktops, 1)), "%.3f").c_str(),
                    bench::describe(bench::spread_of(peak_to_reply), "%.2f").c_str());
    }
    const ReplyContender& small = contenders[0];
    const ReplyContender& large = contenders[1];
    if (!small.parse_ms.empty() && small.parse_ms.size() == large.parse_ms.size()) {
        // Run by run: the larger reply's parse per desktop against the smaller's.
        std::vector<double> ratio;
        for (size_t i = 0; i < small.parse_ms.size(); ++i)
            ratio.push_back((large.parse_ms[i] / large.desktops) / (small.parse_ms[i] / small.desktops));
        std::printf("  parse per desktop, %d against %d desktops (run by run): %sx\n"
                    "  target: within 1.3x; faults per desktop flat; peak growth within 4x the reply\n",
                    large.desktops, small.desktops, bench::describe(bench::spread_of(ratio), "%.2f").c_str());
    }
    return failed;
}

struct Contender
{
    const char* view;
    int desktops;
    std::vector<double> total_ms, growth_mib, handler_growth_mib, peak_growth_mib, parse_ms, handler_ms, reshow_ms,
        reshow_mib, faults, munmaps, parse_faults, parse_munmaps;
};

bool run_child(const std::string& program, Contender& c)
{
    char command[4500];
    std::snprintf(command, sizeof command, "'%s' --child %s %d", program.c_str(), c.view, c.desktops);
    FILE* child = popen(command, "r");
    if (!child)
        return false;
    char line[512];
    bool found = false;
    double total = 0, parse = 0, handler = 0, reshow = 0;
    long growth = 0, handler_growth = 0, peak_growth = 0, reshow_growth = 0;
    long faults = 0, munmaps = 0, parse_faults = 0, parse_munmaps = 0;
    while (std::fgets(line, sizeof line, child))
        if (std::sscanf(line, "FIGURES %lf %ld %ld %ld %lf %lf %lf %ld %ld %ld %ld %ld", &total, &growth,
                        &handler_growth, &peak_growth, &parse, &handler, &reshow, &reshow_growth, &faults, &munmaps,
                        &parse_faults, &parse_munmaps) == 12)
            found = true;
    const int status = pclose(child);
    if (!found || status != 0)
    {
        std::fprintf(stderr, "the %s run with %d desktops gave no figures (status %d)\n", c.view, c.desktops, status);
        return false;
    }
    c.total_ms.push_back(total);
    c.growth_mib.push_back(growth / 1024.0);
    c.handler_growth_mib.push_back(handler_growth / 1024.0);
    c.peak_growth_mib.push_back(peak_growth / 1024.0);
    c.parse_ms.push_back(parse);
    c.handler_ms.push_back(handler);
    c.reshow_ms.push_back(reshow);
    c.reshow_mib.push_back(reshow_growth / 1024.0);
    c.faults.push_back(double(faults));
    c.munmaps.push_back(double(munmaps));
    c.parse_faults.push_back(double(parse_faults));
    c.parse_munmaps.push_back(double(parse_munmaps));
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // A throw-away home for every run: the toolkit's settings and runtime
    // folder go there, not to the user's or the shared temporary folder.
    const halv_test::TemporaryHome home("desktop_list_bench_");
    const bool brief = bench::short_mode(argc, argv);
    std::vector<char*> kept = bench::without_short_flag(argc, argv);
    const int args = static_cast<int>(kept.size()) - 1;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (args > 2 && std::strcmp(kept[1], "--child") == 0)
        return child_run(kept[2], std::max(0, std::atoi(kept[3])));
    if (args > 1 && std::strcmp(kept[1], "--reply-child") == 0)
        return reply_child(std::max(1, std::atoi(kept[2])));
    bool replies_only = false;
    for (size_t i = 1; i < kept.size(); ++i)
        if (kept[i] && std::strcmp(kept[i], "--replies") == 0) {
            replies_only = true;
            kept.erase(kept.begin() + std::ptrdiff_t(i));
            break;
        }
    // The program's name and the list's closing null are not arguments.
    const int counted = static_cast<int>(kept.size()) - 2;

    const int runs = counted > 0 ? std::max(1, std::atoi(kept[1])) : brief ? 1 : 7;
    std::printf("Desktop list, reply to shown page: %d runs, one process each, sizes and views in turn;\n"
                "medians [quartiles] over the runs, on \"%s\"\n",
                runs, qEnvironmentVariable("QT_QPA_PLATFORM", "xcb").toUtf8().constData());
    bench::print_machine_load();
    const std::string program = bench::own_program("desktop_list_bench");
    if (replies_only) {
        const int failed = measure_replies(program, runs);
        bench::print_machine_load("at end");
        return failed == 0 ? 0 : 1;
    }
    std::vector<Contender> contenders;
    // 0: the largest reply (16 MiB) of minimal desktops.
    for (int desktops : {10, 1000, 10000, 0})
        for (const char* view : {"widgets", "qml"})
            contenders.push_back({view, desktops, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}});
    int failed = measure_replies(program, runs);
    for (int round = 0; round < runs; ++round)
        for (size_t k = 0; k < contenders.size(); ++k)
            if (!run_child(program, contenders[(k + size_t(round)) % contenders.size()]))
                ++failed;

    std::printf("  %-8s %8s %22s %20s %18s %18s %18s %18s %18s %18s\n", "view", "desktops",
                "reply to page shown, ms", "per desktop, us", "RSS growth, MiB", "peak growth, MiB",
                "after handler, MiB", "parse alone, ms", "handler alone, ms", "x parse alone");
    for (const Contender& c : contenders)
    {
        if (c.total_ms.empty())
            continue;
        std::vector<double> per_desktop;
        for (double ms : c.total_ms)
            per_desktop.push_back(1000 * ms / std::max<double>(1, c.desktops > 0 ? c.desktops : kMaxListedDesktops));
        // Run by run: the whole path against the parse alone in the same process.
        std::vector<double> to_parse;
        for (size_t i = 0; i < c.total_ms.size(); ++i)
            if (c.parse_ms[i] > 0)
                to_parse.push_back(c.total_ms[i] / c.parse_ms[i]);
        std::printf("  %-8s %8s %22s %20s %18s %18s %18s %18s %18s %18s\n", c.view,
                    c.desktops > 0 ? std::to_string(c.desktops).c_str() : "16 MiB",
                    bench::describe(bench::spread_of(c.total_ms), "%.1f").c_str(),
                    bench::describe(bench::spread_of(per_desktop), "%.1f").c_str(),
                    bench::describe(bench::spread_of(c.growth_mib), "%.1f").c_str(),
                    bench::describe(bench::spread_of(c.peak_growth_mib), "%.1f").c_str(),
                    bench::describe(bench::spread_of(c.handler_growth_mib), "%.1f").c_str(),
                    bench::describe(bench::spread_of(c.parse_ms), "%.2f").c_str(),
                    bench::describe(bench::spread_of(c.handler_ms), "%.2f").c_str(),
                    to_parse.empty() ? "-" : bench::describe(bench::spread_of(to_parse), "%.2f").c_str());
    }
    std::printf("  Fresh memory over it (minor page faults; munmap calls of the parsing thread, -1: no count):\n"
                "  %-8s %8s %18s %18s %18s %18s\n",
                "view", "desktops", "faults", "munmap calls", "parse: faults", "parse: munmap");
    for (const Contender& c : contenders)
        if (!c.faults.empty())
            std::printf("  %-8s %8s %18s %18s %18s %18s\n", c.view,
                        c.desktops > 0 ? std::to_string(c.desktops).c_str() : "16 MiB",
                        bench::describe(bench::spread_of(c.faults), "%.0f").c_str(),
                        bench::describe(bench::spread_of(c.munmaps), "%.0f").c_str(),
                        bench::describe(bench::spread_of(c.parse_faults), "%.0f").c_str(),
                        bench::describe(bench::spread_of(c.parse_munmaps), "%.0f").c_str());
    std::printf("  The same list shown again:\n  %-8s %8s %22s %18s\n", "view", "desktops", "re-show, ms",
                "RSS growth, MiB");
    for (const Contender& c : contenders)
        if (!c.reshow_ms.empty())
            std::printf("  %-8s %8s %22s %18s\n", c.view,
                        c.desktops > 0 ? std::to_string(c.desktops).c_str() : "16 MiB",
                        bench::describe(bench::spread_of(c.reshow_ms), "%.1f").c_str(),
                        bench::describe(bench::spread_of(c.reshow_mib), "%.1f").c_str());
    std::printf("  target: 10,000 desktops below 150 ms and 20 MiB of growth in each view; the largest reply of\n"
                "  minimal desktops (16 MiB, the first %zu listed) below 5 s and 200 MB\n",
                kMaxListedDesktops);
    bench::print_machine_load("at end");
    return failed == 0 ? 0 : 1;
}
