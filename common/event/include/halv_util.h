/* Utilities of the event log library: bounded strings, command arguments,
 * folders and paths, processes, system information and build identity. */
#ifndef HALV_UTIL_H
#define HALV_UTIL_H

#include <wchar.h>

#include "halv_types.h"

/* C linkage keeps these names unmangled, so C and C++ callers link to the same functions; it also
   means none of them can be overloaded. */
HALV_EXTERN_C_BEGIN

/* Result codes of the bounded string functions. */
#define HALV_STR_OK 0
#define HALV_STR_EINVAL 22
#define HALV_STR_ERANGE 34

#define HALV_UTIL_PATH_MAX 260

/* Folder types of halv_util_get_path. */
#define HALV_FOLDER_TEMP 0
#define HALV_FOLDER_ROAMING_APP_DATA 1
#define HALV_FOLDER_LOCAL_APP_DATA 2
#define HALV_FOLDER_PROGRAM_DATA 3
#define HALV_FOLDER_LOG 4

#define HALV_UTIL_SPAWN_MAX_ARGS 254
#define HALV_BUILD_ID_MIN_BUFFER 256

/* Bounded strings. */
HALV_EVENT_API int strcpy_s(char* destination, size_t size, const char* source);
/* The size is that of the whole destination, not the room left: with "abc" in an 8-byte buffer
   pass 8, and up to 4 more characters fit before the terminator. */
HALV_EVENT_API int strcat_s(char* destination, size_t size, const char* source);
/* Takes no size, so the text must be null-terminated and writable. */
HALV_EVENT_API char* strlwr_s(char* text);
HALV_EVENT_API wchar_t* strwiden_s(wchar_t* destination, size_t size, const char* source);
HALV_EVENT_API char* strnarrow_s(char* destination, size_t size, const wchar_t* source);

/* Command arguments, folders and paths. */
HALV_EVENT_API char* halv_util_get_command_arg(int argc, char** argv, const char* prefix);
/* Edits the path in place, so size must be the buffer's capacity, not the text's length: an added
   separator needs room. */
HALV_EVENT_API int halv_util_ensure_trailing_sep(char* path, size_t size);
HALV_EVENT_API int halv_util_create_path(const char* path);
HALV_EVENT_API int halv_util_get_path(char* out, size_t size, int folder_type);
/* Takes the same HALV_FOLDER_ values as halv_util_get_path(). */
HALV_EVENT_API int halv_util_make_path(char* out, size_t size, int folder_type, const char* file_name);
HALV_EVENT_API int halv_util_file_exists(const char* path);
HALV_EVENT_API void halv_util_dump_preset_paths(void);
HALV_EVENT_API int halv_util_is_vista_or_newer(void);
HALV_EVENT_API int halv_util_is_win7_or_newer(void);
HALV_EVENT_API int halv_util_get_registry_key_exists(const char* key);
/* There is no separate status: a caller cannot tell a stored value equal to default_value from the
   default itself. */
HALV_EVENT_API uint32_t halv_util_get_registry_dword(const char* key, uint32_t default_value);

/* Processes. */
HALV_EVENT_API long halv_util_process_id(void);
HALV_EVENT_API int halv_util_kill_proc_id(long process_id);
HALV_EVENT_API int halv_util_kill_all_procs(void);
HALV_EVENT_API int halv_util_is_process_running(long process_id);
HALV_EVENT_API int halv_util_get_process_exe_name(long process_id, char* out, size_t size);
/* The system reuses process ids, so an id kept from earlier may belong to another program by now;
   the executable name is the second thing to match. */
HALV_EVENT_API int halv_util_confirm_process_id(long process_id, const char* exe_name);
HALV_EVENT_API void halv_closefrom(int lowest_fd);
/* No count is passed with args, so the array itself has to mark its end. */
HALV_EVENT_API int halv_spawn_linux_process(const char* program_path, char* const* args, long* child_id);
HALV_EVENT_API int halv_util_service_start(const char* program_path, const char* unused, char* const* args);
HALV_EVENT_API int halv_util_service_stop(void);
HALV_EVENT_API int halv_util_service_get_status(void);

/* System information and build identity. */
HALV_EVENT_API int halv_util_get_operating_system_desc(char* out, size_t size);
HALV_EVENT_API int halv_util_number_processors(void);
HALV_EVENT_API uint32_t halv_util_get_physical_memory(void);
HALV_EVENT_API uint32_t halv_util_get_installed_physical_memory(void);
HALV_EVENT_API int halv_util_sysinfo(char* out, size_t size);
HALV_EVENT_API int halv_util_log_sysinfo(void);
/* No size is passed, so the function cannot check the buffer: the caller must provide at least
   HALV_BUILD_ID_MIN_BUFFER bytes. */
HALV_EVENT_API int halv_get_build_id(char* out);
HALV_EVENT_API int halv_util_get_software_version(char* out);
HALV_EVENT_API int halv_util_log_software_version(void);
/* The year has a 16-bit output because a full year such as 2014 does not fit in the 8 bits that
   serve for month and day. */
HALV_EVENT_API int halv_parse_build_date(const char* date, uint8_t* month, uint8_t* day, uint16_t* year);

/* Context hooks of the line store. */
HALV_EVENT_API int halv_util_thread_context(void);
HALV_EVENT_API void halv_util_output_system_log(void);
HALV_EVENT_API void halv_util_set_context(void);

/* Closes the linkage block; in a C build both macros expand to nothing. */
HALV_EXTERN_C_END

#endif /* HALV_UTIL_H */
