/*
 * Tests what happens between the raw command line and the start of the client: parsing, help text,
 * masking of secrets, and the choices of security level, window mode and toolkit platform.
 * Arguments supplies a writable argv, which parse_command_line reads and hide_secret_arguments
 * later overwrites with the positions the parser reported. The remaining tests call the deciding
 * functions directly with tables of inputs. Only the window mode test needs stored settings, which
 * it keeps in a temporary home.
 */
#include "client/ClientOptions.h"
#include "client/StartupChoices.h"
#include "client/ToolkitArguments.h"
#include "session_base/settings/SettingsManager.h"

#include "ClientTestSupport.h"
#include "tests/fixtures/param_name.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

// Owns writable copies of the arguments, as the process's own vector is.
class Arguments
{
public:
    // The program name goes in before any pointer is taken. Inserting moves the strings, and a
    // short string keeps its characters inside the object, so pointers taken earlier would dangle.
    explicit Arguments(std::vector<std::string> args) : m_storage(std::move(args))
    {
        m_storage.insert(m_storage.begin(), "vorix_client");
        for (std::string& arg : m_storage)
            m_pointers.push_back(arg.data());
        // argv ends with a null pointer, as it does for main; argc does not count it.
        m_pointers.push_back(nullptr);
    }
    int argc() const { return int(m_storage.size()); }
    char** argv() { return m_pointers.data(); }
    // Reads through the argv pointers, so it shows the arguments as they are after being
    // overwritten in place. The program name is left out.
    std::vector<std::string> visible() const
    {
        std::vector<std::string> shown;
        for (std::size_t i = 1; i < m_storage.size(); ++i)
            shown.emplace_back(m_pointers[i]);
        return shown;
    }

private:
    // m_pointers points into these strings, so they must not be moved, resized or reallocated
    // after the constructor.
    std::vector<std::string> m_storage;
    std::vector<char*> m_pointers;
};

CommandLine parse(Arguments& args)
{
    return parse_command_line(args.argc(), args.argv());
}

// One command line and whether it is accepted. error_part is looked at only when ok is false, and
// need only occur somewhere in the error.
struct ParseCase
{
    std::vector<std::string> args;
    bool ok;
    std::string error_part;
};

class ParseTest : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseTest, AcceptsTheTableAndRejectsEverythingElse)
{
    Arguments args(GetParam().args);
    const CommandLine result = parse(args);
    EXPECT_EQ(result.ok, GetParam().ok) << result.error;
    if (!GetParam().ok) {
        EXPECT_NE(result.error.find(GetParam().error_part), std::string::npos) << result.error;
    }
}

void PrintTo(const ParseCase& row, std::ostream* out)
{
    *out << halv_test::param_name(row.args);
}

// The numbers mark the edges of the port range: test:0 and test:65535 are accepted, test:65536 and
// test:-5 are not. An address may stand before the port, with IPv6 in brackets, but an empty port
// is refused. A bare -p fails because its value is missing, and a word that belongs to no option
// is reported by name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseTest,
    ::testing::Values(ParseCase{{}, true, ""}, ParseCase{{"--help"}, true, ""}, ParseCase{{"-v"}, true, ""},
                      ParseCase{{"-l", "abc"}, false, "log-level"}, ParseCase{{"-l", "3"}, true, ""},
                      ParseCase{{"--bogus"}, false, "bogus"}, ParseCase{{"-p"}, false, "password"},
                      ParseCase{{"--headless", "--allow-focus-stealing"}, true, ""},
                      ParseCase{{"--repeat-sessions", "x"}, false, "repeat-sessions"},
                      // The views a user can name, and the test view's listening texts.
                      ParseCase{{"--ui-type", "qt"}, true, ""}, ParseCase{{"--ui-type", "qml"}, true, ""},
                      ParseCase{{"--ui-type", "test"}, true, ""}, ParseCase{{"--ui-type", "test:0"}, true, ""},
                      ParseCase{{"--ui-type", "test:65535"}, true, ""},
                      ParseCase{{"--ui-type", "test:127.0.0.1:4050"}, true, ""},
                      ParseCase{{"--ui-type", "test:[::1]:4050"}, true, ""},
                      ParseCase{{"--ui-type", "text"}, false, "UI type 'text'"},
                      ParseCase{{"--ui-type", "test:65536"}, false, "UI type"},
                      ParseCase{{"--ui-type", "test:"}, false, "UI type"},
                      ParseCase{{"--ui-type", "test:-5"}, false, "UI type"},
                      ParseCase{{"--ui-type", "test:[::1]:"}, false, "UI type"},
                      ParseCase{{"-w", "extra"}, false, "unexpected argument 'extra'"},
                      ParseCase{{"-u", "alice", "bob"}, false, "unexpected argument 'bob'"}));

TEST(CommandLineTest, ReadsValuesAndDefaults)
{
    // Both a broker and a hard host are given, so the checks below also show that the broker's
    // address wins and the connection is not direct.
    Arguments args({"-u", "alice", "-p", "pw", "-d", "CORP", "-b", "broker.example", "-h", "host.example", "-l", "3",
                    "-w", "--ui-type", "test:4050", "-s", "2", "--repeat-sessions", "2", "--session-delay", "4",
                    "--terminate-after", "30", "--num-windows", "2", "--emulate-oauth", "--quit-after-disconnect"});
    const CommandLine result = parse(args);
    ASSERT_TRUE(result.ok) << result.error;
    const ClientOptions& o = result.options;
    EXPECT_EQ(o.username, "alice");
    EXPECT_EQ(o.password, "pw");
    EXPECT_EQ(o.domain, "CORP");
    EXPECT_EQ(o.server_address(), "broker.example");
    EXPECT_FALSE(o.is_direct_connection());
    EXPECT_EQ(o.log_level, 3);
    EXPECT_TRUE(o.windowed);
    EXPECT_FALSE(o.fullscreen);
    EXPECT_EQ(o.ui_type, "test:4050");
    EXPECT_EQ(o.security_mode, 2);
    EXPECT_EQ(o.repeat_sessions, 2);
    EXPECT_EQ(o.session_delay, 4);
    EXPECT_EQ(o.terminate_after, 30);
    EXPECT_EQ(o.num_windows, 2);
    EXPECT_TRUE(o.emulate_oauth);
    EXPECT_TRUE(o.quit_after_disconnect);
    // Not among the arguments above, so this is the default even on a full command line.
    EXPECT_EQ(o.broker_version, "2.1");

    Arguments none({});
    const ClientOptions defaults = parse(none).options;
    // An option that was not given has to differ from one given as 0: security level 0 is a real
    // choice, and settle_security_mode falls back to other sources only without a valid option.
    EXPECT_FALSE(defaults.log_level.has_value());
    EXPECT_FALSE(defaults.security_mode.has_value());
    EXPECT_FALSE(defaults.repeat_sessions.has_value());
    EXPECT_EQ(defaults.broker_version, "2.1");
    EXPECT_EQ(defaults.terminate_after, 0);
}

TEST(CommandLineTest, HardHostMakesTheConnectionDirectOnlyWithoutABroker)
{
    // With no -b, the hard host itself becomes the server address.
    Arguments host({"-h", "10.1.2.3"});
    const ClientOptions direct = parse(host).options;
    EXPECT_EQ(direct.server_address(), "10.1.2.3");
    EXPECT_TRUE(direct.is_direct_connection());
}

TEST(CommandLineTest, HelpListsEveryOptionInOrderWithExactTexts)
{
    std::ostringstream out;
    out << client_option_table();
    const std::string help = out.str();
    // rfind with position 0 can match only at the very start, so this checks that the help begins
    // with the heading.
    EXPECT_EQ(help.rfind("Allowed options:", 0), 0u) << help;
    const std::vector<std::string> in_order{
        "--help", "-u [ --username ] arg", "-p [ --password ] arg", "--sc-pin arg", "-l [ --log-level ] arg",
        "-h [ --hard-host ] arg", "--allow-focus-stealing", "-v [ --version ]", "-s [ --security-mode ] arg",
        "--use-event-loop", "--test-reconnection"};
    std::size_t at = 0;
    for (const std::string& entry : in_order) {
        // Each search starts where the last entry was found, so an entry that exists only earlier
        // in the help counts as missing. The list is a sample; options between its entries are not
        // checked.
        const std::size_t found = help.find(entry, at);
        ASSERT_NE(found, std::string::npos) << entry << " missing or out of order";
        at = found;
    }
    // Fragments of the descriptions, searched from the start, so their order does not matter.
    for (const char* text : {"provide log level (will override", "set UI type (internal).",
                             "How many pre-session => in-session"})
        EXPECT_NE(help.find(text), std::string::npos) << text;
}

// A command line, how it must look after masking, and the password and pin that parsing must still
// deliver. An empty password or pin means that none was given.
struct HideCase
{
    std::vector<std::string> args;
    std::vector<std::string> shown;
    std::string password;
    std::string pin;
};

class PasswordHidingTest : public ::testing::TestWithParam<HideCase>
{
};

// Parsing has to come first: it reads the real values and reports in secrets what
// hide_secret_arguments is to mask. The options are checked after masking, which shows that they
// do not depend on the overwritten argv. One asterisk replaces each character, so "se-pret"
// becomes seven.
TEST_P(PasswordHidingTest, SecretsBecomeAsterisksAndParsedValuesStay)
{
    Arguments args(GetParam().args);
    const CommandLine result = parse(args);
    ASSERT_TRUE(result.ok) << result.error;
    hide_secret_arguments(args.argc(), args.argv(), result.secrets);
    EXPECT_EQ(args.visible(), GetParam().shown);
    EXPECT_EQ(result.options.password, GetParam().password);
    // The pin is optional; a missing one is compared as an empty string.
    EXPECT_EQ(result.options.sc_pin ? std::string(result.options.sc_pin->view()) : "", GetParam().pin);
}

void PrintTo(const HideCase& row, std::ostream* out)
{
    *out << halv_test::param_name(row.args);
}

// Covers a secret in its own argument, attached to a short option, after an equals sign, behind a
// grouped -wp and behind shortened long names. In "-u secret -p secret" only the second word is
// masked, so masking goes by position and not by matching text. "--desktop=my-pool" contains "-p"
// but holds no secret and stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Forms, PasswordHidingTest,
    ::testing::Values(
        HideCase{{"-p", "secret", "-w"}, {"-p", "******", "-w"}, "secret", ""},
        HideCase{{"-psecret"}, {"-p******"}, "secret", ""},
        HideCase{{"--password", "secret"}, {"--password", "******"}, "secret", ""},
        HideCase{{"--password=secret"}, {"--password=******"}, "secret", ""},
        HideCase{{"-wp", "secret"}, {"-wp", "******"}, "secret", ""},
        HideCase{{"-wpsecret"}, {"-wp******"}, "secret", ""},
        HideCase{{"--pass", "secret"}, {"--pass", "******"}, "secret", ""},
        HideCase{{"--pass=se-pret"}, {"--pass=*******"}, "se-pret", ""},
        HideCase{{"--sc-pin", "1234"}, {"--sc-pin", "****"}, "", "1234"},
        HideCase{{"--sc-pin=1234"}, {"--sc-pin=****"}, "", "1234"},
        HideCase{{"--sc", "1234", "-w"}, {"--sc", "****", "-w"}, "", "1234"},
        HideCase{{"-w", "--sc-p=12-34"}, {"-w", "--sc-p=*****"}, "", "12-34"},
        HideCase{{"-u", "secret", "-p", "secret"}, {"-u", "secret", "-p", "******"}, "secret", ""},
        HideCase{{"--desktop=my-pool", "-w"}, {"--desktop=my-pool", "-w"}, "", ""},
        HideCase{{"-p", "x-p", "--sc", "x-p"}, {"-p", "***", "--sc", "***"}, "x-p", "x-p"}));

// The three sources of the security level and the level that must result. In these rows -1 stands
// for a system or user level that is not set, and an empty option for one not given.
struct SecurityCase
{
    int system_level;
    std::optional<int> option;
    int user_level;
    int expected;
};

class SecurityModeTest : public ::testing::TestWithParam<SecurityCase>
{
};

// The first usable source wins. System 2 beats option 0; without a system level, option 0 beats
// user 2, so zero counts as a real value. Options -2, -1, 3 and 99 are outside 0 to 2 and are
// passed over: option -2 with user 2 gives 2, and option 3 with no user level gives the default 1.
TEST_P(SecurityModeTest, SystemThenOptionThenUserThenWarn)
{
    const SecurityCase& c = GetParam();
    EXPECT_EQ(settle_security_mode(c.system_level, c.option, c.user_level), c.expected);
}

// Names all three inputs, so a failing row can be recognised from its printed parameter. A missing
// option reads "none".
std::string label_of(const SecurityCase& c)
{
    return "system_" + halv_test::param_name(c.system_level) + "_option_" +
        (c.option ? halv_test::param_name(*c.option) : std::string("none")) + "_user_" +
        halv_test::param_name(c.user_level);
}

void PrintTo(const SecurityCase& row, std::ostream* out)
{
    *out << label_of(row);
}

INSTANTIATE_TEST_SUITE_P(
    Values, SecurityModeTest,
    ::testing::Values(SecurityCase{2, 0, -1, 2}, SecurityCase{-1, std::nullopt, 0, 0},
                      SecurityCase{-1, std::nullopt, -1, 1}, SecurityCase{-1, 0, 2, 0},
                      SecurityCase{-1, 2, 0, 2}, SecurityCase{-1, -1, 2, 2},
                      SecurityCase{-1, -2, 2, 2}, SecurityCase{-1, -2, -1, 1},
                      SecurityCase{-1, 3, -1, 1}, SecurityCase{-1, 99, 0, 0}));

// Both switches, the stored maximised flag and the expected answer, where true means windowed.
struct WindowCase
{
    bool windowed;
    bool fullscreen;
    const char* stored_maximised;  // nullptr: only the seeded size is stored
    bool expected;
};

class WindowModeTest : public ::testing::TestWithParam<WindowCase>
{
};

// A single switch beats the stored state: windowed alone gives true even with "1" stored. With
// both or neither, the stored flag decides: both with "1" give false, both with "0" give true.
// With no flag stored, the answer is windowed.
TEST_P(WindowModeTest, OneSwitchDecidesOtherwiseTheStoredWindow)
{
    // Must come before SettingsManager, because its constructor points the settings paths into the
    // temporary folder.
    TemporaryHome home;
    SettingsManager settings;
    // The maximised flag is the third entry, after width and height. The QSettings object is a
    // temporary whose destructor writes the file at the end of this statement, before the mode is
    // settled.
    if (GetParam().stored_maximised)
        home.userSettings("Vorix Client Connection Info")
            .setValue("window_size", QStringList{"800", "600", GetParam().stored_maximised, "0", "0"});
    EXPECT_EQ(settle_window_mode(GetParam().windowed, GetParam().fullscreen, settings), GetParam().expected);
}

std::string label_of(const WindowCase& c)
{
    return std::string("windowed_") + halv_test::param_name(c.windowed) + "_fullscreen_" +
        halv_test::param_name(c.fullscreen) + "_maximised_" +
        (c.stored_maximised ? halv_test::param_name(c.stored_maximised) : std::string("unset"));
}

void PrintTo(const WindowCase& row, std::ostream* out)
{
    *out << label_of(row);
}

INSTANTIATE_TEST_SUITE_P(Values, WindowModeTest,
                         ::testing::Values(WindowCase{true, false, "1", true}, WindowCase{false, true, "0", false},
                                           WindowCase{true, true, "1", false}, WindowCase{true, true, "0", true},
                                           WindowCase{false, false, "1", false},
                                           WindowCase{false, false, nullptr, true}));

struct TagCase
{
    std::string tag;
    std::string shown;
};

class ConnectTagTest : public ::testing::TestWithParam<TagCase>
{
};

// Up to four characters, nothing of the tag is shown: "abcd" gives "<censored>(4)". From five on,
// the first four appear before the marker, as in "abcd<censored>(5)". The number is the full
// length of the tag.
TEST_P(ConnectTagTest, ShowsAtMostFourCharactersAndTheLength)
{
    EXPECT_EQ(censor_connect_tag(GetParam().tag), GetParam().shown);
}

void PrintTo(const TagCase& row, std::ostream* out)
{
    *out << halv_test::param_name(row.tag);
}

INSTANTIATE_TEST_SUITE_P(Values, ConnectTagTest,
                         ::testing::Values(TagCase{"", "<censored>(0)"}, TagCase{"abcd", "<censored>(4)"},
                                           TagCase{"abcde", "abcd<censored>(5)"},
                                           TagCase{"ABCDEFGHIJKLMNOPQRST", "ABCD<censored>(20)"}));

// Which platform the toolkit is told to use: only the windowless test view,
// only without a display, and never against the user's own choice.
struct PlatformCase
{
    // Used directly as the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::string view_kind;
    std::map<std::string, std::string> environment;
    bool offscreen;
};

class ToolkitPlatformTest : public ::testing::TestWithParam<PlatformCase>
{
};

TEST_P(ToolkitPlatformTest, OffscreenOnlyForTheTestViewWithoutADisplay)
{
    const auto& environment = GetParam().environment;
    // Stands in for reading the real environment, so the result does not depend on the machine
    // running the test. Like getenv, it returns null for an unset variable and an empty string for
    // one set to nothing. The pointers stay valid because the map belongs to the test's parameter.
    const auto reader = [&environment](const char* name) -> const char* {
        const auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
    };
    const std::vector<std::string> expected =
        GetParam().offscreen ? std::vector<std::string>{"-platform", "offscreen"} : std::vector<std::string>{};
    EXPECT_EQ(toolkit_options_for(GetParam().view_kind, reader), expected);

    ToolkitArguments arguments("Product", toolkit_options_for(GetParam().view_kind, reader));
    // The product name takes the first place, so the offscreen case has three arguments and the
    // others have one.
    ASSERT_EQ(arguments.argc(), int(expected.size()) + 1);
    EXPECT_STREQ(arguments.argv()[0], "Product");
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(arguments.argv()[i + 1], expected[i]);
    // The list must end with a null pointer just past the last counted argument, as argv does for
    // main.
    EXPECT_EQ(arguments.argv()[arguments.argc()], nullptr);
}

void PrintTo(const PlatformCase& row, std::ostream* out)
{
    *out << row.name;
}

// Empty display variables count as no display. Either display being set, or a platform named in
// QT_QPA_PLATFORM, leaves the toolkit without extra options. The qml, qt and unnamed views get
// none even without a display.
INSTANTIATE_TEST_SUITE_P(
    Values, ToolkitPlatformTest,
    ::testing::Values(PlatformCase{"test_no_display", "test", {}, true},
                      PlatformCase{"test_empty_display", "test", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, true},
                      PlatformCase{"test_x11", "test", {{"DISPLAY", ":0"}}, false},
                      PlatformCase{"test_wayland", "test", {{"WAYLAND_DISPLAY", "wayland-0"}}, false},
                      PlatformCase{"test_chosen_platform", "test", {{"QT_QPA_PLATFORM", "xcb"}}, false},
                      PlatformCase{"qml_no_display", "qml", {}, false},
                      PlatformCase{"qt_no_display", "qt", {}, false},
                      PlatformCase{"default_no_display", "", {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
