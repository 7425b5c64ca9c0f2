#pragma once

#include <cstddef>

// Makes up to `bytes` of the main thread's free heap resident ahead of the
// work that will take it, and keeps it there: called on the main thread
// while the program waits for the user (other threads allocate from heaps
// of their own; called on one of them it does nothing). Returns the bytes
// made resident, 0 where the C library or the kernel offers no way to.
//
// Why: a sign-in takes a few MiB of heap that no earlier work of the process
// touched, and the session's first window as much again for its image. Each
// page of it, touched for the first time, is a page fault, and on a virtual
// machine a fault costs microseconds, hundreds of times a resident page's
// touch; the kernel makes the whole range resident in one call for a
// fraction of that, while the user reads the page.
std::size_t warm_heap_top(std::size_t bytes);

// Readies for the next thread the program starts what a new thread
// otherwise takes fresh: its heap (the C library gives each thread that
// allocates a heap of its own, and hands a heap whose thread has ended to
// the next new thread) and the top of its stack (the C library keeps the
// stack of an ended thread, with its top resident, for the next one). A
// short thread makes `heap_bytes` of its heap resident, touches the top of
// its stack, and ends. Called on the main thread while the program waits
// for the user, before the sign-in starts its keep-alive worker. Returns the
// heap bytes made resident, 0 where the C library or the kernel offers no
// way to.
std::size_t warm_next_thread(std::size_t heap_bytes);
