// How the relay learns that it is to end: a stop signal from outside, or its
// own reader thread when the other end goes away.
#pragma once

namespace vchan_host {

// Called once by the main thread before any other thread starts.
void prepare_relay_stop();
// From any thread.
void request_relay_stop();
// Blocks the main thread until a stop is requested.
void wait_for_relay_stop();
// Blocks the main thread until the listener has a connection to accept
// (true) or a stop is requested (false): a relay still waiting for its peer
// ends on a stop signal too.
bool wait_for_connection_or_stop(int listener);

}  // namespace vchan_host
