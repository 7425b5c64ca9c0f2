/*
 * Runs a session from connect to its end. connect stores the target and starts one thread,
 * run_session, which opens the link, reports the session up, reads host lines and reconnects when
 * the host closes. Callers and that thread share the members under m_mutex, and the session number
 * tells a thread whether its session is still the current one. Endings go through
 * finish_session_locked, which posts the final state, zeroes the number and signals the stop pipe.
 * The thread then leaves by itself, and the next connect joins it.
 */
#include "stand_in/vorix_session/src/session_library.h"

#include <poll.h>

#include <algorithm>
#include <cstring>

#include "common/event/include/halv_types.h"
#include "stand_in/vorix_session/src/clipboard_channel.h"
#include "stand_in/vorix_session/src/session_helpers.h"
#include "stand_in/vorix_session/src/standin_log.h"

namespace vorix_standin {
namespace {

constexpr int32_t kCauseClientRequest = eHALV_DISCONNECT_CAUSE_CLIENT_REQUEST;
constexpr int32_t kCauseNetworkLost = eHALV_DISCONNECT_CAUSE_NETWORK_LOST;
constexpr int32_t kCauseStartupTimeout = eHALV_DISCONNECT_CAUSE_STARTUP_TIMEOUT;
constexpr int32_t kCauseConfiguration = eHALV_DISCONNECT_CAUSE_CONFIGURATION;

// Waits for the stop signal for at most `limit`; true when it came.
bool stopped_within(const WakePipe& stop, milliseconds limit) {
    pollfd p{stop.read_fd(), POLLIN, 0};
    // The signal is not read out of the pipe here, so it stays readable for later waits on the
    // same pipe.
    return ::poll(&p, 1, static_cast<int>(limit.count())) > 0;
}

std::string hello_line(const sHALV_VORIX_CLIENT_TARGET& target) {
    // The session id names the session to the host; only safe characters.
    std::string id;
    // The array size bounds the loop, so an id that fills its field without a terminator is not
    // read past the end.
    for (size_t i = 0; i < sizeof target.session_id && target.session_id[i]; ++i) {
        const char c = target.session_id[i];
        const bool safe = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                          c == '_' || c == '.';
        // One character in gives one character out, so spaces and line breaks cannot split the
        // greeting: "ab c/1" becomes "HELLO ab_c_1", and an empty id becomes "HELLO -".
        id += safe ? c : '_';
    }
    return "HELLO " + (id.empty() ? std::string("-") : id);
}

}  // namespace

// ------------------------------------------------------------ the session

int SessionLibrary::connect(const sHALV_VORIX_CLIENT_TARGET* target, const sHALV_VORIX_CLIENT_ALT_TARGETS* alternates,
                            const sHALV_VORIX_CLIENT_GATEWAY_TICKET* ticket, bool brokered) {
    std::thread previous;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_initialized || m_session) return HALV_ERR_WRONG_STATE;
        // Taken out under the lock but joined without it: the old thread may still need m_mutex in
        // end_session or session_up, and joining with the mutex held would deadlock.
        previous = std::move(m_session_thread);
    }
    // The thread of the session before has been told to stop; it ends soon.
    if (previous.joinable()) previous.join();

    std::lock_guard<std::mutex> lock(m_mutex);
    // Checked again because the mutex was free during the join, and another call may have
    // connected or shut the library down meanwhile.
    if (!m_initialized || m_session) return HALV_ERR_WRONG_STATE;
    // The number is taken before the target is checked, so a rejected target also runs through
    // finish_session_locked: the caller gets both an error code and a posted UNCONNECTED state
    // with its cause. Zero stands for no session.
    m_session = m_next_session++;
    m_state = eHALV_VORIX_CLIENT_STATE_UNCONNECTED;
    m_connect_started = Clock::now();
    m_measured = {};
    m_first_image_seen = false;
    m_typed.clear();
    m_pointer_seen = false;
    if (!target) {
        log_line(1, "Connect: no target given");
        finish_session_locked(kCauseConfiguration);
        return HALV_ERR_NULL_POINTER;
    }
    // The records are copied, so the caller's memory need not outlive this call; absent optional
    // records become zeroed ones.
    m_target = *target;
    m_alternates = alternates ? *alternates : sHALV_VORIX_CLIENT_ALT_TARGETS{};
    m_ticket = ticket ? *ticket : sHALV_VORIX_CLIENT_GATEWAY_TICKET{};
    m_brokered = brokered;
    if (m_alternates.count < 0 || m_alternates.count > HALV_VORIX_CLIENT_MAX_ALT_TARGETS) {
        log_line(1, "Connect: %d alternate targets given; the record holds %d", m_alternates.count,
                 HALV_VORIX_CLIENT_MAX_ALT_TARGETS);
        // An out-of-range count is limited and logged, not refused: -3 becomes 0, and anything
        // above the maximum becomes the maximum.
        m_alternates.count = std::max(0, std::min(m_alternates.count, HALV_VORIX_CLIENT_MAX_ALT_TARGETS));
    }
    TargetAddress address;
    const TargetProblem problem = read_target_address(m_target, address);
    log_line(2, "Connect: %s, %d alternate target(s), gateway ticket %s (%zu characters), %s",
             target_summary(m_target).c_str(), m_alternates.present ? m_alternates.count : 0,
             m_ticket.present ? "present" : "absent", strnlen(m_ticket.data, sizeof m_ticket.data),
             brokered ? "brokered" : "direct");
    if (problem != TargetProblem::None) {
        log_line(1, "Connect: the target is not usable: %s", describe(problem));
        // A well-formed address outside loopback is reported as a lost network, since it cannot be
        // reached; the other problems count as configuration errors.
        finish_session_locked(problem == TargetProblem::NotLoopback ? kCauseNetworkLost : kCauseConfiguration);
        return HALV_ERR_INVALID_PARAM;
    }
    m_session_stop = std::make_shared<WakePipe>();
    // The thread gets its own copies of the address and greeting and shares ownership of the pipe,
    // which therefore outlives the reset in finish_session_locked. Its first step takes m_mutex,
    // so it waits until connect has returned.
    m_session_thread = std::thread(&SessionLibrary::run_session, this, m_session, address, m_session_stop,
                                  hello_line(m_target));
    return 0;
}

void SessionLibrary::run_session(uint64_t session, TargetAddress address, std::shared_ptr<WakePipe> stop,
                                 std::string hello) {
    milliseconds limit;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copied out so that the mutex is not held during the slow open; reconnect reads the
        // timings afresh.
        limit = milliseconds(m_timings.connect_timeout_ms);
    }
    std::unique_ptr<HostLink> opened;
    const LinkOutcome outcome = HostLink::open(address, hello, limit, *stop, opened);
    // Nothing is posted on a stop, because finish_session_locked posts the final state before it
    // signals the pipe.
    if (outcome == LinkOutcome::Stopped) return;
    if (outcome != LinkOutcome::Connected) {
        log_line(1, "Connect: the host %s", outcome == LinkOutcome::TimedOut ? "did not answer in time" : "refused");
        end_session(session, outcome == LinkOutcome::TimedOut ? kCauseStartupTimeout : kCauseNetworkLost);
        return;
    }
    std::shared_ptr<HostLink> link(std::move(opened));
    // The session may have been ended between the successful open and this call. The host has then
    // already accepted a link that nobody wants, so it is told goodbye.
    if (!session_up(session, link, true)) {
        link->send_line("BYE");
        return;
    }
    // For the session's life, reconnections included.
    const std::unique_ptr<ClipboardChannel> clipboard = ClipboardChannel::open_from_environment();
    for (;;) {
        std::string line;
        const ReadOutcome read = link->read_line(*stop, line);
        if (read == ReadOutcome::Stopped) {
            // Sent over the thread's own reference, since finish_session_locked has already
            // cleared m_link.
            link->send_line("BYE");
            return;
        }
        if (read == ReadOutcome::Line) {
            bool ended = false;
            handle_host_line(session, line, ended);
            if (ended) return;
            continue;
        }
        // An overlong line ends the session without a reconnection attempt; a connection closed by
        // the host is what leads to reconnect.
        if (read == ReadOutcome::TooLong) {
            log_line(1, "Host sent a line longer than %zu bytes; the session ends", HostLink::kMaxLine);
            end_session(session, kCauseNetworkLost);
            return;
        }
        log_line(1, "The host closed the connection");
        if (!reconnect(session, address, *stop, hello, link)) return;
    }
}

void SessionLibrary::handle_host_line(uint64_t session, const std::string& line, bool& ended) {
    if (line.compare(0, 5, "DROP ") == 0) {
        char* end = nullptr;
        const long cause = std::strtol(line.c_str() + 5, &end, 10);
        // The whole rest of the line must be a number that fits 32 bits. "DROP 7" ends the session
        // with cause 7, while "DROP " and "DROP 7x" fall back to the lost-network cause.
        const bool valid = end && *end == '\0' && end != line.c_str() + 5 && cause >= INT32_MIN && cause <= INT32_MAX;
        end_session(session, valid ? static_cast<int32_t>(cause) : kCauseNetworkLost);
        ended = true;
        return;
    }
    log_line(3, "Host line ignored (%zu bytes)", line.size());
}

bool SessionLibrary::session_up(uint64_t session, std::shared_ptr<HostLink> link, bool first) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A number that no longer matches means the session was ended while the link was opening;
    // nothing may be posted for it.
    if (session != m_session) return false;
    m_link = std::move(link);
    m_state = eHALV_VORIX_CLIENT_STATE_CONNECTED;
    post_state_locked(eHALV_VORIX_CLIENT_STATE_CONNECTED, 0);
    // Establishment time, keyboard, performance and cursor are reported once per session; after a
    // reconnection just the state and the topology are posted again.
    if (first) {
        m_connected_at = Clock::now();
        m_measured[HALV_MGMT_STAT_SESSION_ESTABLISHMENT_MS] = elapsed_ms(m_connect_started);
        m_measured[HALV_MGMT_STAT_RTT_MS] = 1;
        m_kmp_active = true;
        post_kmp_locked(1);
    }
    post_topology_locked();
    if (first) {
        post_keyboard_state_locked();
        // A performance value set by a test script is left alone here and in
        // finish_session_locked.
        if (!m_performance_scripted) m_performance = eHALV_VORIX_CLIENT_PERFORMANCE_GOOD;
        m_performance_changed = Clock::now();
        post_performance_locked();
        post_cursor_shape_locked(default_cursor_shape());
        post_cursor_word_locked(eHALV_VORIX_CLIENT_CURSOR_EVENT_VISIBILITY, 1, 0, 0);
    }
    return true;
}

bool SessionLibrary::reconnect(uint64_t session, const TargetAddress& address, const WakePipe& stop,
                               const std::string& hello, std::shared_ptr<HostLink>& link) {
    uint32_t attempts;
    milliseconds interval, limit;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (session != m_session) return false;
        // Dropped before the waiting starts, so input finds no link instead of writing to the
        // closed one.
        m_link.reset();
        attempts = m_timings.reconnect_attempts;
        interval = milliseconds(m_timings.reconnect_interval_ms);
        limit = milliseconds(m_timings.connect_timeout_ms);
        // With zero attempts the RECONNECTING state is never announced, and the session ends at
        // once below.
        if (attempts > 0 && m_state != eHALV_VORIX_CLIENT_STATE_RECONNECTING) {
            m_state = eHALV_VORIX_CLIENT_STATE_RECONNECTING;
            post_state_locked(eHALV_VORIX_CLIENT_STATE_RECONNECTING, kCauseNetworkLost);
        }
    }
    for (uint32_t attempt = 0; attempt < attempts; ++attempt) {
        // The interval also precedes the first attempt. With 3 attempts, a 2000 ms interval and a
        // 5000 ms limit, giving up takes about 21 seconds if every open uses its full limit.
        if (stopped_within(stop, interval)) return false;
        std::unique_ptr<HostLink> opened;
        const LinkOutcome outcome = HostLink::open(address, hello, limit, stop, opened);
        if (outcome == LinkOutcome::Stopped) return false;
        if (outcome != LinkOutcome::Connected) continue;
        link = std::shared_ptr<HostLink>(std::move(opened));
        if (session_up(session, link, false)) return true;
        link->send_line("BYE");
        return false;
    }
    end_session(session, kCauseNetworkLost);
    return false;
}

void SessionLibrary::end_session(uint64_t session, int32_t cause) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Makes a late report from the thread harmless: once disconnect has ended the session, the
    // cause posted first stands and no second ending follows.
    if (session != m_session) return;
    finish_session_locked(cause);
}

// The caller must hold m_mutex. m_kmp_active is set when a session comes up, so a connect that
// failed earlier posts just the state change.
void SessionLibrary::finish_session_locked(int32_t cause) {
    if (m_kmp_active) post_kmp_locked(0);
    post_state_locked(eHALV_VORIX_CLIENT_STATE_UNCONNECTED, cause);
    m_kmp_active = false;
    m_state = eHALV_VORIX_CLIENT_STATE_UNCONNECTED;
    m_session = 0;
    m_link.reset();
    // Wakes the thread from its open, read or retry wait. The pointer is null when connect
    // rejected the target before creating the pipe.
    if (m_session_stop) m_session_stop->signal();
    m_session_stop.reset();
    if (!m_performance_scripted) m_performance = eHALV_VORIX_CLIENT_PERFORMANCE_DISCONNECTED;
}

// Returns without waiting for the thread, which may still be sending its goodbye.
int SessionLibrary::disconnect() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_session) return HALV_ERR_WRONG_STATE;
    log_line(2, "Disconnect requested in state %s", state_name(m_state));
    finish_session_locked(kCauseClientRequest);
    return 0;
}

int SessionLibrary::cancel_reconnection() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Refused outside RECONNECTING, so this call cannot end a session that has just come back;
    // disconnect does that in either state.
    if (!m_session || m_state != eHALV_VORIX_CLIENT_STATE_RECONNECTING) return HALV_ERR_WRONG_STATE;
    log_line(2, "Reconnection cancelled");
    finish_session_locked(kCauseClientRequest);
    return 0;
}

}  // namespace vorix_standin
