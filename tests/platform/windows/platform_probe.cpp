// A program the Windows platform tests start as a child: "crash" installs the
// crash-dump filter and writes through a null pointer; "timezone" prints the
// Windows time-zone name as the platform layer reads it.
#include <cstdio>
#include <cstring>

#include "broker_client_tools/windows_time_zone.h"
#include "platform/windows/crash_dump.h"

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "crash") == 0) {
        init_crash_logging();
        volatile int* nowhere = nullptr;
        *nowhere = 1;
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "timezone") == 0) {
        std::fputs(get_timezone_windows().c_str(), stdout);
        return 0;
    }
    std::fprintf(stderr, "usage: %s crash|timezone\n", argv[0]);
    return 2;
}
