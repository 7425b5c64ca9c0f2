// The shared library exports exactly its public names, and never the
// system's own clock functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// Asks nm for the library's dynamic symbols and collects their names as printed, without
// demangling. The path goes to the shell in single quotes, so it must not contain one itself. If
// the command cannot be started the result is an empty set and no failure is recorded, so a caller
// that needs a real listing has to check for that.
std::set<std::string> defined_dynamic_symbols(const std::string& library) {
    const std::string command = "nm -D --defined-only '" + library + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::set<std::string> names;
    if (pipe == nullptr) return names;
    char line[1024];
    while (fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        // A defined symbol comes as address, type and name: "0000000000001a40 T halv_assert"
        // yields type T and the name halv_assert. A line with fewer than three fields is passed
        // over.
        if (!(fields >> address >> type >> name)) continue;
        // Kept in, the library's version nodes would be reported as private names that leaked out.
        if (type == "A") continue;  // version nodes, not symbols
        names.insert(name);
    }
    // Closing the pipe waits for nm and gives its status, so a missing tool or an unreadable
    // library fails the test with the command shown. This has to be an EXPECT, since GoogleTest's
    // ASSERT macros return without a value and cannot be used in a function that returns one.
    EXPECT_EQ(0, pclose(pipe)) << command;
    return names;
}

// Has to change together with the library's public interface: a new public function missing here
// is reported as private, and a removed one as not exported. Functions appear under their plain
// names, so they need C linkage; one exported with C++ linkage would show up mangled and match
// nothing here. The order and grouping are for the reader only, as the set sorts its names and
// drops repeats.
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
    // session tags, base64 and identifiers
    "halv_util_generate_random_numbers", "halv_util_convert_to_base64", "halv_util_convert_from_base64",
    "halv_util_generate_version_1_scrambling_tag", "halv_util_generate_pseudo_version_2_tag",
    "halv_util_parse_version_1_tag", "halv_util_overlay_mireth_session_tag", "halv_util_parse_mireth_session_tag",
    "halv_util_generate_guid", "session_id_from_bytes", "session_id_to_bytes",
    // operating-system layer and the utility mutex wrappers
    "halv_rtos_init", "halv_rtos_initialized", "halv_rtos_opened", "halv_rtos_open", "halv_rtos_thread_create",
    "halv_rtos_thread_sleep", "halv_rtos_thread_relinquish", "halv_rtos_thread_terminate", "halv_rtos_thread_delete",
    "halv_rtos_thread_get_id", "halv_rtos_thread_get_priority", "halv_rtos_thread_set_priority",
    "halv_rtos_thread_suspend", "halv_rtos_thread_resume", "halv_rtos_thread_context", "halv_rtos_set_thread_name",
    "halv_rtos_mutex_create", "halv_rtos_recursive_mutex_create", "halv_rtos_mutex_recursive_create",
    "halv_rtos_mutex_get", "halv_rtos_mutex_put", "halv_rtos_mutex_delete", "halv_rtos_sem_create",
    "halv_rtos_sem_get", "halv_rtos_sem_put", "halv_rtos_sem_delete", "halv_rtos_event_create", "halv_rtos_event_get",
    "halv_rtos_event_set", "halv_rtos_event_delete", "halv_rtos_mem_alloc", "halv_rtos_mem_calloc",
    "halv_rtos_mem_realloc", "halv_rtos_mem_free", "halv_rtos_mem_set", "halv_rtos_mem_cpy", "halv_rtos_mem_cmp",
    "halv_rtos_mem_heap_remaining", "halv_rtos_int_context", "halv_rtos_int_disable", "halv_rtos_int_enable",
    "halv_rtos_preempt_disable", "halv_rtos_preempt_enable", "halv_rtos_get_os_version", "halv_rtos_queue_create",
    "halv_rtos_queue_put", "halv_rtos_queue_front_put", "halv_rtos_queue_get", "halv_rtos_queue_flush",
    "halv_rtos_queue_num_msgs", "halv_rtos_queue_delete", "halv_rtos_block_pool_create", "halv_rtos_block_pool_get",
    "halv_rtos_block_pool_put", "halv_rtos_block_pool_num_left", "halv_rtos_block_pool_delete",
    "halv_rtos_membp_create", "halv_rtos_membp_alloc", "halv_rtos_membp_free", "halv_rtos_byte_pool_create",
    "halv_rtos_byte_pool_delete", "halv_rtos_byte_pool_get", "halv_rtos_byte_pool_put",
    "halv_rtos_byte_pool_num_left", "halv_rtos_timer_create", "halv_rtos_timer_activate",
    "halv_rtos_timer_activate_new_time", "halv_rtos_timer_deactivate", "halv_rtos_timer_change",
    "halv_rtos_timer_force_expiry", "halv_rtos_timer_get_info", "halv_rtos_timer_is_beyond_expiry",
    "halv_rtos_timer_delete", "halv_util_mutex_init", "halv_util_mutex_create", "halv_util_mutex_get",
    "halv_util_mutex_put", "halv_util_mutex_delete",
    // result codes
    "halv_strerror",
    // data
    "g_halv_event_cat_string", "g_path_sep", "g_log_callback", "g_identify_user_in_logfile_name",
    "g_username_in_logfile_name",
};

TEST(EventExports, TheLibraryExportsExactlyItsPublicNames) {
    const std::set<std::string> exported = defined_dynamic_symbols(HALV_EVENT_LIBRARY_PATH);
    // Stops here when nothing was listed; otherwise every public name would be reported as missing
    // and hide the real cause.
    ASSERT_FALSE(exported.empty());
    // Both differences are gathered in full before anything is judged, so one run shows every name
    // that is off. A renamed function appears once in each set: its new name as unexpected, its
    // old one as missing.
    std::set<std::string> unexpected, missing;
    for (const auto& name : exported)
        if (!kExpectedExports.count(name)) unexpected.insert(name);
    for (const auto& name : kExpectedExports)
        if (!exported.count(name)) missing.insert(name);
    EXPECT_TRUE(unexpected.empty()) << "exported but private: " << ::testing::PrintToString(unexpected);
    EXPECT_TRUE(missing.empty()) << "public but not exported: " << ::testing::PrintToString(missing);
}

// A library that exported clock_gettime could take the place of the system's function for the
// whole process that loads it, through the dynamic linker's symbol lookup. The exact comparison
// above would also notice, but only while the name stays off its list; this test holds even if
// somebody adds it there.
TEST(EventExports, SystemClockFunctionsAreNeverReplaced) {
    const std::set<std::string> exported = defined_dynamic_symbols(HALV_EVENT_LIBRARY_PATH);
    // The lookup compares whole names, so the public rtos_clock_gettime does not count as
    // clock_gettime.
    for (const char* name : {"clock_gettime", "clock_settime", "clock_osx_gettime", "mach_absolute_timespec"})
        EXPECT_EQ(0u, exported.count(name)) << name;
}

}  // namespace
