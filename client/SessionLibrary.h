#pragma once

#include "vorix_client.h"
#include "client/SessionLibraryProblem.h"

#include <string>

// The session library (libvorix_client.so) comes from the maker of the
// remote desktops and is installed by the site, never by the client's
// package. The program does not link it: it loads it at start-up, so that a
// machine without it gets a message in the window and the log instead of the
// loader's refusal on a terminal nobody sees. Its calls reach it through the
// table filled here; the program's own definitions of the Vorix_* calls
// (SessionLibraryCalls.cpp) forward to it, so the rest of the client calls
// them by name as if the library were linked. Tests link the library itself.

// Every call of the library the client makes.
#define HALV_SESSION_LIBRARY_CALLS(X)                                                                               \
    X(Vorix_Connection_GetVersion)                                                                                  \
    X(Vorix_Keyboard_GetVersion)                                                                                    \
    X(Vorix_Display_GetVersion)                                                                                     \
    X(Vorix_Cursor_GetVersion)                                                                                      \
    X(Vorix_Mouse_GetVersion)                                                                                       \
    X(Vorix_Initialize)                                                                                             \
    X(Vorix_Exit)                                                                                                   \
    X(Vorix_Register_KMP_Active_Callback)                                                                           \
    X(Vorix_Register_Connection_CallbackV2)                                                                         \
    X(Vorix_Register_Connection_Callback)                                                                           \
    X(Vorix_Register_Keyboard_State_Callback)                                                                       \
    X(Vorix_Register_Topology_Change_Callback)                                                                      \
    X(Vorix_Register_Cursor_Callback)                                                                               \
    X(Vorix_Performance_RegisterCallback)                                                                           \
    X(Vorix_USB_SetEnable)                                                                                          \
    X(Vorix_Connect)                                                                                                \
    X(Vorix_Disconnect)                                                                                             \
    X(Vorix_CancelReconnection)                                                                                     \
    X(Vorix_Display_SetDisplayBufferV2)                                                                             \
    X(Vorix_Display_ClearDisplayBuffer)                                                                             \
    X(Vorix_Display_RequestTopology)                                                                                \
    X(Vorix_Display_SetTopology)                                                                                    \
    X(Vorix_Display_SetDisplayBufferInfo)                                                                           \
    X(Vorix_Display_SupportsDirectRender)                                                                           \
    X(Vorix_Display_UseDirectRender)                                                                                \
    X(Vorix_Cursor_EnableOverlay)                                                                                   \
    X(Vorix_Keyboard_SendKey)                                                                                       \
    X(Vorix_Mouse_Send_Absolute)                                                                                    \
    X(Vorix_Mouse_Send_Relative)                                                                                    \
    X(Vorix_Performance_getStatus)                                                                                  \
    X(Vorix_set_log_level)                                                                                          \
    X(Vorix_get_encoder_type)                                                                                       \
    X(Vorix_SessionStatsGet_uint32)                                                                                 \
    X(Vorix_internal_error)

struct SessionLibraryCalls
{
#define HALV_SESSION_LIBRARY_SLOT(name) decltype(&::name) name = nullptr;
    HALV_SESSION_LIBRARY_CALLS(HALV_SESSION_LIBRARY_SLOT)
#undef HALV_SESSION_LIBRARY_SLOT
};

// The name the loader looks the library up by: the folders of
// LD_LIBRARY_PATH, the loader's cache (ldconfig) and the system's library
// folders, as it did when the program linked the library.
extern const char* const kSessionLibraryFile;

// Loads the library (or a file that a path names) with every symbol bound
// now and fills the table, once per process. False, with what went wrong in
// problem, when it cannot be loaded or lacks a call (then named); the table
// stays empty.
bool open_session_library(const std::string& file, SessionLibraryProblem& problem);

// The table; null until open_session_library succeeded.
const SessionLibraryCalls* session_library_calls();
