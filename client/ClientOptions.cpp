/*
 * Turns the argument vector into a CommandLine: the options, an error text and the places of the
 * secrets. The PIN is looked for in the raw arguments first, Boost.Program_options then runs over
 * masked copies, and the real PIN is read from `argv` afterwards. The parser's map is read into
 * plain fields in one go, after which stray words and the UI type are checked. Hiding the secrets
 * is a separate step for the caller, and it must follow parsing because it overwrites the
 * characters that parsing reads.
 */
#include "client/ClientOptions.h"

#include <algorithm>
#include <cstring>

#include <boost/asio/ip/address.hpp>

namespace po = boost::program_options;

namespace {

// Long names, because the parser files an option under its long name even when it was typed as
// "-p". A new option that carries a secret has to be added here for its value to be located and
// hidden.
const char* const kSecretOptions[] = {"password", "sc-pin"};

// An entry with po::value takes an argument; one without is a switch whose presence alone counts.
// The value types must match the readers below: text_of asks for a std::string and number_of for
// an int, and a mismatch throws once the option is given.
po::options_description build_option_table()
{
    po::options_description table("Allowed options");
    // clang-format off
    table.add_options()
        ("help", "display help message")
        ("username,u", po::value<std::string>(), "provide login user name")
        ("password,p", po::value<std::string>(), "provide login password")
        ("domain,d", po::value<std::string>(), "provide login domain")
        ("usb-wblist", po::value<std::string>(), "USB white/black list file")
        ("sc-pin", po::value<std::string>(), "provide smartcard PIN (offered to the card once; with use-smartcard)")
        ("connection-broker,b", po::value<std::string>(), "connection broker URL")
        ("log-level,l", po::value<int>(), "provide log level (will override config/registry)")
        ("desktop", po::value<std::string>(), "vm name")
        ("headless", "no GUI")
        ("use-smartcard", "authenticate using a smart card: its PIN is asked for, and a certificate on it that the broker accepts signs in")
        ("windowed,w", "run inside a window")
        ("fullscreen,f", "run full-screen")
        ("multimonitor,m", "show multi-monitor menu option (experimental)")
        ("locale", po::value<std::string>(), "set locale")
        ("ui-type", po::value<std::string>(), "set UI type (internal).  Types are qt, qml and test:PORT (PORT 0 to 65535, 0 for any free one; ADDRESS:PORT listens on ADDRESS)")
        ("log-msg", po::value<std::string>(), "add message to the log file.  Useful for automation when disambiguating different log files")
        ("no-state-machine", "disable the FSM in the pre session (internal)")
        ("hard-host,h", po::value<std::string>(), "hard host URL.  This option is ignored if connection-broker is provided.")
        ("allow-focus-stealing", "(internal) Allow other applications to steal the focus.")
        ("version,v", "print version information")
        ("security-mode,s", po::value<int>(), "security mode")
        ("broker-version", po::value<std::string>(), "broker protocol version - either 2.0 or 2.1 (default=2.1)")
        ("enable-oauth", "enable OAUTH authentication")
        ("emulate-oauth", "emulate OAUTH authentication")
        ("accept-disclaimer", "accept any broker disclaimer")
        ("use-old-in-session", "use the old (deprecated) in session with all its bugs (internal)")
        ("num-windows", po::value<int>(), "number of desktop windows to create")
        ("disable-usb", "disable USB")
        ("terminate-after", po::value<int>(), "(internal) Automatically terminate the client after X seconds.")
        ("no-cursor-warp", "Don't respond to KMP set cursor location")
        ("send-rel-mouse-on-mmb", "Send relative mouse events when middle mouse button is pressed")
        ("repeat-sessions", po::value<int>(), "How many pre-session => in-session repetitions to do")
        ("session-delay", po::value<int>(), "How many seconds to wait before going into the pre-session again")
        ("suppress-disconnect-dialog", "Suppress error dialogs when disconnected from VM")
        ("use-event-loop", "(internal) Use the global event loop")
        ("use-single-logfile", "Use a single logfile for all sessions")
        ("quit-after-disconnect", "(internal) Do not re-enter the pre-session after leaving the in-session")
        ("remember-credential", "(internal) keep password, etc. for automation tests")
        ("test-reconnection", "(internal) hard code UI dialog to menu item, disconnect");
    // clang-format on
    return table;
}

// No entry in the table declares a default value, so a count of 0 means that the option was not
// given, and `absent` is returned.
std::string text_of(const po::variables_map& vm, const char* name, const std::string& absent = "")
{
    return vm.count(name) ? vm[name].as<std::string>() : absent;
}

// Keeps "not given" apart from zero: "--log-level 0" yields 0, leaving it out yields no value.
std::optional<int> number_of(const po::variables_map& vm, const char* name)
{
    if (!vm.count(name))
        return std::nullopt;
    return vm[name].as<int>();
}

bool given(const po::variables_map& vm, const char* name)
{
    return vm.count(name) != 0;
}

// Names are looked up as plain text, so one that differs from the table's spelling reads as absent
// instead of failing. `sc_pin` is not set here; parse_command_line fills it afterwards, since the
// map may hold only the '*' mask.
ClientOptions read_options(const po::variables_map& vm)
{
    ClientOptions o;
    o.help = given(vm, "help");
    o.version = given(vm, "version");
    o.username = text_of(vm, "username");
    o.password = text_of(vm, "password");
    o.domain = text_of(vm, "domain");
    o.usb_wblist = text_of(vm, "usb-wblist");
    o.connection_broker = text_of(vm, "connection-broker");
    o.hard_host = text_of(vm, "hard-host");
    o.log_level = number_of(vm, "log-level");
    o.desktop = text_of(vm, "desktop");
    o.use_smartcard = given(vm, "use-smartcard");
    o.windowed = given(vm, "windowed");
    o.fullscreen = given(vm, "fullscreen");
    o.multimonitor = given(vm, "multimonitor");
    o.locale = text_of(vm, "locale");
    o.ui_type = text_of(vm, "ui-type");
    o.log_msg = text_of(vm, "log-msg");
    o.no_state_machine = given(vm, "no-state-machine");
    o.allow_focus_stealing = given(vm, "allow-focus-stealing");
    o.security_mode = number_of(vm, "security-mode");
    o.broker_version = text_of(vm, "broker-version", "2.1");
    o.enable_oauth = given(vm, "enable-oauth");
    o.emulate_oauth = given(vm, "emulate-oauth");
    o.accept_disclaimer = given(vm, "accept-disclaimer");
    o.use_old_in_session = given(vm, "use-old-in-session");
    // Here a missing option and an explicit 0 become the same, unlike `log_level`, `security_mode`
    // and `repeat_sessions`, which stay optional.
    o.num_windows = number_of(vm, "num-windows").value_or(0);
    o.disable_usb = given(vm, "disable-usb");
    o.terminate_after = number_of(vm, "terminate-after").value_or(0);
    o.no_cursor_warp = given(vm, "no-cursor-warp");
    o.send_rel_mouse_on_mmb = given(vm, "send-rel-mouse-on-mmb");
    o.repeat_sessions = number_of(vm, "repeat-sessions");
    o.session_delay = number_of(vm, "session-delay").value_or(0);
    o.suppress_disconnect_dialog = given(vm, "suppress-disconnect-dialog");
    o.use_event_loop = given(vm, "use-event-loop");
    o.use_single_logfile = given(vm, "use-single-logfile");
    o.quit_after_disconnect = given(vm, "quit-after-disconnect");
    o.remember_credential = given(vm, "remember-credential");
    o.test_reconnection = given(vm, "test-reconnection");
    return o;
}

bool is_secret_option(const std::string& key)
{
    for (const char* secret : kSecretOptions)
        if (key == secret)
            return true;
    return false;
}

bool ends_with(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Maps each parsed option's tokens back to argument indices. The parser
// consumes the arguments in order, so a running cursor finds each token;
// sticky groups ("-wp secret") are recorded on the option that took the value.
std::vector<SecretArgument> locate_secrets(int argc, const char* const* argv, const po::parsed_options& parsed)
{
    std::vector<SecretArgument> secrets;
    // Index 0 is the program's name, so the search starts behind it.
    int cursor = 1;
    for (const po::option& option : parsed.options) {
        int last_index = -1;
        // For "prog -p hunter2" the tokens "-p" and "hunter2" are found at 1 and 2, so
        // `last_index` is 2 and {2, 7} is recorded. For "prog --password=abc" the single token
        // gives {1, 3}.
        for (const std::string& token : option.original_tokens) {
            int index = cursor;
            while (index < argc && token != argv[index])
                ++index;
            // A token that is not found leaves the cursor alone, so the next option is still
            // searched for from the same place.
            if (index == argc)
                break;
            last_index = index;
            cursor = index + 1;
        }
        if (last_index < 0 || !is_secret_option(option.string_key) || option.value.empty())
            continue;
        const std::string& value = option.value.front();
        // The value is later hidden by counting back from the end of the argument, so it is
        // recorded only if it really is the tail of that argument.
        if (!value.empty() && ends_with(argv[last_index], value))
            secrets.push_back({last_index, value.size()});
    }
    return secrets;
}

// Where the PIN's characters sit on the command line.
struct PinArgument
{
    int index = 0;
    // 0 when the PIN is an argument of its own, 9 in "--sc-pin=1234".
    std::size_t offset = 0;
    std::size_t length = 0;
};

// Whether `name` (after "--", before any "=") is the PIN's option as the
// parser reads it: in full or, the parser guessing, abbreviated.
bool names_pin_option(const std::string& name)
{
    try {
        // The second argument permits abbreviations: "--sc" is accepted because no other long name
        // in the table begins that way, while "--s" fits several and makes the lookup throw.
        const po::option_description* option = client_option_table().find_nothrow(name, true);
        return option != nullptr && option->long_name() == "sc-pin";
    } catch (const std::exception&) {
        return false;  // ambiguous: the parser refuses it too
    }
}

// The PIN's value among the arguments, the way the parser finds it:
// "--sc-pin=PIN", or "--sc-pin PIN". A value that looks like an option is
// left to the parser, which decides about it.
std::vector<PinArgument> find_pin_arguments(int argc, const char* const* argv)
{
    std::vector<PinArgument> found;
    for (int index = 1; index < argc; ++index) {
        const char* argument = argv[index];
        // After "--" the parser reads no more options, so the search ends there too.
        if (std::strcmp(argument, "--") == 0)
            break;
        if (std::strncmp(argument, "--", 2) != 0)
            continue;
        const char* equals = std::strchr(argument, '=');
        // In "--sc-pin=1234" the name is the text between the dashes and the '='; the offset is
        // then 9 and the length 13 - 9 = 4. Without a '=' the name runs to the end of the
        // argument.
        const std::string name(argument + 2, equals ? equals : argument + std::strlen(argument));
        if (name.empty() || !names_pin_option(name))
            continue;
        if (equals) {
            const std::size_t offset = static_cast<std::size_t>(equals + 1 - argument);
            found.push_back({index, offset, std::strlen(argument) - offset});
        } else if (index + 1 < argc && argv[index + 1][0] != '-') {
            // Steps onto the value, so that the loop does not examine it as an option of its own.
            ++index;
            found.push_back({index, 0, std::strlen(argv[index])});
        }
    }
    return found;
}

// The arguments as the parser is to see them: each PIN's characters '*'.
std::vector<std::string> arguments_without_pins(int argc, const char* const* argv,
                                                const std::vector<PinArgument>& pins)
{
    std::vector<std::string> arguments(argv, argv + argc);
    // Each mask is as long as the PIN it replaces. The indices and lengths that locate_secrets
    // finds in these copies therefore hold for the real `argv` as well.
    for (const PinArgument& pin : pins) {
        std::string& argument = arguments[static_cast<std::size_t>(pin.index)];
        // Built anew, so that no string ever holds the PIN's characters.
        argument = std::string(argv[pin.index], pin.offset) + std::string(pin.length, '*');
    }
    return arguments;
}

// The PIN the parser read itself (an argument the search above left to it):
// taken out of the stored options, whose copy is wiped.
std::shared_ptr<SecretString> take_parsed_pin(po::variables_map& vm)
{
    if (!vm.count("sc-pin"))
        return nullptr;
    // A reference into the map and not a copy, so that the wipe reaches the stored text itself.
    // `pin` has to be made before the wipe, since it is built from the same characters.
    std::string& parsed = boost::any_cast<std::string&>(vm.at("sc-pin").value());
    auto pin = std::make_shared<SecretString>(parsed);
    wipe_memory(parsed.data(), parsed.size());
    return pin;
}

// The test view's listening text: PORT or ADDRESS:PORT ([v6-address]:PORT).
// A port that is no number would have the test server listen where no
// harness looks for it, and wait for one for ever.
bool is_test_view_port(const std::string& text)
{
    // The last colon separates the port, because a v6 address has colons of its own: "[::1]:8080"
    // splits into "[::1]" and "8080", and the brackets are taken off before the address is parsed.
    const auto colon = text.rfind(':');
    const std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
    // The order matters: std::stol throws on empty text and on numbers too large for it, so it
    // runs only on one to five digits. "70000" gets that far and is refused by the comparison.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stol(port) > 65535)
        return false;
    if (colon == std::string::npos)
        return true;
    std::string address = text.substr(0, colon);
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
        address = address.substr(1, address.size() - 2);
    boost::system::error_code error;
    // Reads numeric addresses and looks up no names, so "localhost:8080" is refused. So is
    // ":8080", whose address is empty.
    boost::asio::ip::make_address(address, error);
    return !error;
}

// "" and "test" alone keep their meanings: the QML view, the test view on
// its default port.
bool is_ui_type(const std::string& ui_type)
{
    if (ui_type.empty() || ui_type == "qt" || ui_type == "qml" || ui_type == "test")
        return true;
    // rfind with position 0 tests for the prefix. "test:" with nothing behind it leaves an empty
    // port, which is refused, although "test" is accepted.
    return ui_type.rfind("test:", 0) == 0 && is_test_view_port(ui_type.substr(5));
}

// The program takes no words of its own: a stray one is most often an
// option's value cut off by a blank, which would be lost unseen.
std::string first_stray_word(const po::parsed_options& parsed)
{
    for (const po::option& option : parsed.options)
        if (option.position_key >= 0 || option.string_key.empty())
            return option.original_tokens.empty() ? std::string() : option.original_tokens.front();
    return std::string();
}

}  // namespace

// Empty when neither address was given.
std::string ClientOptions::server_address() const
{
    return connection_broker.empty() ? hard_host : connection_broker;
}

bool ClientOptions::is_direct_connection() const
{
    // False also when both addresses are empty, so a false result does not prove that there is a
    // broker.
    return connection_broker.empty() && !hard_host.empty();
}

const po::options_description& client_option_table()
{
    // Built on the first call and kept until the program ends. The PIN search asks for it once per
    // candidate argument, and the parser must work from the same table for both to agree on
    // abbreviations.
    static const po::options_description table = build_option_table();
    return table;
}

CommandLine parse_command_line(int argc, const char* const* argv)
{
    CommandLine result;
    // Lookup, parsing, conversion and the reading of the fields all run inside the try, so a bad
    // number as well as an unknown option ends up as text in `error`.
    try {
        const std::vector<PinArgument> pins = find_pin_arguments(argc, argv);
        const std::vector<std::string> arguments = arguments_without_pins(argc, argv, pins);
        // Holds pointers into `arguments`, which must therefore stay alive and unchanged until
        // locate_secrets has run.
        std::vector<const char*> shown;
        for (const std::string& argument : arguments)
            shown.push_back(argument.c_str());
        const po::parsed_options parsed =
            po::command_line_parser(argc, shown.data()).options(client_option_table()).run();
        po::variables_map vm;
        po::store(parsed, vm);
        po::notify(vm);
        result.options = read_options(vm);
        // When the search found the PIN, the map holds only asterisks and the real characters must
        // come from `argv`. Otherwise the parser may have read the PIN itself, for instance a
        // value that begins with '-', and it is taken from the map.
        if (!pins.empty()) {
            const PinArgument& pin = pins.back();
            result.options.sc_pin = std::make_shared<SecretString>(argv[pin.index] + pin.offset, pin.length);
        } else {
            result.options.sc_pin = take_parsed_pin(vm);
        }
        // Done before the two checks below, so that a line refused by either of them still reports
        // where its secrets are.
        result.secrets = locate_secrets(argc, shown.data(), parsed);
        // po::store passes over words without an option name silently, so they have to be looked
        // for in the parser's own list.
        const std::string stray = first_stray_word(parsed);
        // The second test catches an empty argument (""), for which `stray` is empty although a
        // word is there.
        if (!stray.empty() || std::any_of(parsed.options.begin(), parsed.options.end(),
                                          [](const po::option& o) { return o.position_key >= 0; })) {
            result.error = "unexpected argument '" + stray + "'";
            return result;
        }
        if (!is_ui_type(result.options.ui_type)) {
            result.error = "the UI type '" + result.options.ui_type +
                           "' is not qt, qml or test:PORT with PORT 0 to 65535";
            return result;
        }
        // Set last: a refusal or an exception on the way here leaves `ok` false, though `options`
        // may already be filled.
        result.ok = true;
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    return result;
}

void hide_secret_arguments(int argc, char** argv, const std::vector<SecretArgument>& secrets)
{
    for (const SecretArgument& secret : secrets) {
        // Index 0 is refused along with those past the end, so the program's name is left as it
        // is.
        if (secret.argv_index <= 0 || secret.argv_index >= argc)
            continue;
        char* argument = argv[secret.argv_index];
        const std::size_t length = std::strlen(argument);
        // Without this test the subtraction below would wrap around and the write would land
        // outside the argument.
        if (secret.value_length > length)
            continue;
        // Only the tail is overwritten and the length stays the same: "--password=abc" has 14
        // characters, so writing starts at 14 - 3 = 11 and gives "--password=***".
        std::memset(argument + (length - secret.value_length), '*', secret.value_length);
    }
}
