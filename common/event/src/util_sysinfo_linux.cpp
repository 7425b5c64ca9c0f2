// System information for the start of the log: system description,
// processors and memory.
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "control_block.h"
#include "halv_event.h"
#include "halv_util.h"

namespace {

// Longest description handed out, in characters. halv_util_sysinfo sizes its buffer as this plus
// one, so the description always fits there.
constexpr size_t kMaxDescriptionLength = 127;
constexpr size_t kSysinfoSize = 1024;
constexpr double kBytesPerMegabyte = 1048576.0;
const char* const kFallbackFamily = "GNU/Linux";

// The distribution's name from os-release, e.g. "Debian GNU/Linux 12 (bookworm)".
void distribution_name(char* out, size_t size) {
    // The fallback goes in first, so it stands when the file, the key or its value is missing.
    halv_event_internal::copy_text(out, size, kFallbackFamily);
    FILE* file = fopen("/etc/os-release", "r");
    if (file == nullptr) return;
    char line[256];
    while (fgets(line, sizeof line, file) != nullptr) {
        if (strncmp(line, "PRETTY_NAME=", 12) != 0) continue;
        char* value = line + 12;
        value[strcspn(value, "\r\n")] = '\0';
        const size_t length = strlen(value);
        // Quotes are removed only as a pair. The length test keeps a single quote character from
        // counting as both the opening and the closing one.
        if (length >= 2 && value[0] == '"' && value[length - 1] == '"') {
            value[length - 1] = '\0';
            ++value;
        }
        if (value[0] != '\0') halv_event_internal::copy_text(out, size, value);
        break;
    }
    fclose(file);
}

uint32_t pages_to_megabytes(long pages) {
    const long page_size = sysconf(_SC_PAGESIZE);
    // sysconf reports an unavailable figure as -1, which becomes 0 megabytes.
    if (pages < 0 || page_size <= 0) return 0;
    // Doubles keep the product from overflowing a 32-bit long, and adding 0.5 rounds to the
    // nearest megabyte. With 4096-byte pages, 2000000 pages are 7812.5 MB and give 7813.
    return static_cast<uint32_t>(static_cast<double>(pages) * static_cast<double>(page_size) / kBytesPerMegabyte + 0.5);
}

}  // namespace

extern "C" {

// Returns 1 whether or not the text fitted. A buffer that is too small receives an empty string,
// not a cut one, so callers must look at the text.
int halv_util_get_operating_system_desc(char* out, size_t size) {
    if (out == nullptr || size == 0) return 1;
    char family[128];
    distribution_name(family, sizeof family);
    char description[512];
    struct utsname system {};
    if (uname(&system) == 0)
        snprintf(description, sizeof description, "%s %s (%s)", system.sysname, system.release, family);
    else
        snprintf(description, sizeof description, "%s (%s)", "Linux", family);
    // Cuts a long description at 127 characters. For a shorter one this byte lies behind the
    // terminator and changes nothing.
    description[kMaxDescriptionLength] = '\0';
    if (strlen(description) >= size)
        out[0] = '\0';
    else
        memcpy(out, description, strlen(description) + 1);
    return 1;
}

int halv_util_number_processors(void) {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    // A failed query counts as one processor, so the result is at least 1.
    return count > 0 ? static_cast<int>(count) : 1;
}

uint32_t halv_util_get_physical_memory(void) { return pages_to_megabytes(sysconf(_SC_AVPHYS_PAGES)); }

uint32_t halv_util_get_installed_physical_memory(void) { return pages_to_megabytes(sysconf(_SC_PHYS_PAGES)); }

int halv_util_sysinfo(char* out, size_t size) {
    if (out == nullptr || size == 0) return HALV_ERR_NULL_POINTER;
    char description[kMaxDescriptionLength + 1];
    halv_util_get_operating_system_desc(description, sizeof description);
    char text[kSysinfoSize];
    snprintf(text, sizeof text, "%s\n%d processors detected\n%uMB/%uMB of physical memory available\n", description,
             halv_util_number_processors(), halv_util_get_physical_memory(),
             halv_util_get_installed_physical_memory());
    // Unlike the description, the finished block is cut to fit when the caller's buffer is small.
    snprintf(out, size, "%s", text);
    return HALV_OK;
}

}  // extern "C"
