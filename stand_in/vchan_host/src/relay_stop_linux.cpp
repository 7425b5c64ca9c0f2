// SIGTERM and SIGINT end the relay; the reader thread raises SIGUSR1.
#include <signal.h>
#include <unistd.h>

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

}  // namespace vchan_host
