// What a broker's text costs the views over its size: rebuilding it for
// display (shown_peer_text), and laying out and painting what is shown in a
// word-wrapping label. The baseline is one escaping pass over the same
// text (QString::toHtmlEscaped), the least any display of it must do.
// Sizes run from a small text past the allocator's thresholds to the
// largest body a broker may send; the shapes are the costly ones.
//
//   peer_text_bench [runs]      (--short: the two small sizes, one run)
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/common/bench_figures.h"
#include "tests/fixtures/home/temporary_home.h"
#include "session_base/view/peer_text.h"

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

double milliseconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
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
    QApplication app(count, args.data());
    const int runs = brief ? 1 : (count > 1 ? std::atoi(args[1]) : 5);
    const int warmup = brief ? 0 : 1;
    bench::print_machine_load();
    std::printf("platform %s; %d warm-up and %d runs, the three taking turns run by run; medians [25%%..75%%]\n",
                qPrintable(QApplication::platformName()), warmup, runs);

    const Shape shapes[] = {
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
        {"marks", "x", QString(QChar(0x301))},
        {"marks rich", "<b>Notice</b> x", QString(QChar(0x301))},
        {"isolates", "", QString(QChar(0x2068)) + "x"},
        {"flags in tags", "<b>Notice</b> ", QString::fromUtf8("\xF0\x9F\x87\xA9<i>\xF0\x9F\x87\xAA</i>")},
    };
    std::vector<qsizetype> sizes = {1024, 64 * 1024, 1024 * 1024, 16 * 1024 * 1024};
    if (brief)
        sizes.resize(2);
    std::printf("%-14s %10s %26s %26s %26s %12s\n", "shape", "characters", "escape only (ms)",
                "shown_peer_text (ms)", "label layout+paint (ms)", "steps/char");
    for (const Shape& shape : shapes) {
        for (const qsizetype size : sizes) {
            const QString text = shape.prefix + repeated(shape.part, size - shape.prefix.size());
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
                         (void)label.grab();
                     });
                 }},
            };
            const auto figures = bench::interleave(contenders, warmup, runs);
            std::printf("%-14s %10lld %26s %26s %26s %12.2f\n", shape.name, static_cast<long long>(text.size()),
                        bench::describe(bench::spread_of(figures[0])).c_str(),
                        bench::describe(bench::spread_of(figures[1])).c_str(),
                        bench::describe(bench::spread_of(figures[2])).c_str(),
                        double(rebuilt.steps) / double(text.size()));
            std::fflush(stdout);
        }
    }
    return 0;
}
