#pragma once

// Release tag of the in-session part of the build.
extern "C" const char* Vorix_In_Session_SDK_getVersion();
