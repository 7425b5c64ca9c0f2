// A test harness's snapshot of a session window, as a PNG: the window drawn
// whole and saved by Qt (a grab), against the window drawn and encoded a band
// of rows at a time (what the client does), over window sizes up to the
// harness's bound of 64 Mpx (16384 x 4096). Figures: time, the process's
// peak memory growth over the snapshot, and the PNG's size.
//
//   snapshot_bench [runs] [--short]        (default 5 runs)
//
// Each measurement is a process of its own, so that each peak is its own;
// sizes and contenders take turns run by run. Offscreen without a display.

#include <QApplication>
#include <QBuffer>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/common/bench_figures.h"
#include "in_session/view/WidgetSnapshot.h"
#include "tests/fixtures/home/temporary_home.h"

namespace
{
using Clock = std::chrono::steady_clock;

// A window's worth of picture that a PNG packs about as well as a host's
// desktop: rows of changing colour crossed by a gradient every 256 columns.
class Picture : public QWidget
{
protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        const QRect area = event->rect();
        for (int y = area.top(); y <= area.bottom(); ++y)
            painter.fillRect(area.left(), y, area.width(), 1, QColor(y & 0xff, (y * 7) & 0xff, 0x40));
        for (int x = area.left() / 256 * 256; x <= area.right(); x += 256)
        {
            QLinearGradient ramp(x, 0, x + 64, 0);
            ramp.setColorAt(0, Qt::white);
            ramp.setColorAt(1, Qt::darkBlue);
            painter.fillRect(QRect(x, area.top(), 64, area.height()), ramp);
        }
    }
};

// Prints "FIGURES ms peak_growth_kib png_bytes".
int child_run(const std::string& contender, int width, int height)
{
    int argc = 1;
    char name[] = "snapshot_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    Picture window;
    window.resize(width, height);
    // Both ways once on a small area first: code and fonts are loaded.
    widget_png(window, QRect(0, 0, 64, 64));
    window.grab(QRect(0, 0, 64, 64)).toImage();

    bench::reset_peak_resident();
    const long before_kib = bench::resident_kib();
    const auto start = Clock::now();
    QByteArray png;
    if (contender == "grab")
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        window.grab(window.rect()).save(&buffer, "PNG");
    }
    else
    {
        png = widget_png(window, window.rect());
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const long peak_kib = bench::status_kib("VmHWM:") - before_kib;
    if (png.size() < 8)
        return 3;
    std::printf("FIGURES %.3f %ld %lld\n", ms, peak_kib, static_cast<long long>(png.size()));
    std::fflush(stdout);
    return 0;
}

struct Contender
{
    const char* way;
    int width;
    int height;
    std::vector<double> ms, peak_mib, png_mib;
};

bool run_child(const std::string& program, Contender& c)
{
    char command[4500];
    std::snprintf(command, sizeof command, "'%s' --child %s %d %d", program.c_str(), c.way, c.width, c.height);
    FILE* child = popen(command, "r");
    if (!child)
        return false;
    char line[256];
    bool found = false;
    double ms = 0;
    long peak = 0;
    long long bytes = 0;
    while (std::fgets(line, sizeof line, child))
        if (std::sscanf(line, "FIGURES %lf %ld %lld", &ms, &peak, &bytes) == 3)
            found = true;
    const int status = pclose(child);
    if (!found || status != 0)
    {
        std::fprintf(stderr, "the %s run at %dx%d gave no figures (status %d)\n", c.way, c.width, c.height, status);
        return false;
    }
    c.ms.push_back(ms);
    c.peak_mib.push_back(peak / 1024.0);
    c.png_mib.push_back(bytes / 1048576.0);
    return true;
}
}  // namespace

int main(int argc, char** argv)
{
    // A throw-away home for every run: the toolkit's settings and runtime
    // folder go there, not to the user's or the shared temporary folder.
    const halv_test::TemporaryHome home("snapshot_bench_");
    const bool brief = bench::short_mode(argc, argv);
    std::vector<char*> kept = bench::without_short_flag(argc, argv);
    const int args = static_cast<int>(kept.size()) - 1;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (args > 4 && std::strcmp(kept[1], "--child") == 0)
        return child_run(kept[2], std::atoi(kept[3]), std::atoi(kept[4]));

    const int runs = args > 1 ? std::max(1, std::atoi(kept[1])) : brief ? 1 : 5;
    std::printf("Harness snapshot of a whole window as a PNG: %d runs, one process each, in turn;\n"
                "medians [quartiles] over the runs\n",
                runs);
    bench::print_machine_load();
    std::vector<std::pair<int, int>> sizes = {{1920, 1080}, {4096, 4096}, {16384, 4096}};
    if (brief)
        sizes = {{1920, 1080}};
    std::vector<Contender> contenders;
    for (const auto& [width, height] : sizes)
        for (const char* way : {"grab", "bands"})
            contenders.push_back({way, width, height, {}, {}, {}});
    const std::string program = bench::own_program("snapshot_bench");
    int failed = 0;
    for (int round = 0; round < runs; ++round)
        for (size_t k = 0; k < contenders.size(); ++k)
            if (!run_child(program, contenders[(k + size_t(round)) % contenders.size()]))
                ++failed;

    std::printf("  %-6s %12s %22s %22s %18s\n", "way", "window", "time, ms", "peak growth, MiB", "PNG, MiB");
    for (const Contender& c : contenders)
    {
        if (c.ms.empty())
            continue;
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        std::printf("  %-6s %12s %22s %22s %18s\n", c.way, size.c_str(),
                    bench::describe(bench::spread_of(c.ms), "%.0f").c_str(),
                    bench::describe(bench::spread_of(c.peak_mib), "%.1f").c_str(),
                    bench::describe(bench::spread_of(c.png_mib), "%.1f").c_str());
    }
    std::printf("  grab: the window drawn whole, saved by Qt; bands: %d rows drawn and encoded at a time\n",
                kSnapshotBandRows);
    bench::print_machine_load("at end");
    return failed == 0 ? 0 : 1;
}
