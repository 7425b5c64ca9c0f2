// System information on Windows: version, processors and memory.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "halv_event.h"
#include "halv_util.h"

namespace {

constexpr size_t kSysinfoSize = 1024;
constexpr DWORDLONG kBytesPerMegabyte = 1048576;

using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOEXW*);

// The real version: the compatibility layer may report an older one.
bool read_version(OSVERSIONINFOEXW* info) {
    memset(info, 0, sizeof *info);
    info->dwOSVersionInfoSize = sizeof *info;
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    auto get_version = ntdll != nullptr ? reinterpret_cast<RtlGetVersionFunction>(
                                              reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                                        : nullptr;
    return get_version != nullptr && get_version(info) == 0;
}

const char* version_name(const OSVERSIONINFOEXW& info) {
    const bool workstation = info.wProductType == VER_NT_WORKSTATION;
    const DWORD major = info.dwMajorVersion, minor = info.dwMinorVersion;
    if (major == 6 && minor == 2) return workstation ? "Windows 8" : "Unknown version of Windows";
    if (major == 6 && minor == 1) return workstation ? "Windows 7" : "Windows Server 2008 R2";
    if (major == 6 && minor == 0) return workstation ? "Windows Vista" : "Windows Server 2008";
    if (major == 5 && minor == 2)
        return GetSystemMetrics(SM_SERVERR2) != 0 ? "Windows Server 2003 R2" : "Windows Server 2003";
    if (major == 5 && minor == 1) {
        if (GetSystemMetrics(SM_MEDIACENTER) != 0) return "Windows XP Media Center Edition";
        if (GetSystemMetrics(SM_STARTER) != 0) return "Windows XP Starter Edition";
        if (GetSystemMetrics(SM_TABLETPC) != 0) return "Windows XP Tablet PC Edition";
        return "Windows XP";
    }
    if (major == 5 && minor == 0) return "Windows 2000";
    return "Unknown version of Windows";
}

uint32_t megabytes(DWORDLONG bytes) { return static_cast<uint32_t>((bytes + kBytesPerMegabyte / 2) / kBytesPerMegabyte); }

}  // namespace

extern "C" {

int halv_util_get_operating_system_desc(char* out, size_t size) {
    OSVERSIONINFOEXW info;
    char text[512];
    if (read_version(&info))
        snprintf(text, sizeof text, "%s (%lu.%lu build %lu)", version_name(info), info.dwMajorVersion,
                 info.dwMinorVersion, info.dwBuildNumber);
    else
        snprintf(text, sizeof text, "%s", "Unknown version of Windows");
    if (out == nullptr) return static_cast<int>(strlen(text) + 1);
    if (strlen(text) > 255) return 0;
    if (size == 0 || strlen(text) >= size)
        out[0] = '\0';
    else
        memcpy(out, text, strlen(text) + 1);
    return 1;
}

int halv_util_number_processors(void) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<int>(info.dwNumberOfProcessors);
}

uint32_t halv_util_get_physical_memory(void) {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? megabytes(status.ullAvailPhys) : 0;
}

uint32_t halv_util_get_installed_physical_memory(void) {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? megabytes(status.ullTotalPhys) : 0;
}

int halv_util_sysinfo(char* out, size_t size) {
    if (out == nullptr || size == 0) return HALV_ERR_NULL_POINTER;
    char description[256] = "";
    halv_util_get_operating_system_desc(description, sizeof description);
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    GlobalMemoryStatusEx(&status);
    char text[kSysinfoSize];
    snprintf(text, sizeof text,
             "%s\n%d processors detected\n%uMB/%uMB of physical memory available\n%lluMB/%lluMB of virtual memory "
             "available\n",
             description, halv_util_number_processors(), megabytes(status.ullAvailPhys),
             megabytes(status.ullTotalPhys), static_cast<unsigned long long>(status.ullAvailVirtual / kBytesPerMegabyte),
             static_cast<unsigned long long>(status.ullTotalVirtual / kBytesPerMegabyte));
    snprintf(out, size, "%s", text);
    return HALV_OK;
}

int halv_util_log_sysinfo(void) {
    char text[kSysinfoSize];
    halv_util_sysinfo(text, sizeof text);
    mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_COMMON, 2, 0, "**** System Info");
    char* save = nullptr;
    for (char* line = strtok_r(text, "\n", &save); line != nullptr; line = strtok_r(nullptr, "\n", &save))
        mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_COMMON, 2, 0, "%s", line);
    mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_COMMON, 2, 0, "**** ");
    return HALV_OK;
}

}  // extern "C"
