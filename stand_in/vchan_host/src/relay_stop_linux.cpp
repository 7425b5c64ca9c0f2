// SIGTERM and SIGINT end the relay; the reader thread raises SIGUSR1.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

#include "relay_stop.h"

namespace vchan_host {

namespace {

sigset_t stop_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGUSR1);
    return signals;
}

}  // namespace

void prepare_relay_stop() {
    const sigset_t signals = stop_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void request_relay_stop() { kill(getpid(), SIGUSR1); }

void wait_for_relay_stop() {
    const sigset_t signals = stop_signals();
    int signal_number = 0;
    sigwait(&signals, &signal_number);
}

bool wait_for_connection_or_stop(int listener) {
    // The stop signals are blocked in every thread, so they wait as pending
    // signals, which a signalfd reports without taking them.
    const sigset_t signals = stop_signals();
    const int stop = signalfd(-1, &signals, SFD_CLOEXEC);
    if (stop < 0) return true;
    pollfd waits[2] = {{listener, POLLIN, 0}, {stop, POLLIN, 0}};
    int ready;
    do {
        ready = poll(waits, 2, -1);
    } while (ready < 0 && errno == EINTR);
    close(stop);
    return ready <= 0 || (waits[1].revents & POLLIN) == 0;
}

}  // namespace vchan_host
