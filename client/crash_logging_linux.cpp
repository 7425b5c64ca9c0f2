#include "client/crash_logging.h"

// A crashing process leaves its core to the system's own handling here.
void init_crash_logging() {}
