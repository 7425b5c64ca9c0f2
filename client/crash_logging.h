#pragma once

// Crash logging set up first thing at start-up.
void init_crash_logging();
