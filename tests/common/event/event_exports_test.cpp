// The shared library exports exactly its public names, and never the
// system's own clock functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

std::set<std::string> defined_dynamic_symbols(const std::string& library) {
    const std::string command = "nm -D --defined-only '" + library + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::set<std::string> names;
    if (pipe == nullptr) return names;
    char line[1024];
    while (fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (!(fields >> address >> type >> name)) continue;
        if (type == "A") continue;  // version nodes, not symbols
        names.insert(name);
    }
    EXPECT_EQ(0, pclose(pipe)) << command;
    return names;
}

const std::set<std::string> kExpectedExports = {
    // event log
    "mHALV_EVENT_LOG_MESSAGE", "mHALV_EVENT_USER_MESSAGE", "halv_event_init", "halv_event_init_defaults",
    "halv_event_init_defaults_ext", "halv_event_init_defaults_with_trace_tag", "halv_event_is_inited",
    "halv_event_close", "halv_event_set_log_level", "halv_event_set_filter_mode", "halv_event_set_language",
    "halv_event_set_forwarding_callback", "halv_event_register_date_time_cback",
    "halv_event_register_msg_avail_cback", "halv_event_version_info", "halv_event_timestamped_log", "halv_assert",
    "halv_event_log_message_valist", "halv_event_user_message_valist", "halv_event_register_user_msg_lut",
    "halv_event_get_user_msg_format_string", "halv_event_set_log_file_with_trace_tag", "halv_event_set_log_file",
    "halv_event_get_log_file_path", "halv_event_get_log_file_directory", "halv_event_log_get_fd",
    // log files
    "halv_util_get_log_folder_path", "halv_util_make_log_wildcard", "halv_util_open_log_file",
    "halv_util_clean_files",
    // system log
    "halv_syslog_init", "halv_syslog_destroy", "halv_openlog", "halv_syslog", "halv_closelog",
    // time
    "halv_time_get_time_now", "halv_time_get_gmtime_now", "halv_time_now", "halv_gmtime_now",
    "halv_time_get_tz_offset", "halv_time_diff", "halv_time_get", "halv_time_get_uptime", "halv_time_calc_time",
    "halv_getms", "halv_sleep", "halv_rtos_time_calc_ticks", "halv_rtos_time_calc_time", "halv_rtos_time_now",
    "halv_rtos_time_get", "halv_rtos_time_set", "halv_rtos_clock_get", "halv_rtos_clock_get_us",
    "rtos_clock_gettime",
    // strings and paths
    "strcpy_s", "strcat_s", "strlwr_s", "strwiden_s", "strnarrow_s", "halv_util_get_command_arg",
    "halv_util_ensure_trailing_sep", "halv_util_create_path", "halv_util_get_path", "halv_util_make_path",
    "halv_util_file_exists", "halv_util_dump_preset_paths", "halv_util_is_vista_or_newer",
    "halv_util_is_win7_or_newer", "halv_util_get_registry_key_exists", "halv_util_get_registry_dword",
    // processes, system information, build identity
    "halv_util_process_id", "halv_util_kill_proc_id", "halv_util_kill_all_procs", "halv_util_is_process_running",
    "halv_util_get_process_exe_name", "halv_util_confirm_process_id", "halv_closefrom", "halv_spawn_linux_process",
    "halv_util_service_start", "halv_util_service_stop", "halv_util_service_get_status",
    "halv_util_get_operating_system_desc", "halv_util_number_processors", "halv_util_get_physical_memory",
    "halv_util_get_installed_physical_memory", "halv_util_sysinfo", "halv_util_log_sysinfo", "halv_get_build_id",
    "halv_util_get_software_version", "halv_util_log_software_version", "halv_parse_build_date",
    "halv_util_thread_context", "halv_util_output_system_log", "halv_util_set_context",
    // result codes
    "halv_strerror",
    // data
    "g_halv_event_cat_string", "g_path_sep", "g_log_callback", "g_identify_user_in_logfile_name",
    "g_username_in_logfile_name",
};

TEST(EventExports, TheLibraryExportsExactlyItsPublicNames) {
    const std::set<std::string> exported = defined_dynamic_symbols(HALV_EVENT_LIBRARY_PATH);
    ASSERT_FALSE(exported.empty());
    std::set<std::string> unexpected, missing;
    for (const auto& name : exported)
        if (!kExpectedExports.count(name)) unexpected.insert(name);
    for (const auto& name : kExpectedExports)
        if (!exported.count(name)) missing.insert(name);
    EXPECT_TRUE(unexpected.empty()) << "exported but private: " << ::testing::PrintToString(unexpected);
    EXPECT_TRUE(missing.empty()) << "public but not exported: " << ::testing::PrintToString(missing);
}

TEST(EventExports, SystemClockFunctionsAreNeverReplaced) {
    const std::set<std::string> exported = defined_dynamic_symbols(HALV_EVENT_LIBRARY_PATH);
    for (const char* name : {"clock_gettime", "clock_settime", "clock_osx_gettime", "mach_absolute_timespec"})
        EXPECT_EQ(0u, exported.count(name)) << name;
}

}  // namespace
