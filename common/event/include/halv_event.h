/* The event log library: initialisation, filtering, log lines, user
 * messages, log files and the system-log wrapper.
 *
 * Every operation returns 0 or a negative result code (halv_types.h). Any
 * thread may log. The date-time and forwarding callbacks run under the log
 * lock: a line logged from inside the date-time callback (or an assertion
 * there) is written at once without waiting for the lock; a line logged from
 * inside the forwarding callback is dropped with -503 instead of recursing.
 * The message-available callback runs after the lock is released; a line it
 * logs is written but not announced again. */
#ifndef HALV_EVENT_H
#define HALV_EVENT_H

#include <stdarg.h>
#include <stdio.h>

#include "halv_types.h"

HALV_EXTERN_C_BEGIN

#define HALV_EVENT_CAT_COUNT 140u
#define HALV_EVENT_MAX_LEVEL 6u
#define HALV_EVENT_MAX_FILTER_MODE 4u
#define HALV_EVENT_MAX_LANGUAGE 10u
#define HALV_EVENT_TEXT_LEN 255
#define HALV_EVENT_LINE_MAX 511

/* Categories used inside this system. */
#define HALV_EVENT_CAT_ALL 0u
#define HALV_EVENT_CAT_RTOS 1u
#define HALV_EVENT_CAT_ASSERT 5u
#define HALV_EVENT_CAT_COMMON 99u
#define HALV_EVENT_CAT_CLIENT 109u
#define HALV_EVENT_CAT_BROKER 136u

/* The open log file: a stdio stream here; a system file handle where the
 * system's files are not streams. */
#ifdef _WIN32
typedef void* HALV_LOG_FILE;
#else
typedef FILE* HALV_LOG_FILE;
#endif

/* Initialisation record of halv_event_init. */
typedef struct sHALV_EVENT_INIT_PARAMS {
    uint8_t enabled;        /* lines are written only when non-zero */
    uint8_t console;        /* also print each line on standard output */
    uint8_t syslog;         /* also send each line to the system log */
    uint8_t reserved_flag;  /* stored, no effect */
    uint32_t filter_mode;   /* taken only by the first initialisation */
    char log_folder[HALV_EVENT_TEXT_LEN];  /* requested folder, may be empty */
    char app_name[HALV_EVENT_TEXT_LEN];    /* names the log file */
    uint8_t short_file_name;               /* Windows: name without process, date and counter */
    HALV_LOG_FILE log_file;                /* out: the opened log; null on Windows, whose rotor keeps it */
    uint32_t reserved_a;                   /* stored, no effect */
    uint32_t reserved_b;                   /* stored, no effect */
    uint32_t keep_days;   /* older log files are deleted; 0 becomes 7 */
    uint8_t reinit;       /* allow a later call to re-initialise */
    uint8_t log_sysinfo;  /* write the system-information block */
    uint8_t log_folder_paths;               /* write the folder lines */
    char trace_tag[HALV_EVENT_TEXT_LEN];    /* part of the log file name */
} sHALV_EVENT_INIT_PARAMS;

/* Receives (finished message, 0, 0, category, level, result code) in place
 * of every output; its result is returned to the logging caller. */
typedef int (*HALV_EVENT_FORWARD_CBACK)(const char* message, int reserved_a, int reserved_b,
                                        uint32_t category, uint32_t level, int32_t result_code);
/* Fills the time stamp of a line; a non-zero result selects the uptime form. */
typedef int (*HALV_EVENT_DATE_TIME_CBACK)(void* arg, sHALV_TIME_DATE* now);
/* Called after each stored line, outside the log lock. */
typedef void (*HALV_EVENT_MSG_AVAIL_CBACK)(void* arg);

/* Exported data. */
HALV_EVENT_API extern const char* const g_halv_event_cat_string[HALV_EVENT_CAT_COUNT + 1];
HALV_EVENT_API extern const char* const g_path_sep;
HALV_EVENT_API extern HALV_EVENT_FORWARD_CBACK g_log_callback;
HALV_EVENT_API extern int g_identify_user_in_logfile_name;
HALV_EVENT_API extern int g_username_in_logfile_name;

/* Initialisation and control. */
HALV_EVENT_API int halv_event_init_defaults(const char* app_name, const char* log_folder,
                                            uint8_t log_sysinfo, uint8_t log_folder_paths,
                                            uint8_t console);
HALV_EVENT_API int halv_event_init_defaults_with_trace_tag(const char* app_name, const char* log_folder,
                                                           const char* trace_tag, uint8_t log_sysinfo,
                                                           uint8_t log_folder_paths, uint8_t console,
                                                           uint8_t reinit);
HALV_EVENT_API int halv_event_init_defaults_ext(const char* app_name, const char* log_folder,
                                                const char* trace_tag, uint8_t log_sysinfo,
                                                uint8_t log_folder_paths, uint8_t console,
                                                uint8_t syslog, uint8_t reserved_flag,
                                                uint32_t keep_days, uint8_t reinit);
HALV_EVENT_API int halv_event_init(sHALV_EVENT_INIT_PARAMS* params);
HALV_EVENT_API int halv_event_is_inited(void);
HALV_EVENT_API int halv_event_close(void);
HALV_EVENT_API int halv_event_set_log_level(uint32_t category, uint32_t level);
HALV_EVENT_API int halv_event_set_filter_mode(uint32_t mode);
HALV_EVENT_API int halv_event_set_language(uint32_t language);
HALV_EVENT_API int halv_event_set_forwarding_callback(HALV_EVENT_FORWARD_CBACK callback);
HALV_EVENT_API int halv_event_register_date_time_cback(HALV_EVENT_DATE_TIME_CBACK callback, void* arg);
HALV_EVENT_API int halv_event_register_msg_avail_cback(HALV_EVENT_MSG_AVAIL_CBACK callback, void* arg);
HALV_EVENT_API const char* halv_event_version_info(void);
HALV_EVENT_API int halv_event_timestamped_log(void);
HALV_EVENT_API HALV_NORETURN void halv_assert(int assertion_code, const char* function_name, int line_number);

/* Logging. */
HALV_EVENT_API int mHALV_EVENT_LOG_MESSAGE(uint32_t category, uint32_t level, int32_t result_code,
                                           const char* format, ...) HALV_PRINTF_FORMAT(4, 5);
HALV_EVENT_API int halv_event_log_message_valist(uint32_t category, uint32_t level, int32_t result_code,
                                                 const char* format, va_list args) HALV_PRINTF_FORMAT(4, 0);

/* User messages: per category and language tables of format strings. The
 * library keeps the caller's pointers; they must outlive their use. */
HALV_EVENT_API int mHALV_EVENT_USER_MESSAGE(uint32_t category, uint32_t level, int32_t result_code,
                                            uint32_t message_index, ...);
HALV_EVENT_API int halv_event_user_message_valist(uint32_t category, uint32_t level, int32_t result_code,
                                                  uint32_t message_index, va_list args);
HALV_EVENT_API int halv_event_register_user_msg_lut(uint32_t category, uint32_t language,
                                                    const char* const* format_strings, uint32_t count);
HALV_EVENT_API const char* halv_event_get_user_msg_format_string(uint32_t category, uint32_t message_index);

/* Log files. */
HALV_EVENT_API int halv_event_set_log_file_with_trace_tag(const char* log_folder, const char* app_name,
                                                          const char* trace_tag, uint8_t short_file_name,
                                                          HALV_LOG_FILE* log_file);
HALV_EVENT_API int halv_event_set_log_file(const char* log_folder, const char* app_name,
                                           uint8_t short_file_name, HALV_LOG_FILE* log_file);
HALV_EVENT_API const char* halv_event_get_log_file_path(void);
HALV_EVENT_API const char* halv_event_get_log_file_directory(void);
HALV_EVENT_API int halv_event_log_get_fd(void);

HALV_EVENT_API int halv_util_get_log_folder_path(char* out, size_t size, const char* requested_folder);
HALV_EVENT_API int halv_util_make_log_wildcard(char* out, size_t size, const char* log_folder,
                                               const char* app_name);
HALV_EVENT_API int halv_util_open_log_file(char* path_out, size_t size, const char* log_folder,
                                           const char* app_name, const char* trace_tag,
                                           uint8_t short_file_name, HALV_LOG_FILE* log_file);
HALV_EVENT_API int halv_util_clean_files(const char* pattern, uint32_t keep_days);

/* System-log wrapper (syslog(3)) with its own lock. */
HALV_EVENT_API int halv_syslog_init(void);
HALV_EVENT_API int halv_syslog_destroy(void);
HALV_EVENT_API int halv_openlog(const char* identity, int options, int facility);
HALV_EVENT_API int halv_syslog(int priority, const char* format, ...) HALV_PRINTF_FORMAT(2, 3);
HALV_EVENT_API int halv_closelog(void);

HALV_EXTERN_C_END

#endif /* HALV_EVENT_H */
