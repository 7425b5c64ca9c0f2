#include "session_base/settings/SettingsFile.h"
#include "tests/fixtures/param_name.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>

namespace {

struct IntegerCase
{
    const char* text;
    std::optional<std::int64_t> expected;
};

class ParseIntegerTest : public ::testing::TestWithParam<IntegerCase>
{
};

TEST_P(ParseIntegerTest, OnlyPlainDecimalNumbersParse)
{
    EXPECT_EQ(SettingsFile::parse_integer(QString::fromUtf8(GetParam().text)), GetParam().expected);
}

void PrintTo(const IntegerCase& row, std::ostream* out)
{
    *out << "text_" << halv_test::param_name(row.text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseIntegerTest,
    ::testing::Values(IntegerCase{"0", 0}, IntegerCase{"2", 2}, IntegerCase{"-2", -2}, IntegerCase{"007", 7},
                      IntegerCase{"2147483648", 2147483648LL}, IntegerCase{"999999999999999999", 999999999999999999LL},
                      IntegerCase{"9999999999999999999", std::nullopt}, IntegerCase{"", std::nullopt},
                      IntegerCase{"-", std::nullopt}, IntegerCase{"warn", std::nullopt},
                      IntegerCase{"+1", std::nullopt}, IntegerCase{" 1", std::nullopt},
                      IntegerCase{"1 ", std::nullopt}, IntegerCase{"1.0", std::nullopt},
                      IntegerCase{"1e3", std::nullopt}, IntegerCase{"0x10", std::nullopt},
                      IntegerCase{"--1", std::nullopt}, IntegerCase{"\xd9\xa1", std::nullopt} /* Arabic-Indic one */));

TEST(SettingsFileShownValue, IsPrintableAndShort)
{
    EXPECT_EQ(SettingsFile::shown_value(QStringLiteral("warn")), "warn");
    EXPECT_EQ(SettingsFile::shown_value(QStringLiteral("a\nb\\c")), "a\\u000ab\\u005cc");
    EXPECT_EQ(SettingsFile::shown_value(QString(1000, QLatin1Char('x'))), std::string(48, 'x') + "...");
}

class SettingsFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        QDir().mkpath(root.path() + "/user/Halvane");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root.path() + "/user");
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, root.path() + "/system");
    }

    QString filePath() const { return root.path() + "/user/Halvane/Test App.conf"; }

    QTemporaryDir root;
};

TEST_F(SettingsFileTest, PathIsTheApplicationsFileInItsScope)
{
    EXPECT_EQ(SettingsFile::path_of(SettingsFile::Scope::User, "Test App"), filePath());
    EXPECT_EQ(SettingsFile::path_of(SettingsFile::Scope::System, "Test App"),
              root.path() + "/system/Halvane/Test App.conf");
}

TEST_F(SettingsFileTest, AFileOverTheBoundIsReadFromItsFirstLinesAndNotWritten)
{
    QByteArray text = "[General]\nfirst=1\n";
    while (text.size() < SettingsFile::kMaxReadBytes - 100)
        text += "padding_" + QByteArray::number(text.size()) + "=x\n";
    text += "cut=" + QByteArray(200, 'y') + "\n";  // crosses the bound: left out whole
    text += "late=1\n";
    QFile file(filePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();

    SettingsFile settings(SettingsFile::Scope::User, "Test App", SettingsFile::Access::ReadWrite);
    EXPECT_EQ(settings.integer("first", 0, 9), std::optional<int>(1));
    EXPECT_FALSE(settings.contains("cut"));
    EXPECT_FALSE(settings.contains("late"));
    EXPECT_FALSE(settings.writable());
    EXPECT_EQ(settings.writer(), nullptr);
    EXPECT_FALSE(settings.sync());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), text) << "the file is left as it was";
}

TEST_F(SettingsFileTest, APipeInPlaceOfTheFileIsNotRead)
{
    ASSERT_EQ(mkfifo(filePath().toLocal8Bit().constData(), 0600), 0);
    // Opening a pipe nobody writes, or reading it, would never end: the
    // file is opened without waiting for a writer and looked at through
    // that open file.
    auto opened = std::async(std::launch::async, [] {
        SettingsFile settings(SettingsFile::Scope::User, "Test App", SettingsFile::Access::ReadWrite);
        return std::make_pair(settings.contains("anything"), settings.writable());
    });
    // A hang guard: the settings file is opened with nobody writing the pipe.
    if (opened.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        ADD_FAILURE() << "opening the settings file waits for a writer of the pipe";
        QFile writer(filePath());
        writer.open(QIODevice::WriteOnly);  // lets the waiting open go on
    }
    const auto [contains, writable] = opened.get();
    EXPECT_FALSE(contains);
    EXPECT_FALSE(writable);
    EXPECT_FALSE(QFileInfo(filePath()).isFile()) << "the pipe is left in place";
}

// A file that holds more than it said when it was checked (a file the
// kernel makes, whose size reads as 0, stands for one that grew between
// the check and the read) is read only up to the bound, from the same open
// file, and is then treated as the overlong file it is.
TEST_F(SettingsFileTest, AFileHoldingMoreThanItsSizeSaidIsReadOnlyToTheBound)
{
    // A program's argument list, read through /proc, is such a file: a
    // shell waiting for a line, whose arguments are settings lines, 1.5 MiB
    // of them.
    QStringList arguments{"-c", "echo waiting; read line", "sh"};
    QString line = "[General]\nfirst=1\n";
    while (line.size() < 100 * 1024)
        line += "padding_" + QString::number(line.size()) + "=x\n";
    for (int i = 0; i < 15; ++i)
        arguments << line;
    QProcess sleeper;
    sleeper.start("sh", arguments);
    ASSERT_TRUE(sleeper.waitForStarted(-1)) << sleeper.errorString().toStdString();
    // Started is said once the exec is past its return, before the kernel
    // has set the new program's argument list; the shell's first line comes
    // after.
    while (!sleeper.canReadLine())
        ASSERT_TRUE(sleeper.waitForReadyRead(-1)) << "the shell ended before it waited";
    const QString listed = "/proc/" + QString::number(sleeper.processId()) + "/cmdline";
    ASSERT_EQ(QFileInfo(listed).size(), 0) << "the kernel's file says it is empty";
    ASSERT_TRUE(QFile::link(listed, filePath()));

    {
        SettingsFile settings(SettingsFile::Scope::User, "Test App", SettingsFile::Access::ReadWrite);
        EXPECT_FALSE(settings.writable()) << "a file past the bound is not written";
        EXPECT_EQ(settings.array_size("none", 7), 7) << "it counts as read in part";
    }
    sleeper.closeWriteChannel();  // the line it waits for ends
    sleeper.waitForFinished(-1);
}

// The settings object works on a copy of the bytes read; the copy, also of
// an overlong file's first lines, is made beside the user's own settings,
// never in the shared temporary folder, and goes with the object.
TEST_F(SettingsFileTest, NoCopyOfTheFileIsLeftOrMadeOutsideTheSettingsFolder)
{
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    const QByteArray temporary = qgetenv("TMPDIR");
    qputenv("TMPDIR", shared.path().toLocal8Bit());
    const QByteArray secret = "[General]\nsecret=the users own words\n";
    for (const bool overlong : {false, true}) {
        SCOPED_TRACE(overlong ? "overlong" : "within the bound");
        QByteArray text = secret;
        while (overlong && text.size() <= SettingsFile::kMaxReadBytes)
            text += "padding_" + QByteArray::number(text.size()) + "=x\n";
        QFile file(filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        const QStringList before = QDir(root.path() + "/user/Halvane").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const auto access : {SettingsFile::Access::Read, SettingsFile::Access::ReadWrite}) {
            SettingsFile settings(SettingsFile::Scope::User, "Test App", access);
            EXPECT_EQ(settings.texts("secret"), QStringList{"the users own words"});
            EXPECT_TRUE(QDir(shared.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
                << QDir(shared.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(' ').toStdString();
        }
        EXPECT_EQ(QDir(root.path() + "/user/Halvane").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before)
            << "the copy goes with the object";
    }
    if (temporary.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", temporary);
}

// Files read one after another, of the same size, each read as itself:
// what Qt kept of the one before is never taken for the next.
TEST_F(SettingsFileTest, FilesOfTheSameSizeReadOneAfterAnotherEachGiveTheirOwnValues)
{
    for (const char* application : {"One", "Two"}) {
        QFile file(root.path() + "/user/Halvane/" + application + ".conf");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("[General]\nvalue=") + (application[0] == 'O' ? "1" : "2") + "\n");
    }
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(SettingsFile(SettingsFile::Scope::User, "One").integer("value", 0, 9), std::optional<int>(1));
        EXPECT_EQ(SettingsFile(SettingsFile::Scope::User, "Two").integer("value", 0, 9), std::optional<int>(2));
    }
}

TEST_F(SettingsFileTest, ValuesOfTheWrongKindReadAsAbsent)
{
    {
        QSettings store(filePath(), QSettings::IniFormat);
        store.setValue("list", QStringList{"1", "2"});
        store.setValue("text", "7");
        store.setValue("size", QSize(3, 4));
    }
    const SettingsFile settings(SettingsFile::Scope::User, "Test App");
    EXPECT_EQ(settings.integer("text", 0, 9), std::optional<int>(7));
    EXPECT_EQ(settings.integer("list", 0, 9), std::nullopt);
    EXPECT_EQ(settings.integer("size", 0, 9), std::nullopt);
    EXPECT_EQ(settings.texts("size"), QStringList());
    EXPECT_EQ(settings.texts("text"), QStringList{"7"});
    EXPECT_EQ(settings.integer("absent", 5, 0, 9), 5);
}

}  // namespace
