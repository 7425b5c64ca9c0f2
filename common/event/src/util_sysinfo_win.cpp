// System information on Windows: version, processors and memory.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "halv_event.h"
#include "halv_util.h"
#include "windows_version.h"

using halv_event_internal::windows_version_description;
using halv_event_internal::WindowsVersionFacts;

namespace {

constexpr size_t kSysinfoSize = 1024;
constexpr DWORDLONG kBytesPerMegabyte = 1048576;

using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOEXW*);

// The real version: the compatibility layer may report an older one.
bool read_version(OSVERSIONINFOEXW* info) {
    memset(info, 0, sizeof *info);
    // The size field tells the system which form of the structure it is filling, so it must be set
    // after the clearing and before the call.
    info->dwOSVersionInfoSize = sizeof *info;
    // ntdll.dll is already loaded in a Windows process. This lookup adds no reference, so there is
    // nothing to release.
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    auto get_version = ntdll != nullptr ? reinterpret_cast<RtlGetVersionFunction>(
                                              reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                                        : nullptr;
    // RtlGetVersion returns a status code in which 0 is success, the reverse of the BOOL functions
    // used elsewhere here.
    return get_version != nullptr && get_version(info) == 0;
}

std::string narrow(const WCHAR* wide) {
    // Starts empty, so text is a valid string before the conversion. The length of -1 below makes
    // the terminator part of what is converted.
    char text[256] = "";
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, sizeof text, nullptr, nullptr);
    return text;
}

// Gathers everything that the naming rules need, so windows_version_description makes no system
// calls of its own.
WindowsVersionFacts facts_of(const OSVERSIONINFOEXW& info) {
    WindowsVersionFacts facts{};
    facts.major = info.dwMajorVersion;
    facts.minor = info.dwMinorVersion;
    facts.build = info.dwBuildNumber;
    facts.workstation = info.wProductType == VER_NT_WORKSTATION;
    facts.server_r2 = GetSystemMetrics(SM_SERVERR2) != 0;
    facts.media_center = GetSystemMetrics(SM_MEDIACENTER) != 0;
    facts.starter = GetSystemMetrics(SM_STARTER) != 0;
    facts.tablet_pc = GetSystemMetrics(SM_TABLETPC) != 0;
    DWORD product = 0;
    // When this fails, product_known stays false and the description leaves out the edition
    // instead of looking up a meaningless 0.
    facts.product_known = GetProductInfo(info.dwMajorVersion, info.dwMinorVersion, info.wServicePackMajor,
                                         info.wServicePackMinor, &product) != FALSE;
    facts.product = product;
    facts.service_pack = narrow(info.szCSDVersion);
    return facts;
}

// Adding half a megabyte before the integer division rounds to the nearest: 1572864 bytes, which
// is 1.5 MB, give 2.
uint32_t megabytes(DWORDLONG bytes) { return static_cast<uint32_t>((bytes + kBytesPerMegabyte / 2) / kBytesPerMegabyte); }

}  // namespace

extern "C" {

// The result has three meanings. With a null out it is the buffer size needed, including the
// terminator; otherwise it is 0 for a text above 255 characters and 1 in the remaining cases, even
// when a buffer that is too small was given an empty string.
int halv_util_get_operating_system_desc(char* out, size_t size) {
    OSVERSIONINFOEXW info;
    char text[512];
    if (read_version(&info))
        snprintf(text, sizeof text, "%s", windows_version_description(facts_of(info)).c_str());
    else
        snprintf(text, sizeof text, "%s", "Unknown version of Windows");
    if (out == nullptr) return static_cast<int>(strlen(text) + 1);
    // Returns without touching out, which is why halv_util_sysinfo starts its description as an
    // empty string.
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
    // GlobalMemoryStatusEx fails unless dwLength holds the structure's size. On failure the result
    // is 0 megabytes.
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
    // One snapshot supplies all four memory figures, so they belong to the same moment. It starts
    // zeroed, so a failed call prints zeros instead of leftover stack contents.
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    GlobalMemoryStatusEx(&status);
    char text[kSysinfoSize];
    // Physical memory is rounded to the nearest megabyte through megabytes, while virtual memory
    // is divided directly and so rounded down.
    snprintf(text, sizeof text,
             "%s\n%d processors detected\n%uMB/%uMB of physical memory available\n%lluMB/%lluMB of virtual memory "
             "available\n",
             description, halv_util_number_processors(), megabytes(status.ullAvailPhys),
             megabytes(status.ullTotalPhys), static_cast<unsigned long long>(status.ullAvailVirtual / kBytesPerMegabyte),
             static_cast<unsigned long long>(status.ullTotalVirtual / kBytesPerMegabyte));
    // Cuts the block to the caller's size and terminates it.
    snprintf(out, size, "%s", text);
    return HALV_OK;
}

}  // extern "C"
