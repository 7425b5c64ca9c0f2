#include "session_base/settings/SettingsFile.h"
#include "tests/fixtures/param_name.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>

#include <sys/stat.h>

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
    // Reading a pipe nobody writes would never end.
    SettingsFile settings(SettingsFile::Scope::User, "Test App", SettingsFile::Access::ReadWrite);
    EXPECT_FALSE(settings.contains("anything"));
    EXPECT_FALSE(settings.writable());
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
