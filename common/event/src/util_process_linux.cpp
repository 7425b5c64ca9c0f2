// Process utilities over the /proc file system.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "halv_event.h"
#include "halv_util.h"

namespace {

constexpr size_t kMaxExeNameLength = 255;
constexpr int kFailedChildStatus = 2;

const char* base_name(const char* path) {
    const char* last = strrchr(path, '/');
    return last != nullptr ? last + 1 : path;
}

// Reads /proc/<id>/exe; false when it cannot be read.
bool read_exe_link(long process_id, char* out, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/%ld/exe", process_id);
    // readlink neither terminates the text nor reports a cut. Passing size - 1 keeps one byte free
    // for the terminator written below, and a longer target arrives shortened.
    const ssize_t length = readlink(link, out, size - 1);
    if (length < 0) return false;
    out[length] = '\0';
    return true;
}

// Closes every descriptor from `lowest` up, without allocating: safe in a
// freshly forked child of a threaded process.
void close_descriptors_from(int lowest) {
#ifdef SYS_close_range
    // One call covers the whole range up to the highest possible number. A nonzero result, such as
    // from a kernel without this call, falls through to the loop.
    if (syscall(SYS_close_range, static_cast<unsigned>(lowest), ~0u, 0u) == 0) return;
#endif
    // sysconf gives -1 when there is no fixed limit, and 1024 then bounds the loop. Numbers that
    // are not open make close fail harmlessly, so its result is ignored.
    const long limit = sysconf(_SC_OPEN_MAX);
    for (long fd = lowest; fd < (limit > 0 ? limit : 1024); ++fd) close(static_cast<int>(fd));
}

// Runs in the forked child once execvp has returned, which it does only on failure. errno is saved
// first because the calls that follow may overwrite it.
[[noreturn]] void report_exec_failure(const char* program_name) {
    const int error = errno;
    const char* path_value = getenv("PATH");
    char message[1024];
    const int length = snprintf(message, sizeof message, "%s: %s exec failed: %s (path '%s')\n",
                                "halv_spawn_linux_process", program_name, strerrordesc_np(error),
                                path_value != nullptr ? path_value : "");
    if (length > 0) {
        // snprintf returns the length the full text would need, not what it stored. For a
        // 1500-byte message only the 1023 bytes in the buffer are written, without the terminator.
        const size_t to_write = static_cast<size_t>(length) < sizeof message ? static_cast<size_t>(length)
                                                                             : sizeof message - 1;
        ssize_t ignored = write(STDERR_FILENO, message, to_write);
        (void)ignored;
    }
    // _exit skips the exit handlers and the stdio flush, which would otherwise run in the child on
    // state copied from the parent.
    _exit(kFailedChildStatus);
}

}  // namespace

extern "C" {

long halv_util_process_id(void) { return static_cast<long>(getpid()); }

// A pid of 0 or less would signal a whole process group or every process.
int halv_util_kill_proc_id(long process_id) {
    // The upper bound matters because pid_t is narrower than a 64-bit long: 4294967297 would
    // shrink to 1 and address a different process.
    if (process_id <= 0 || process_id > INT_MAX) return HALV_ERR_INVALID_PARAM;
    // The result is that of kill itself, 0 or -1 with errno set, not one of the HALV codes used
    // for the range check.
    return kill(static_cast<pid_t>(process_id), SIGKILL);
}

int halv_util_kill_all_procs(void) { return HALV_OK; }

int halv_util_is_process_running(long process_id) {
    char link[64];
    snprintf(link, sizeof link, "/proc/%ld/exe", process_id);
    // lstat examines the link itself and does not follow it, so a process still counts as running
    // when its executable file has since been removed.
    struct stat status {};
    return lstat(link, &status) == 0 ? 1 : 0;
}

int halv_util_get_process_exe_name(long process_id, char* out, size_t size) {
    if (out == nullptr || size == 0) return HALV_ERR_FAILURE;
    char target[PATH_MAX];
    if (!read_exe_link(process_id, target, sizeof target)) return HALV_ERR_FAILURE;
    const char* name = base_name(target);
    // A name that does not fit is refused, not shortened, since a cut name could match the wrong
    // program. A 255-character name needs a size of 256.
    if (strlen(name) >= size) return HALV_ERR_FAILURE;
    memcpy(out, name, strlen(name) + 1);
    return HALV_OK;
}

// Checks that the process number still belongs to the expected program, as numbers are reused. The
// comparison is exact and uses the base name, so an exe_name containing a directory does not
// match.
int halv_util_confirm_process_id(long process_id, const char* exe_name) {
    if (exe_name == nullptr) return HALV_ERR_INVALID_PARAM;
    char name[kMaxExeNameLength + 1];
    if (halv_util_get_process_exe_name(process_id, name, sizeof name) != HALV_OK) return HALV_ERR_FAILURE;
    return strcmp(name, exe_name) == 0 ? HALV_OK : HALV_ERR_FAILURE;
}

void halv_closefrom(int lowest_fd) {
    DIR* listing = opendir("/proc/self/fd");
    if (listing == nullptr) return;
    // The listing has a descriptor of its own, which appears among the entries. It must stay open
    // for further passes, and closedir releases it at the end.
    const int listing_fd = dirfd(listing);
    int to_close[256];
    // Collect first, then close: closing while reading the listing would
    // change what is being listed.
    for (;;) {
        size_t count = 0;
        rewinddir(listing);
        while (const struct dirent* entry = readdir(listing)) {
            char* end = nullptr;
            const long fd = strtol(entry->d_name, &end, 10);
            // Skips names that are not entirely a number, such as "." and "..".
            if (end == entry->d_name || *end != '\0') continue;
            if (fd < lowest_fd || fd == listing_fd || fd > INT_MAX) continue;
            if (count < sizeof to_close / sizeof to_close[0]) to_close[count++] = static_cast<int>(fd);
        }
        for (size_t i = 0; i < count; ++i) close(to_close[i]);
        // A full array may mean that more descriptors are waiting, so the listing is read again
        // from the start. With 600 to close, the passes take 256, 256 and 88, and the last one
        // ends the loop.
        if (count < sizeof to_close / sizeof to_close[0]) break;
    }
    closedir(listing);
}

// Builds the argument array before the fork, so the child has only to close descriptors and exec.
// HALV_OK means that the fork worked; a failed exec shows up later, as the child's exit status and
// a line on its standard error.
int halv_spawn_linux_process(const char* program_path, char* const* args, long* child_id) {
    if (program_path == nullptr) return HALV_ERR_INVALID_PARAM;
    // The two extra places hold the program's base name in front and the terminating null behind.
    char* argv[HALV_UTIL_SPAWN_MAX_ARGS + 2];
    argv[0] = const_cast<char*>(base_name(program_path));
    size_t count = 0;
    if (args != nullptr) {
        while (args[count] != nullptr) {
            // Tested only once another argument has been seen, so exactly HALV_UTIL_SPAWN_MAX_ARGS
            // arguments are accepted and one more is refused before anything is started.
            if (count == HALV_UTIL_SPAWN_MAX_ARGS) return HALV_ERR_INVALID_PARAM;
            argv[count + 1] = args[count];
            ++count;
        }
    }
    argv[count + 1] = nullptr;

    const pid_t child = fork();
    if (child < 0) return HALV_ERR_FAILURE;
    if (child == 0) {
        // Descriptors 0 to 2 stay open, so the new program shares the parent's standard streams,
        // and report_exec_failure can still write its message.
        close_descriptors_from(3);
        // execvp searches PATH when program_path has no slash, which is why the failure message
        // includes PATH.
        execvp(program_path, argv);
        report_exec_failure(argv[0]);
    }
    if (child_id != nullptr) *child_id = static_cast<long>(child);
    return HALV_OK;
}

int halv_util_service_start(const char* program_path, const char* unused, char* const* args) {
    (void)unused;
    // The null child_id means the caller does not learn the new process number.
    return halv_spawn_linux_process(program_path, args, nullptr);
}

int halv_util_service_stop(void) { return HALV_OK; }

int halv_util_service_get_status(void) { return HALV_OK; }

}  // extern "C"
