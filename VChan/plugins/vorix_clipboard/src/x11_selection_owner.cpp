#include "x11_selection_owner.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "clipboard_instance.h"

namespace {

constexpr uint32_t kLargestThreshold = 256u * 1024u;
constexpr size_t kLargestKeptForm = 1u << 20;
// Room for the change-property request's own header.
constexpr uint32_t kRequestHeader = 64;

using event_ptr = std::unique_ptr<xcb_generic_event_t, decltype(&std::free)>;

void close_pipe(int ends[2]) {
    for (int i = 0; i < 2; ++i)
        if (ends[i] >= 0) close(ends[i]);
    ends[0] = ends[1] = -1;
}

void poke(int fd) {
    const char byte = 1;
    while (write(fd, &byte, 1) < 0 && errno == EINTR) {
    }
}

void drain(int fd) {
    char bytes[64];
    while (read(fd, bytes, sizeof bytes) > 0) {
    }
}

bool select_xfixes(halv_x11_owner *owner) {
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(owner->connection, &xcb_xfixes_id);
    if (extension == nullptr || !extension->present) return false;
    xcb_xfixes_query_version_reply_t *version =
        xcb_xfixes_query_version_reply(owner->connection, xcb_xfixes_query_version(owner->connection, 5, 0), nullptr);
    if (version == nullptr) return false;
    std::free(version);
    owner->xfixes_first_event = extension->first_event;
    xcb_xfixes_select_selection_input(owner->connection, owner->window, owner->atoms.clipboard,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
    return true;
}

uint32_t threshold_of(const halv_x11_owner *owner) {
    const uint32_t set = g_halv_x11_limits.incr_threshold.load();
    const uint32_t largest = std::min(owner->max_request_bytes, kLargestThreshold);
    return set != 0 ? std::min(set, owner->max_request_bytes) : largest;
}

halv_x11_clock::time_point stall_deadline() {
    return halv_x11_clock::now() + std::chrono::milliseconds(g_halv_x11_limits.stall_ms.load());
}

void notify_requestor(halv_x11_owner *owner, const xcb_selection_request_event_t &request, xcb_atom_t property) {
    xcb_selection_notify_event_t notify;
    std::memset(&notify, 0, sizeof notify);
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    xcb_send_event(owner->connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&notify));
}

bool still_selected(const halv_x11_owner *owner, xcb_window_t requestor) {
    return std::any_of(owner->outgoing.begin(), owner->outgoing.end(),
                       [requestor](const halv_x11_outgoing &each) { return each.requestor == requestor; });
}

void watch_requestor(halv_x11_owner *owner, xcb_window_t requestor, bool on) {
    const uint32_t events = on ? XCB_EVENT_MASK_PROPERTY_CHANGE : XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(owner->connection, requestor, XCB_CW_EVENT_MASK, &events);
}

void start_incremental(halv_x11_owner *owner, const xcb_selection_request_event_t &request, xcb_atom_t property,
                       const halv_x11_offer &offer) {
    watch_requestor(owner, request.requestor, true);
    const auto announced = static_cast<uint32_t>(std::min<size_t>(offer.bytes->size(), UINT32_MAX));
    xcb_change_property(owner->connection, XCB_PROP_MODE_REPLACE, request.requestor, property, owner->atoms.incr, 32, 1,
                        &announced);
    halv_x11_outgoing transfer;
    transfer.requestor = request.requestor;
    transfer.property = property;
    transfer.type = offer.type;
    transfer.bytes = offer.bytes;
    transfer.deadline = stall_deadline();
    owner->outgoing.push_back(std::move(transfer));
}

// What we offer for a target; false when we have nothing for it.
bool find_offer(halv_x11_owner *owner, xcb_atom_t target, halv_x11_offer *found, std::vector<xcb_atom_t> *targets,
                xcb_timestamp_t *since) {
    std::lock_guard<std::mutex> hold(owner->lock);
    if (!owner->owned) return false;
    *since = owner->owned_since;
    if (targets != nullptr) {
        targets->push_back(owner->atoms.targets);
        targets->push_back(owner->atoms.timestamp);
        for (const auto &offer : owner->offers) targets->push_back(offer.target);
        return true;
    }
    for (const auto &offer : owner->offers)
        if (offer.target == target) {
            *found = offer;
            return true;
        }
    return false;
}

// Makes the content from its source. Small content is kept for later
// requests while the offer stands; large content lives as long as its
// transfer, or the forms of several formats would pile up side by side.
void made_on_request(halv_x11_owner *owner, halv_x11_offer *offer) {
    const auto source = offer->bytes;
    offer->bytes = std::make_shared<const std::vector<unsigned char>>(offer->derive(*source));
    offer->derive = nullptr;
    if (offer->bytes->size() > kLargestKeptForm) return;
    std::lock_guard<std::mutex> hold(owner->lock);
    for (auto &held : owner->offers)
        if (held.target == offer->target && held.bytes == source) held = *offer;
}

// Writes the answer to one request into the requestor's property; XCB_NONE
// refuses it.
xcb_atom_t answer(halv_x11_owner *owner, const xcb_selection_request_event_t &request, xcb_atom_t property) {
    const halv_x11_atoms &atoms = owner->atoms;
    if (request.selection != atoms.clipboard || request.target == atoms.multiple) return XCB_NONE;
    xcb_timestamp_t since = 0;
    if (request.target == atoms.targets || request.target == atoms.timestamp) {
        std::vector<xcb_atom_t> targets;
        if (!find_offer(owner, 0, nullptr, &targets, &since)) return XCB_NONE;
        if (request.target == atoms.timestamp)
            xcb_change_property(owner->connection, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER,
                                32, 1, &since);
        else
            xcb_change_property(owner->connection, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM,
                                32, static_cast<uint32_t>(targets.size()), targets.data());
        return property;
    }
    halv_x11_offer offer;
    if (!find_offer(owner, request.target, &offer, nullptr, &since)) return XCB_NONE;
    if (offer.derive) made_on_request(owner, &offer);
    // A request from before we took the selection asks for someone else's content.
    if (request.time != XCB_CURRENT_TIME && request.time < since) return XCB_NONE;
    if (offer.bytes->size() > threshold_of(owner)) {
        start_incremental(owner, request, property, offer);
        return property;
    }
    xcb_change_property(owner->connection, XCB_PROP_MODE_REPLACE, request.requestor, property, offer.type, 8,
                        static_cast<uint32_t>(offer.bytes->size()), offer.bytes->data());
    return property;
}

void handle_request(halv_x11_owner *owner, const xcb_selection_request_event_t &request) {
    // Clients of the oldest kind name no property: the target stands for it.
    const xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
    notify_requestor(owner, request, answer(owner, request, property));
}

void finish_transfer(halv_x11_owner *owner, size_t index) {
    const xcb_window_t requestor = owner->outgoing[index].requestor;
    owner->outgoing.erase(owner->outgoing.begin() + static_cast<std::ptrdiff_t>(index));
    if (!still_selected(owner, requestor)) watch_requestor(owner, requestor, false);
}

// The requestor took the last chunk: the next one, or the empty end.
void handle_property_deleted(halv_x11_owner *owner, const xcb_property_notify_event_t &event) {
    for (size_t i = 0; i < owner->outgoing.size(); ++i) {
        halv_x11_outgoing &transfer = owner->outgoing[i];
        if (transfer.requestor != event.window || transfer.property != event.atom) continue;
        if (transfer.end_written) {
            finish_transfer(owner, i);
            return;
        }
        const size_t left = transfer.bytes->size() - transfer.offset;
        const size_t chunk = std::min<size_t>(left, threshold_of(owner));
        xcb_change_property(owner->connection, XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property,
                            transfer.type, 8, static_cast<uint32_t>(chunk), transfer.bytes->data() + transfer.offset);
        transfer.offset += chunk;
        transfer.end_written = chunk == 0;
        transfer.deadline = stall_deadline();
        // Once the empty end is written the requestor owes us nothing more.
        if (transfer.end_written) finish_transfer(owner, i);
        return;
    }
}

void drop_stalled_transfers(halv_x11_owner *owner) {
    const auto now = halv_x11_clock::now();
    for (size_t i = owner->outgoing.size(); i-- > 0;)
        if (owner->outgoing[i].deadline <= now) {
            halvvchan_clipboard_log(owner->instance, HALV_CLPBD_LOG_DETAIL, 0,
                                    "[X11] Gave up an incremental transfer of %zu bytes after %zu",
                                    owner->outgoing[i].bytes->size(), owner->outgoing[i].offset);
            finish_transfer(owner, i);
        }
}

void start_stamp(halv_x11_owner *owner) {
    // Appending nothing changes no content but tells us the server's time.
    xcb_change_property(owner->connection, XCB_PROP_MODE_APPEND, owner->window, owner->atoms.stamp, XCB_ATOM_INTEGER,
                        32, 0, nullptr);
}

void begin_asked_acquisition(halv_x11_owner *owner) {
    if (owner->stamp_for != 0) return;
    std::lock_guard<std::mutex> hold(owner->lock);
    if (owner->acquisitions_asked == owner->acquisitions_done) return;
    owner->stamp_for = owner->acquisitions_asked;
    start_stamp(owner);
}

bool server_says_we_own(halv_x11_owner *owner) {
    xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(
        owner->connection, xcb_get_selection_owner(owner->connection, owner->atoms.clipboard), nullptr);
    const bool ours = reply != nullptr && reply->owner == owner->window;
    std::free(reply);
    return ours;
}

void take_selection(halv_x11_owner *owner, xcb_timestamp_t time) {
    xcb_set_selection_owner(owner->connection, owner->window, owner->atoms.clipboard, time);
    const bool held = server_says_we_own(owner);
    std::lock_guard<std::mutex> hold(owner->lock);
    if (held) {
        owner->owned = true;
        owner->owned_since = time;
    }
    owner->acquisitions_done = owner->stamp_for;
    owner->last_acquisition_held = held;
    owner->stamp_for = 0;
    owner->acquired.notify_all();
}

void handle_property_notify(halv_x11_owner *owner, const xcb_property_notify_event_t &event) {
    if (event.window == owner->window && event.atom == owner->atoms.stamp) {
        if (owner->stamp_for != 0) take_selection(owner, event.time);
        return;
    }
    if (event.state == XCB_PROPERTY_DELETE) handle_property_deleted(owner, event);
}

void handle_selection_clear(halv_x11_owner *owner, const xcb_selection_clear_event_t &event) {
    if (event.selection != owner->atoms.clipboard) return;
    {
        std::lock_guard<std::mutex> hold(owner->lock);
        // A clear from before our latest acquisition is about an ownership we
        // have since taken back.
        if (event.time < owner->owned_since) return;
    }
    // Only the server's word ends an ownership.
    if (server_says_we_own(owner)) return;
    std::lock_guard<std::mutex> hold(owner->lock);
    owner->owned = false;
}

// Ownership that moved to our own window is a change this half made.
void absorb_own_change(halv_x11_owner *owner) {
    std::atomic<int32_t> &counter = owner->instance->self_change_counter;
    int32_t value = counter.load();
    while (value > 0 && !counter.compare_exchange_weak(value, value - 1)) {
    }
    halvvchan_clipboard_log(owner->instance, HALV_CLPBD_LOG_DETAIL, 0, "Absorbed our own clipboard change [%d]",
                            static_cast<int>(value > 0 ? value - 1 : 0));
}

// Returns 1 when another client took CLIPBOARD.
int handle_event(halv_x11_owner *owner, const xcb_generic_event_t *event) {
    const uint8_t type = event->response_type & 0x7F;
    if (type == 0) return 0;  // an error, mostly a requestor window that went away
    // Every event this connection acts on comes from the server; one that
    // another client sent (SendEvent) could fake a lost ownership or a request.
    if ((event->response_type & 0x80) != 0) {
        halvvchan_clipboard_log(owner->instance, HALV_CLPBD_LOG_INFO, 0,
                                "[X11] Ignored an event of type %u that another client sent", unsigned(type));
        return 0;
    }
    if (type == owner->xfixes_first_event + XCB_XFIXES_SELECTION_NOTIFY) {
        const auto *notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
        if (notify->selection != owner->atoms.clipboard) return 0;
        if (notify->owner == owner->window) {
            absorb_own_change(owner);
            return 0;
        }
        return 1;
    }
    switch (type) {
    case XCB_SELECTION_REQUEST:
        handle_request(owner, *reinterpret_cast<const xcb_selection_request_event_t *>(event));
        break;
    case XCB_SELECTION_CLEAR:
        handle_selection_clear(owner, *reinterpret_cast<const xcb_selection_clear_event_t *>(event));
        break;
    case XCB_PROPERTY_NOTIFY:
        handle_property_notify(owner, *reinterpret_cast<const xcb_property_notify_event_t *>(event));
        break;
    default:
        break;
    }
    return 0;
}

void end_owner(halv_x11_owner *owner) {
    std::lock_guard<std::mutex> hold(owner->lock);
    owner->ended = true;
    owner->owned = false;
    owner->acquired.notify_all();
}

int poll_timeout_ms(const halv_x11_owner *owner) {
    if (owner->outgoing.empty()) return -1;
    auto soonest = owner->outgoing.front().deadline;
    for (const auto &transfer : owner->outgoing) soonest = std::min(soonest, transfer.deadline);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(soonest - halv_x11_clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(left.count()) + 1;
}

}  // namespace

bool halv_x11_owner_open(halv_x11_owner *owner, halv_clipboard_instance *instance) {
    owner->instance = instance;
    owner->connection = halv_x11_connect(&owner->window, &owner->atoms);
    if (owner->connection == nullptr) return false;
    const uint64_t max_request = uint64_t(xcb_get_maximum_request_length(owner->connection)) * 4u;
    owner->max_request_bytes = static_cast<uint32_t>(std::min<uint64_t>(max_request, UINT32_MAX) - kRequestHeader);
    // A server that takes less than a small chunk per request cannot carry content.
    if (max_request < 4 * kRequestHeader || !select_xfixes(owner) || pipe2(owner->wake, O_NONBLOCK | O_CLOEXEC) != 0 ||
        pipe2(owner->stop, O_NONBLOCK | O_CLOEXEC) != 0) {
        halv_x11_owner_close(owner);
        return false;
    }
    xcb_flush(owner->connection);
    std::lock_guard<std::mutex> hold(owner->lock);
    owner->ended = false;
    owner->owned = false;
    owner->offers.clear();
    return true;
}

void halv_x11_owner_close(halv_x11_owner *owner) {
    halv_x11_disconnect(owner->connection, owner->window);
    owner->connection = nullptr;
    close_pipe(owner->wake);
    close_pipe(owner->stop);
    owner->outgoing.clear();
    owner->stamp_for = 0;
    std::lock_guard<std::mutex> hold(owner->lock);
    owner->offers.clear();
    owner->owned = false;
    owner->ended = true;
    owner->acquisitions_asked = owner->acquisitions_done = 0;
}

void halv_x11_owner_stop(halv_x11_owner *owner) {
    if (owner->stop[1] >= 0) poke(owner->stop[1]);
    end_owner(owner);
}

int32_t halv_x11_owner_wait(halv_x11_owner *owner) {
    if (owner->connection == nullptr) return 0;
    int32_t changes = 0;
    for (;;) {
        begin_asked_acquisition(owner);
        while (xcb_generic_event_t *raw = xcb_poll_for_event(owner->connection)) {
            event_ptr event(raw, &std::free);
            changes += handle_event(owner, event.get());
        }
        drop_stalled_transfers(owner);
        xcb_flush(owner->connection);
        if (xcb_connection_has_error(owner->connection)) {
            halvvchan_clipboard_log(owner->instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                                    "[X11] Lost the connection to the display");
            end_owner(owner);
            return 0;
        }
        if (changes > 0) return changes;
        pollfd descriptors[3] = {{xcb_get_file_descriptor(owner->connection), POLLIN, 0},
                                 {owner->wake[0], POLLIN, 0},
                                 {owner->stop[0], POLLIN, 0}};
        if (poll(descriptors, 3, poll_timeout_ms(owner)) < 0 && errno != EINTR) return 0;
        if (descriptors[2].revents != 0) return 0;
        if (descriptors[1].revents != 0) drain(owner->wake[0]);
    }
}

bool halv_x11_owner_add_offers(halv_x11_owner *owner, std::vector<halv_x11_offer> offers) {
    std::lock_guard<std::mutex> hold(owner->lock);
    if (!owner->owned) owner->offers.clear();
    for (auto &offer : offers) {
        auto same = std::find_if(owner->offers.begin(), owner->offers.end(),
                                 [&](const halv_x11_offer &held) { return held.target == offer.target; });
        if (same != owner->offers.end())
            *same = std::move(offer);
        else
            owner->offers.push_back(std::move(offer));
    }
    return owner->owned;
}

void halv_x11_owner_drop_offers(halv_x11_owner *owner) {
    std::lock_guard<std::mutex> hold(owner->lock);
    owner->offers.clear();
}

bool halv_x11_owner_acquire(halv_x11_owner *owner) {
    std::unique_lock<std::mutex> hold(owner->lock);
    if (owner->ended || owner->wake[1] < 0) return false;
    const uint64_t ticket = ++owner->acquisitions_asked;
    poke(owner->wake[1]);
    // The listener answers at once unless the display hangs; the bound keeps
    // the receive thread from hanging with it.
    const auto bound = std::chrono::milliseconds(2 * g_halv_x11_limits.answer_ms.load());
    owner->acquired.wait_for(hold, bound, [&] { return owner->ended || owner->acquisitions_done >= ticket; });
    return !owner->ended && owner->acquisitions_done >= ticket && owner->last_acquisition_held;
}
