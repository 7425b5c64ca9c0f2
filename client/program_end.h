#pragma once

#include <chrono>

// How the program ends when a thread it abandoned is still at work: a card
// call that never returned (PKCS#11 has no way to interrupt one), a card's
// module being finalised, a handshake in which a card signs.
//
// The ordinary end (returning from main) runs the C library's exit
// handlers, which tear down OpenSSL, p11-kit and the card's module, and the
// program's static objects, under such a thread: it would fault, or hang in
// a module's own exit code, long after the user closed the window. So the
// program gives such work a short grace, and when some is still under way
// it ends without exit handlers (_exit), after the event log is closed and
// the standard streams are flushed: nothing of the program's own is lost,
// and nothing is torn down under the card.

// The grace lingering work gets at the end: a close or a slot query of a
// card that answers is over well within it; the whole end stays within 2 s.
constexpr std::chrono::milliseconds kLingeringGrace{1000};

// Waits up to kLingeringGrace for lingering work to end; logs, while the
// event log is still open, when some is still under way. True when none is.
bool settle_lingering_work();

// Ends the process with `status`: through exit() when no lingering work is
// under way, through _exit() otherwise.
[[noreturn]] void end_program(int status);
