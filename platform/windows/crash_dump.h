// Minidumps of the Windows program when it dies of an unhandled exception,
// written into the log folder so that the crash can be examined afterwards.
#pragma once

#include <windows.h>

#include <cstddef>

// Installs crash_dump_exception_filter as the process's unhandled-exception
// filter; a later call does nothing while it is installed.
void init_crash_logging();

// Writes the dump and lets the crash go on (always 0, continue the search).
LONG WINAPI crash_dump_exception_filter(EXCEPTION_POINTERS* pointers);

// The local application-data folder + "/Halvane/VorixClient/logs/" +
// "vorix_client_YYYY_MM_DDTHH_mm_SSZ.dmp" at the current UTC time; false
// when the folder cannot be obtained or the path does not fit.
bool build_crash_dump_path(wchar_t* out, size_t size);
