// The seam through which tests stand in for the file write of the Windows
// writer, for example to keep writes pending as a slow disk would.
#ifndef HALV_EVENT_LOG_WRITER_WIN_H
#define HALV_EVENT_LOG_WRITER_WIN_H

#include <windows.h>

namespace halv_event_internal {

// Called as WriteFile with an overlapped record would be; null restores it.
using RingWriteCall = BOOL (*)(HANDLE file, const void* data, DWORD length, OVERLAPPED* record);
void set_ring_write_call(RingWriteCall call);

}  // namespace halv_event_internal

#endif
