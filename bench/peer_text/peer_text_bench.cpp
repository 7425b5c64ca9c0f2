// What a broker's text costs the views over its size: rebuilding it for
// display (shown_peer_text), and laying out and painting what is shown in a
// word-wrapping label. The baseline is one escaping pass over the same
// text (QString::toHtmlEscaped), the least any display of it must do.
// Sizes run from a small text past the allocator's thresholds to the
// largest body a broker may send; the shapes are the costly ones.
//
// Then every shape at the largest size goes through the real disclaimer of
// each sign-in view (widgets and QML), each run a process of its own: the
// time from the text handed to the view to the page shown and one frame
// drawn, and how much the process's peak resident memory grew meanwhile.
// Shapes and views take turns run by run.
//
//   peer_text_bench [runs] [--views] [shape...]
//     --short: the two small sizes and the views at 64 KiB, one run;
//     --views: the views only; shapes by name ("x tab"), all by default.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QQuickWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/bench_figures.h"
#include "pre_session/view/DisclaimerInteraction.h"
#include "pre_session/view/PreSessionView.h"
#include "pre_session/view/qml/PreSessionView_Qml.h"
#include "pre_session/view/qt/PreSessionView_Qt.h"
#include "session_base/settings/SettingsManager.h"
#include "session_base/view/impls/qml/View_Qml.h"
#include "session_base/view/impls/qt/View_Qt.h"
#include "session_base/view/peer_text.h"
#include "tests/fixtures/home/temporary_home.h"

namespace
{
QString repeated(const QString& part, qsizetype size)
{
    QString text;
    text.reserve(size);
    while (text.size() + part.size() <= size)
        text += part;
    return text;
}

struct Shape
{
    const char* name;
    QString prefix;
    QString part;
};

const std::vector<Shape>& shapes()
{
    static const std::vector<Shape> kShapes = {
        {"bold", "", "<b>x</b>"},
        {"plain words", "", "Use this desktop for work only. "},
        {"unclosed tags", "<b>Notice</b> ", "<a "},
        {"nested lists", "<b>Notice</b> ", "<ul><li>"},
        {"table cells", "<b>Notice</b> <table>", "<tr><td colspan=\"65535\">x</td><td>y</td></tr>"},
        {"tall margins", "<b>Notice</b> ", "<p style=\"margin-bottom:20000000px;line-height:900%\">x</p>"},
        {"pre in a li", "<b>Notice</b> <ul><li><pre>", "line\n"},
        {"nbsp words", "", QString("word") + QChar(0xA0)},
        {"x tab", "", "x\t"},
        {"latin hebrew", "", QString("a") + QChar(0x5D0)},
        {"script cycle", "",
         QString::fromUtf8("a\xCE\xB1\xD0\xB4\xD7\x90\xD8\xA8\xD4\xB1\xE0\xB8\x81\xE4\xB8\xAD\xEA\xB0\x80\xE1\x83\x90")},
        {"scripts rich", "<b>Notice</b> ",
         QString::fromUtf8("a\xCE\xB1\xD0\xB4\xD7\x90\xD8\xA8\xD4\xB1\xE0\xB8\x81\xE4\xB8\xAD\xEA\xB0\x80\xE1\x83\x90")},
        {"tabs in pre", "<b>Notice</b> <pre>", "x\t"},
        {"marks", "x", QString(QChar(0x301))},
        {"marks rich", "<b>Notice</b> x", QString(QChar(0x301))},
        {"isolates", "", QString(QChar(0x2068)) + "x"},
        {"flags in tags", "<b>Notice</b> ", QString::fromUtf8("\xF0\x9F\x87\xA9<i>\xF0\x9F\x87\xAA</i>")},
        // Floods of what a cluster's bound leaves out: one cluster to the end.
        {"spacing marks", "x", QString(QChar(0x93E))},
        {"spacing rich", "<b>Notice</b> x", QString(QChar(0x93E))},
        {"joiners", "x", QString(QChar(0x200D))},
        {"joiners rich", "<b>Notice</b> x", QString(QChar(0x200D))},
        {"hangul jamo", "x", QString(QChar(0x1100))},
        {"jamo rich", "<b>Notice</b> x", QString(QChar(0x1100))},
        {"skin tones", QString::fromUtf8("\xF0\x9F\x91\x8B"), QString::fromUtf8("\xF0\x9F\x8F\xBD")},
        {"skin rich", QString::fromUtf8("<b>Notice</b> \xF0\x9F\x91\x8B"), QString::fromUtf8("\xF0\x9F\x8F\xBD")},
    };
    return kShapes;
}

const Shape* shape_named(const std::string& name)
{
    for (const Shape& shape : shapes())
        if (name == shape.name)
            return &shape;
    return nullptr;
}

QString text_of(const Shape& shape, qsizetype size)
{
    return shape.prefix + repeated(shape.part, size - shape.prefix.size());
}

double milliseconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// A label is painted as a view shows it, one screen of it at a time: the
// views scroll a long text.
constexpr int kScreenHeight = 1080;

// The rebuild and a label's layout over the sizes, in this process.
void rebuild_and_label(const std::vector<const Shape*>& chosen, const std::vector<qsizetype>& sizes, int warmup,
                       int runs)
{
    std::printf("%-14s %10s %26s %26s %26s %12s\n", "shape", "characters", "escape only (ms)",
                "shown_peer_text (ms)", "label layout+paint (ms)", "steps/char");
    for (const Shape* shape : chosen) {
        for (const qsizetype size : sizes) {
            const QString text = text_of(*shape, size);
            const RebuiltMarkup rebuilt = rebuild_markup(text);
            const std::vector<bench::Contender> contenders = {
                {"escape", [&] { return milliseconds([&] { (void)text.toHtmlEscaped(); }); }},
                {"shown", [&] { return milliseconds([&] { (void)shown_peer_text(text); }); }},
                {"label", [&] {
                     return milliseconds([&] {
                         QLabel label;
                         label.setWordWrap(true);
                         show_peer_text(label, text);
                         label.resize(460, label.heightForWidth(460));
                         (void)label.grab(QRect(0, 0, 460, kScreenHeight));
                     });
                 }},
            };
            const auto figures = bench::interleave(contenders, warmup, runs);
            std::printf("%-14s %10lld %26s %26s %26s %12.2f\n", shape->name, static_cast<long long>(text.size()),
                        bench::describe(bench::spread_of(figures[0])).c_str(),
                        bench::describe(bench::spread_of(figures[1])).c_str(),
                        bench::describe(bench::spread_of(figures[2])).c_str(),
                        double(rebuilt.steps) / double(text.size()));
            std::fflush(stdout);
        }
    }
}

const char* const kTitle = "Halvane Vorix Client";

PreSessionViewEntry widget_sign_in_view(View_Qt& view)
{
    PreSessionViewEntry entry;
    entry.view = std::make_shared<PreSessionView_Qt>(&view);
    return entry;
}

// The offscreen platform says, at every dialog shown, that it cannot raise
// windows; that line says nothing here.
void quiet_raise_notes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QStringLiteral("does not support raise()")))
        return;
    std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

// One disclaimer in one view, in this process: prints "FIGURES shown_ms peak_growth_kib".
// The view is ready (its first page shown and drawn) before the text is made.
int child_run(const std::string& view, const Shape& shape, qsizetype size)
{
    qInstallMessageHandler(&quiet_raise_notes);
    int argc = 1;
    char name[] = "peer_text_bench";
    char* argv[] = {name, nullptr};
    SettingsManager settings;
    std::unique_ptr<View_Qml> qml;
    std::unique_ptr<View_Qt> widgets;
    PreSessionView* presession = nullptr;
    if (view == "qml") {
        qml = std::make_unique<View_Qml>(kTitle, argc, argv, "", settings, &PreSessionView_Qml::makeEntry);
        presession = qml->get_the_presession_view();
        qml->getMainWindow()->resize(1024, 768);
        qml->getMainWindow()->show();
    } else {
        widgets = std::make_unique<View_Qt>(kTitle, argc, argv, "", widget_sign_in_view);
        presession = widgets->get_the_presession_view();
    }
    // The page and its components are loaded once with a short text.
    const auto show = [&](const std::string& text) {
        DisclaimerInteraction* disclaimer = presession->get_disclaimer_interaction(text);
        presession->show(disclaimer);
        QApplication::processEvents();
        if (qml)
            static_cast<PreSessionView_Qml*>(presession)->pageHost()->grabFramebuffer();
        else if (auto* dialog = dynamic_cast<QWidget*>(disclaimer))
            dialog->grab();
    };
    show("Use this desktop for work only.");
    const std::string text = text_of(shape, size).toStdString();
    QApplication::processEvents();
    bench::reset_peak_resident();
    const long before_kib = bench::resident_kib();
    QElapsedTimer timer;
    timer.start();
    show(text);
    const double shown_ms = double(timer.nsecsElapsed()) / 1e6;
    const long peak_kib = bench::status_kib("VmHWM:") - before_kib;
    std::printf("FIGURES %.3f %ld\n", shown_ms, peak_kib);
    std::fflush(stdout);
    return 0;
}

struct ViewContender
{
    std::string view;
    const Shape* shape;
    std::vector<double> shown_ms, peak_mib;
};

bool run_child(const std::string& program, qsizetype size, ViewContender& c)
{
    const std::string command =
        "'" + program + "' --child " + c.view + " '" + c.shape->name + "' " + std::to_string(size);
    FILE* child = popen(command.c_str(), "r");
    if (!child)
        return false;
    char line[512];
    bool found = false;
    double shown = 0;
    long peak = 0;
    while (std::fgets(line, sizeof line, child))
        if (std::sscanf(line, "FIGURES %lf %ld", &shown, &peak) == 2)
            found = true;
    const int status = pclose(child);
    if (!found || status != 0) {
        std::fprintf(stderr, "the %s run of %s gave no figures (status %d)\n", c.view.c_str(), c.shape->name, status);
        return false;
    }
    c.shown_ms.push_back(shown);
    c.peak_mib.push_back(peak / 1024.0);
    return true;
}

// Every chosen shape at `size` through the disclaimer of each view.
bool through_the_views(const std::vector<const Shape*>& chosen, qsizetype size, int runs)
{
    std::vector<ViewContender> contenders;
    for (const Shape* shape : chosen)
        for (const char* view : {"widgets", "qml"})
            contenders.push_back({view, shape, {}, {}});
    const std::string program = bench::own_program("peer_text_bench");
    int failed = 0;
    for (int round = 0; round < runs; ++round)
        for (size_t k = 0; k < contenders.size(); ++k)
            if (!run_child(program, size, contenders[(k + size_t(round)) % contenders.size()]))
                ++failed;
    std::printf("\nThe disclaimer of each view, %lld characters: %d runs, one process each, shapes and views in "
                "turn; medians [quartiles]\n",
                static_cast<long long>(size), runs);
    std::printf("  %-14s %-8s %26s %26s\n", "shape", "view", "text to page shown, ms", "peak RSS growth, MiB");
    for (const ViewContender& c : contenders)
        if (!c.shown_ms.empty())
            std::printf("  %-14s %-8s %26s %26s\n", c.shape->name, c.view.c_str(),
                        bench::describe(bench::spread_of(c.shown_ms), "%.1f").c_str(),
                        bench::describe(bench::spread_of(c.peak_mib), "%.1f").c_str());
    std::printf("  target: every shape on screen within 2 s and 200 MB of growth in each view\n");
    return failed == 0;
}
}  // namespace

int main(int argc, char** argv)
{
    // A throw-away home for every run: the toolkit's settings and runtime
    // folder go there, not to the user's or the shared temporary folder.
    const halv_test::TemporaryHome home("peer_text_bench_");
    const bool brief = bench::short_mode(argc, argv);
    std::vector<char*> args = bench::without_short_flag(argc, argv);
    int count = int(args.size()) - 1;
    // Without a display the toolkit would abort, leaving the home behind;
    // the label's layout and painting cost the same offscreen.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (count > 3 && std::strcmp(args[1], "--child") == 0) {
        const Shape* shape = shape_named(args[3]);
        return shape ? child_run(args[2], *shape, std::atoll(args[4])) : 2;
    }
    int runs = brief ? 1 : 5;
    bool viewsOnly = false;
    std::vector<const Shape*> chosen;
    for (int i = 1; i < count; ++i) {
        if (std::strcmp(args[size_t(i)], "--views") == 0)
            viewsOnly = true;
        else if (const Shape* shape = shape_named(args[size_t(i)]))
            chosen.push_back(shape);
        else if (!brief)
            runs = std::max(1, std::atoi(args[size_t(i)]));
    }
    if (chosen.empty())
        for (const Shape& shape : shapes())
            chosen.push_back(&shape);
    if (brief)
        chosen.resize(2);
    const int warmup = brief ? 0 : 1;
    bench::print_machine_load();
    bool ok = true;
    {
        QApplication app(count, args.data());
        std::printf("platform %s; %d warm-up and %d runs, the three taking turns run by run; medians [25%%..75%%]\n",
                    qPrintable(QApplication::platformName()), warmup, runs);
        std::vector<qsizetype> sizes = {1024, 64 * 1024, 1024 * 1024, 16 * 1024 * 1024};
        if (brief)
            sizes.resize(2);
        if (!viewsOnly)
            rebuild_and_label(chosen, sizes, warmup, runs);
    }
    ok = through_the_views(chosen, brief ? 64 * 1024 : 16 * 1024 * 1024, runs);
    bench::print_machine_load("at end");
    return ok ? 0 : 1;
}
