/*
 * Acts as an application that pastes from the X11 CLIPBOARD, with a connection and a window of its
 * own. Requests are sent and counted first, the notices that answer them are then collected until
 * their number matches, and an incremental transfer is read from its property afterwards. Both
 * waits draw on one event queue, so a selection notice that arrives in the middle of a transfer is
 * recorded instead of being lost.
 */
#include "x11_requestor.h"

#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace x11_test {

namespace {

using property_reply = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>;

// `longs` counts 32-bit units. With `remove` set, the server deletes the property only if the
// reply reaches the end of its value. The pointer is null when the request fails.
property_reply get_property(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property, bool remove,
                            uint32_t longs) {
    return property_reply(xcb_get_property_reply(connection,
                                                 xcb_get_property(connection, remove ? 1 : 0, window, property,
                                                                  XCB_GET_PROPERTY_TYPE_ANY, 0, longs),
                                                 nullptr),
                          &std::free);
}

}  // namespace

Requestor::Requestor(const std::string &display) {
    m_connection = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(m_connection)) return;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    const xcb_window_t window = xcb_generate_id(m_connection);
    // Without this mask the server would send no property notices, and read_incremental() would
    // never learn of the next chunk.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, &events);
    m_clipboard = atom("CLIPBOARD");
    m_incr = atom("INCR");
    // Set last, so the window is recorded only once both atoms are known.
    if (m_clipboard != XCB_NONE && m_incr != XCB_NONE) m_window = window;
}

Requestor::~Requestor() { xcb_disconnect(m_connection); }

xcb_atom_t Requestor::atom(const std::string &name) {
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

void Requestor::ask(const std::string &target, const std::string &property) {
    xcb_convert_selection(m_connection, m_window, m_clipboard, atom(target), atom(property), XCB_CURRENT_TIME);
    // xcb buffers requests, and polling for events does not send them.
    xcb_flush(m_connection);
    ++m_asked;
}

xcb_generic_event_t *Requestor::next_event(halv_test::WaitReport &waiting) {
    for (;;) {
        // The queue comes before the poll: waiting for a reply may already have read events off
        // the socket, and the descriptor would then stay silent about them. The caller frees the
        // event.
        if (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) return event;
        if (xcb_connection_has_error(m_connection)) return nullptr;
        waiting.now_and_then();
        pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        if (poll(&descriptor, 1, static_cast<int>(waiting.until_next().count())) < 0 && errno != EINTR) return nullptr;
    }
}

void Requestor::note_notify(const xcb_selection_notify_event_t &notify) {
    Answer answer;
    answer.target = notify.target;
    answer.property = notify.property;
    answer.refused = notify.property == XCB_NONE;
    if (!answer.refused) {
        // Read without deleting, since deleting the INCR property is what tells the owner to start
        // sending. One unit suffices for the announced size.
        const property_reply reply = get_property(m_connection, m_window, notify.property, false, 1);
        if (reply && reply->type == m_incr && reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 4) {
            answer.incremental = true;
            std::memcpy(&answer.announced, xcb_get_property_value(reply.get()), 4);
        }
    }
    m_answers.push_back(answer);
}

bool Requestor::wait_for_answers() {
    halv_test::WaitReport waiting("the owner of CLIPBOARD to answer " + std::to_string(m_asked) + " request(s)");
    while (m_answers.size() < m_asked) {
        xcb_generic_event_t *event = next_event(waiting);
        if (event == nullptr) return false;
        // The top bit marks events sent by another client, as an owner's selection notice is, so
        // it is masked off before comparing.
        if ((event->response_type & 0x7F) == XCB_SELECTION_NOTIFY)
            note_notify(*reinterpret_cast<const xcb_selection_notify_event_t *>(event));
        std::free(event);
    }
    return true;
}

// `pattern` must not be empty, as its size is a divisor. The first pass normally finds the INCR
// value, and deleting it starts the transfer; a missing property just leads to another wait. If
// the connection fails, the result holds what was read so far, with `ended` not set.
Requestor::Delivery Requestor::read_incremental(xcb_atom_t property, const std::vector<unsigned char> &pattern) {
    halv_test::WaitReport waiting("the owner of CLIPBOARD to end an incremental transfer");
    Delivery delivery;
    std::vector<unsigned char> expected;
    for (;;) {
        // Reading a chunk whole deletes it, which asks the owner for the next.
        const property_reply reply = get_property(m_connection, m_window, property, true, UINT32_MAX / 4);
        if (!reply) return delivery;
        const int length = xcb_get_property_value_length(reply.get());
        if (reply->type != XCB_NONE && reply->type != m_incr) {
            if (length == 0) {
                delivery.ended = true;
                return delivery;
            }
            const auto *bytes = static_cast<const unsigned char *>(xcb_get_property_value(reply.get()));
            // The pattern laid out once over a chunk's length, from the phase
            // this chunk starts at: one comparison per chunk.
            const size_t phase = static_cast<size_t>(delivery.bytes % pattern.size());
            // The extra pattern length leaves room for the phase. With a two-byte pattern and 3
            // bytes already read, the phase is 1, so the comparison starts at the pattern's second
            // byte.
            while (expected.size() < static_cast<size_t>(length) + pattern.size())
                expected.insert(expected.end(), pattern.begin(), pattern.end());
            delivery.as_expected =
                delivery.as_expected && std::memcmp(bytes, expected.data() + phase, static_cast<size_t>(length)) == 0;
            delivery.bytes += static_cast<uint64_t>(length);
        }
        // The next chunk, or the end, is a new value of the property.
        for (bool written = false; !written;) {
            xcb_generic_event_t *event = next_event(waiting);
            if (event == nullptr) return delivery;
            const uint8_t type = event->response_type & 0x7F;
            if (type == XCB_PROPERTY_NOTIFY) {
                const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
                // Our own deletion raises a notice for this property too, with another state, and
                // must not pass for a new chunk.
                written = notify->atom == property && notify->state == XCB_PROPERTY_NEW_VALUE;
            } else if (type == XCB_SELECTION_NOTIFY) {
                note_notify(*reinterpret_cast<const xcb_selection_notify_event_t *>(event));
            }
            std::free(event);
        }
    }
}

}  // namespace x11_test
