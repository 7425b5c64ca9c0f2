#pragma once

#include <chrono>

// Work that runs on a thread of its own and may outlive whoever started it:
// a call into a smart card's module (PKCS#11 has no way to interrupt one),
// a thread left inside such a call by an owner that gave up on it, a
// handshake in which a card signs. Such a thread is abandoned, never joined,
// and the program's end asks here whether one is still at work: the C
// library's exit handlers would tear down OpenSSL, p11-kit and the card's
// module under it.
class LingeringWork {
public:
    // Counts from construction to destruction.
    LingeringWork();
    ~LingeringWork();
    LingeringWork(const LingeringWork&) = delete;
    LingeringWork& operator=(const LingeringWork&) = delete;

    // Work of the whole process under way now.
    static int count();
    // Waits until none is under way or `limit` has passed; true when none is.
    static bool wait_until_none(std::chrono::steady_clock::duration limit);
};
