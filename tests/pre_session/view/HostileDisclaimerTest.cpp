// Broker disclaimers that ask much of a text layout, each shown by each
// view in a process of its own: the disclaimer must appear, and the
// process's peak memory may grow by no more than kMaxGrowth meanwhile.
// A process that grows past that or never shows the disclaimer is ended.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <string>

namespace
{
// Growth of the peak resident memory from the ready view to the shown
// disclaimer. The sanitizer build keeps freed memory for a while and
// shadows what it keeps: its bound is measured with a small quarantine.
constexpr long kMaxGrowthKilobytes = 200 * 1024;
// Far longer than any row takes when mended; rows that hang end here.
constexpr qint64 kMaxWaitMilliseconds = 240 * 1000;

struct Case
{
    const char* view;  // the child's test case
    const char* text;  // a name of HostileTexts.h
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.view << " " << c.text;
}

long peak_of(qint64 pid)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpressionMatch match =
        QRegularExpression("VmHWM:\\s*(\\d+)").match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLong() : -1;
}

long reported(const QString& output, const char* moment)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QString("peak %1 (\\d+)").arg(moment)).match(output);
    return match.hasMatch() ? match.captured(1).toLong() : -1;
}

class HostileDisclaimerTest : public ::testing::TestWithParam<Case>
{
protected:
    int argc = 1;
    char name[32] = "hostile_disclaimer_test";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
};

TEST_P(HostileDisclaimerTest, AppearsWithinItsMemoryBound)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HALV_HOSTILE_TEXT", GetParam().text);
    const QString asan = environment.value("ASAN_OPTIONS");
    environment.insert("ASAN_OPTIONS", (asan.isEmpty() ? "" : asan + ":") + "quarantine_size_mb=16");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(HALV_HOSTILE_DISCLAIMER_CHILD,
                {QString("--gtest_filter=%1.IsShown").arg(GetParam().view), "--gtest_brief=1"});
    ASSERT_TRUE(child.waitForStarted()) << "the child did not start";
    QString output;
    long baseline = -1;
    long peak = -1;
    QElapsedTimer waited;
    waited.start();
    while (!child.waitForFinished(100)) {
        output += QString::fromUtf8(child.readAllStandardOutput());
        baseline = reported(output, "ready");
        peak = std::max(peak, peak_of(child.processId()));
        if (baseline >= 0 && peak - baseline > kMaxGrowthKilobytes) {
            child.kill();
            child.waitForFinished();
            FAIL() << "peak memory grew by " << (peak - baseline) / 1024 << " MB, past "
                   << kMaxGrowthKilobytes / 1024 << " MB, before the disclaimer appeared";
        }
        if (waited.hasExpired(kMaxWaitMilliseconds)) {
            child.kill();
            child.waitForFinished();
            FAIL() << "the disclaimer did not appear within " << kMaxWaitMilliseconds / 1000 << " s";
        }
    }
    output += QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    baseline = reported(output, "ready");
    const long shown = reported(output, "shown");
    ASSERT_GE(baseline, 0) << "the view never got ready:\n" << output.toStdString();
    ASSERT_GE(shown, 0) << "the disclaimer was not shown:\n" << output.toStdString();
    EXPECT_LE(shown - baseline, kMaxGrowthKilobytes) << "peak memory grew by " << (shown - baseline) / 1024 << " MB";
    std::printf("%s %s: peak memory grew by %ld MB in %lld ms\n", GetParam().view, GetParam().text,
                (shown - baseline) / 1024, static_cast<long long>(waited.elapsed()));
}

const Case kCases[] = {
    {"WidgetDisclaimer", "lists_10000_deep"}, {"QmlDisclaimer", "lists_10000_deep"},
    {"WidgetDisclaimer", "tables_32_deep"},   {"QmlDisclaimer", "tables_32_deep"},
    {"WidgetDisclaimer", "unclosed_tags_100k"}, {"QmlDisclaimer", "unclosed_tags_100k"},
    {"WidgetDisclaimer", "wide_spans_200"},   {"QmlDisclaimer", "wide_spans_200"},
    {"WidgetDisclaimer", "bold_10mb"},        {"QmlDisclaimer", "bold_10mb"},
    {"WidgetDisclaimer", "plain_words_10mb"}, {"QmlDisclaimer", "plain_words_10mb"},
    {"WidgetDisclaimer", "control_100k"},     {"QmlDisclaimer", "control_100k"},
    {"WidgetDisclaimer", "margin_bottom_p"},  {"QmlDisclaimer", "margin_bottom_p"},
    {"WidgetDisclaimer", "margin_top_li"},    {"QmlDisclaimer", "margin_top_li"},
    {"WidgetDisclaimer", "line_height_px"},   {"QmlDisclaimer", "line_height_px"},
    {"WidgetDisclaimer", "line_height_percent"}, {"QmlDisclaimer", "line_height_percent"},
    {"WidgetDisclaimer", "nbsp_words_300k"},  {"QmlDisclaimer", "nbsp_words_300k"},
    {"WidgetDisclaimer", "tabs_300k"},        {"QmlDisclaimer", "tabs_300k"},
    {"WidgetDisclaimer", "latin_hebrew_300k"}, {"QmlDisclaimer", "latin_hebrew_300k"},
    {"WidgetDisclaimer", "script_cycle_300k"}, {"QmlDisclaimer", "script_cycle_300k"},
    {"WidgetDisclaimer", "pre_in_li_64k_lines"}, {"QmlDisclaimer", "pre_in_li_64k_lines"},
    {"WidgetDisclaimer", "combining_300k_plain"}, {"QmlDisclaimer", "combining_300k_plain"},
    {"WidgetDisclaimer", "combining_300k_rich"}, {"QmlDisclaimer", "combining_300k_rich"},
    {"WidgetDisclaimer", "isolates_unclosed_300k"}, {"QmlDisclaimer", "isolates_unclosed_300k"},
};

std::string case_name(const ::testing::TestParamInfo<Case>& info)
{
    return std::string(info.param.view) + "_" + info.param.text;
}

INSTANTIATE_TEST_SUITE_P(BrokerTexts, HostileDisclaimerTest, ::testing::ValuesIn(kCases), case_name);
}  // namespace
