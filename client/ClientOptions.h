#pragma once

#include <boost/program_options.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session_base/secret/SecretString.h"

// Every value the program reads from its command line, read once right after
// parsing. Absent texts read as "", absent numbers as 0 (unless noted),
// absent switches as false.
struct ClientOptions
{
    bool help = false;
    bool version = false;

    std::string username;
    std::string password;
    std::string domain;
    std::string usb_wblist;
    // Shared by every copy of the options; the first card sign-in takes it
    // out (see PreSessionOptions::initSmartCardPin). Null when not given.
    std::shared_ptr<SecretString> sc_pin;
    std::string connection_broker;
    std::string hard_host;
    std::optional<int> log_level;
    std::string desktop;
    bool use_smartcard = false;
    bool windowed = false;
    bool fullscreen = false;
    bool multimonitor = false;
    std::string locale;
    std::string ui_type;
    std::string log_msg;
    bool no_state_machine = false;
    bool allow_focus_stealing = false;
    std::optional<int> security_mode;
    std::string broker_version = "2.1";
    bool enable_oauth = false;
    bool emulate_oauth = false;
    bool accept_disclaimer = false;
    bool use_old_in_session = false;
    int num_windows = 0;
    bool disable_usb = false;
    int terminate_after = 0;
    bool no_cursor_warp = false;
    bool send_rel_mouse_on_mmb = false;
    std::optional<int> repeat_sessions;
    int session_delay = 0;
    bool suppress_disconnect_dialog = false;
    bool use_event_loop = false;
    bool use_single_logfile = false;
    bool quit_after_disconnect = false;
    bool remember_credential = false;
    bool test_reconnection = false;

    // Derived from connection-broker and hard-host: the broker address wins;
    // without one a host address makes the connection direct.
    std::string server_address() const;
    bool is_direct_connection() const;
};

// Where one secret value sits on the command line: the index of the argument
// that ends with it and its length.
struct SecretArgument
{
    int argv_index;
    std::size_t value_length;
};

struct CommandLine
{
    bool ok = false;
    std::string error;  // the parser's text when !ok
    ClientOptions options;
    std::vector<SecretArgument> secrets;  // passwords and PINs, as the parser took them
};

// The option table under the caption "Allowed options", in the order of the
// help output.
const boost::program_options::options_description& client_option_table();

// Parses, stores and reads the command line. Never throws: every parser error
// comes back as !ok with its text. The smart-card PIN is taken from `argv`
// into a wiping buffer before the parser sees the arguments; the parser is
// given '*' in its place (it copies every argument, several times, into
// strings it frees unwiped).
CommandLine parse_command_line(int argc, const char* const* argv);

// Overwrites every secret value in the argument vector with '*' in place, so
// that other processes listing this one see no password. The parsed values
// keep the real texts.
void hide_secret_arguments(int argc, char** argv, const std::vector<SecretArgument>& secrets);
