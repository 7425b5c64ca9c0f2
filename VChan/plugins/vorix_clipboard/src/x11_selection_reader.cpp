/*
 * Fetches one target of CLIPBOARD over the ICCCM selection handshake: the owner is asked to write
 * into a property of our window, its SelectionNotify is awaited, and the property is read and
 * deleted. An owner that answers with the INCR type is followed chunk by chunk, each deletion
 * asking for the next. Waiting for one event discards the others, so a reader carries one fetch at
 * a time. When an owner is late or sends too much, the reader moves on to another property for its
 * next fetch; a dead connection or a stop gives `lost`.
 */
#include "x11_selection_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "x11_limits.h"

namespace {

using event_ptr = std::unique_ptr<xcb_generic_event_t, decltype(&std::free)>;
using property_ptr = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>;

enum class waited { event, deadline, lost };

// Waits for the first event that `wanted` accepts; others are dropped, since
// nothing else on this connection waits for them.
waited wait_for_event(halv_x11_reader *reader, halv_x11_clock::time_point deadline,
                      const std::function<bool(const xcb_generic_event_t *)> &wanted, event_ptr *out) {
    for (;;) {
        // xcb may already have queued events while it waited for a reply, and the descriptor does
        // not turn readable again for those, so the queue is emptied before each sleep; otherwise
        // a notice already received would be waited for until the deadline.
        while (xcb_generic_event_t *raw = xcb_poll_for_event(reader->connection)) {
            event_ptr event(raw, &std::free);
            if (wanted(event.get())) {
                *out = std::move(event);
                return waited::event;
            }
        }
        if (xcb_connection_has_error(reader->connection)) return waited::lost;
        const int ready =
            halv_x11_wait_readable(xcb_get_file_descriptor(reader->connection), reader->stop_fd, deadline);
        if (ready == 0) return waited::deadline;
        if (ready < 0) return waited::lost;
    }
}

halv_x11_clock::time_point after_ms(uint32_t ms) { return halv_x11_clock::now() + std::chrono::milliseconds(ms); }

// The read asks the server to delete the property, which it does only when the reply leaves no
// bytes behind; in an incremental transfer that deletion is the request for the next chunk. A
// limit of 65536 asks for 16385 four-byte units.
property_ptr get_property(halv_x11_reader *reader, xcb_atom_t property, uint64_t limit) {
    // One unit more than the limit tells an oversized value by bytes left over.
    const uint64_t units = limit / 4 + 1;
    const auto length = static_cast<uint32_t>(units > UINT32_MAX ? UINT32_MAX : units);
    return property_ptr(xcb_get_property_reply(reader->connection,
                                               xcb_get_property(reader->connection, 1, reader->window, property,
                                                                XCB_GET_PROPERTY_TYPE_ANY, 0, length),
                                               nullptr),
                        &std::free);
}

// After an owner failed us, its late writes must not land where we read next.
halv_x11_read give_up(halv_x11_reader *reader, xcb_atom_t property, halv_x11_read result) {
    xcb_delete_property(reader->connection, reader->window, property);
    reader->property_index = (reader->property_index + 1) % HALV_X11_TRANSFER_PROPERTIES;
    xcb_flush(reader->connection);
    return result;
}

// Appends chunks to `data` until the owner writes an empty one, whose type becomes the result's.
// On failure `data` keeps the chunks taken so far, so it counts only with `ok`.
halv_x11_read read_incremental(halv_x11_reader *reader, xcb_atom_t property, uint64_t limit,
                               halv_x11_clock::time_point transfer_deadline, std::vector<unsigned char> *data,
                               xcb_atom_t *type) {
    auto new_value = [reader, property](const xcb_generic_event_t *event) {
        if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        // Our own deletions raise notices for the same property too; only a new value can mean a
        // chunk.
        return notify->window == reader->window && notify->atom == property && notify->state == XCB_PROPERTY_NEW_VALUE;
    };
    for (;;) {
        event_ptr event(nullptr, &std::free);
        // The stall limit starts anew each round while the transfer limit stays fixed: with a
        // stall limit of 1000 ms and 300 ms left for the transfer, the wait ends after 300 ms and
        // reports too_slow.
        const auto stall_deadline = after_ms(g_halv_x11_limits.stall_ms.load());
        const waited outcome =
            wait_for_event(reader, std::min(stall_deadline, transfer_deadline), new_value, &event);
        if (outcome == waited::deadline)
            return give_up(reader, property,
                           transfer_deadline <= stall_deadline ? halv_x11_read::too_slow : halv_x11_read::timed_out);
        if (outcome == waited::lost) return halv_x11_read::lost;
        // The size check below keeps data->size() within the limit, so this cannot wrap. At
        // exactly the limit it passes 0, which still asks for one unit: enough to see the closing
        // empty chunk or a further one.
        property_ptr reply = get_property(reader, property, limit - data->size());
        if (!reply) return halv_x11_read::lost;
        // The notice of a value we have already taken.
        if (reply->type == XCB_NONE) continue;
        const auto length = static_cast<size_t>(xcb_get_property_value_length(reply.get()));
        if (length == 0) {
            *type = reply->type;
            return halv_x11_read::ok;
        }
        if (reply->bytes_after != 0 || data->size() + length > limit)
            return give_up(reader, property, halv_x11_read::too_large);
        const auto *bytes = static_cast<const unsigned char *>(xcb_get_property_value(reply.get()));
        data->insert(data->end(), bytes, bytes + length);
    }
}

}  // namespace

bool halv_x11_reader_open(halv_x11_reader *reader, int stop_fd) {
    reader->connection = halv_x11_connect(&reader->window, &reader->atoms);
    reader->stop_fd = stop_fd;
    reader->property_index = 0;
    reader->targets.clear();
    return reader->connection != nullptr;
}

// Leaves `stop_fd` open, as the reader only borrows it; a fetch after this returns `lost`.
void halv_x11_reader_close(halv_x11_reader *reader) {
    halv_x11_disconnect(reader->connection, reader->window);
    reader->connection = nullptr;
    reader->stop_fd = -1;
    reader->targets.clear();
}

halv_x11_read halv_x11_reader_fetch(halv_x11_reader *reader, xcb_atom_t target, uint64_t limit,
                                    std::vector<unsigned char> *data, xcb_atom_t *type) {
    if (reader->connection == nullptr || xcb_connection_has_error(reader->connection)) return halv_x11_read::lost;
    const xcb_atom_t property = reader->atoms.transfer[reader->property_index];
    // Counted from before the request, so the time the owner takes to answer comes out of an
    // incremental transfer's allowance.
    const auto transfer_deadline = after_ms(g_halv_x11_limits.transfer_ms.load());
    while (xcb_generic_event_t *stale = xcb_poll_for_event(reader->connection)) std::free(stale);
    xcb_delete_property(reader->connection, reader->window, property);
    xcb_convert_selection(reader->connection, reader->window, reader->atoms.clipboard, target, property,
                          XCB_CURRENT_TIME);
    xcb_flush(reader->connection);
    auto answered = [reader, target, property](const xcb_generic_event_t *event) {
        // The owner delivers this notice through SendEvent, which sets the top bit of
        // response_type; unmasked, the comparison would miss it.
        if ((event->response_type & 0x7F) != XCB_SELECTION_NOTIFY) return false;
        const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
        // A late answer to an earlier request can still arrive; it is told by its target or by its
        // property, which changed when that request was given up.
        return notify->requestor == reader->window && notify->selection == reader->atoms.clipboard &&
               notify->target == target && (notify->property == property || notify->property == XCB_NONE);
    };
    event_ptr event(nullptr, &std::free);
    const waited outcome = wait_for_event(reader, after_ms(g_halv_x11_limits.answer_ms.load()), answered, &event);
    if (outcome == waited::deadline) return give_up(reader, property, halv_x11_read::timed_out);
    if (outcome == waited::lost) return halv_x11_read::lost;
    if (reinterpret_cast<const xcb_selection_notify_event_t *>(event.get())->property == XCB_NONE)
        return halv_x11_read::refused;
    property_ptr reply = get_property(reader, property, limit);
    if (!reply) return halv_x11_read::lost;
    if (reply->type == reader->atoms.incr) {
        // Our deletion of the announcement (in the read) starts the transfer.
        const uint32_t announced = xcb_get_property_value_length(reply.get()) >= 4
                                       ? *static_cast<const uint32_t *>(xcb_get_property_value(reply.get()))
                                       : 0;
        if (announced > limit) return give_up(reader, property, halv_x11_read::too_large);
        // The announced size is a lower bound; room for it spares growing the
        // content by doubling, which holds it one and a half times.
        data->clear();
        data->reserve(announced);
        return read_incremental(reader, property, limit, transfer_deadline, data, type);
    }
    if (reply->bytes_after != 0) return give_up(reader, property, halv_x11_read::too_large);
    const auto *bytes = static_cast<const unsigned char *>(xcb_get_property_value(reply.get()));
    data->assign(bytes, bytes + xcb_get_property_value_length(reply.get()));
    *type = reply->type;
    return halv_x11_read::ok;
}

// Clears the old list first, so that any failure leaves it empty. The 64 KiB limit makes room for
// 16384 atoms of four bytes.
halv_x11_read halv_x11_reader_fetch_targets(halv_x11_reader *reader) {
    std::vector<unsigned char> data;
    xcb_atom_t type = XCB_NONE;
    reader->targets.clear();
    const halv_x11_read result = halv_x11_reader_fetch(reader, reader->atoms.targets, 64 * 1024, &data, &type);
    if (result != halv_x11_read::ok) return result;
    // The division drops an incomplete last atom: 10 bytes give 2 atoms.
    reader->targets.resize(data.size() / sizeof(xcb_atom_t));
    if (!reader->targets.empty())
        std::memcpy(reader->targets.data(), data.data(), reader->targets.size() * sizeof(xcb_atom_t));
    return halv_x11_read::ok;
}

// Returns string literals, so the caller must not free them.
const char *halv_x11_read_text(halv_x11_read result) {
    switch (result) {
    case halv_x11_read::ok:
        return "read";
    case halv_x11_read::refused:
        return "refused by the owner";
    case halv_x11_read::timed_out:
        return "not answered in time";
    case halv_x11_read::too_slow:
        return "dropped: its owner did not finish the transfer within the time allowed for one";
    case halv_x11_read::too_large:
        return "larger than allowed";
    case halv_x11_read::lost:
        return "cut off";
    }
    return "";
}
