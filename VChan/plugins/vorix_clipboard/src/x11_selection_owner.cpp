#include "x11_selection_owner.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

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
                       xcb_atom_t type, const std::shared_ptr<const halv_x11_bytes> &bytes) {
    watch_requestor(owner, request.requestor, true);
    const auto announced = static_cast<uint32_t>(std::min<size_t>(bytes->size(), UINT32_MAX));
    xcb_change_property(owner->connection, XCB_PROP_MODE_REPLACE, request.requestor, property, owner->atoms.incr, 32, 1,
                        &announced);
    halv_x11_outgoing transfer;
    transfer.requestor = request.requestor;
    transfer.property = property;
    transfer.type = type;
    transfer.bytes = bytes;
    transfer.deadline = stall_deadline();
    owner->outgoing.push_back(std::move(transfer));
}

// Clients of the oldest kind name no property: the target stands for it.
xcb_atom_t property_of(const xcb_selection_request_event_t &request) {
    return request.property != XCB_NONE ? request.property : request.target;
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

// The bytes of forms that requests hold or that are being made, each counted
// once however many transfers share it.
uint64_t bytes_held(const halv_x11_owner *owner) {
    std::vector<const halv_x11_bytes *> counted;
    uint64_t total = 0;
    auto count = [&](const std::shared_ptr<const halv_x11_bytes> &bytes) {
        if (!bytes || std::find(counted.begin(), counted.end(), bytes.get()) != counted.end()) return;
        counted.push_back(bytes.get());
        total += bytes->size();
    };
    for (const auto &transfer : owner->outgoing) count(transfer.bytes);
    for (const auto &form : owner->making) {
        count(form->input);
        total += form->reserved;
    }
    return total;
}

// Writes an answer that is there into the requestor's property.
void write_answer(halv_x11_owner *owner, const xcb_selection_request_event_t &request, xcb_atom_t type,
                  const std::shared_ptr<const halv_x11_bytes> &bytes) {
    const xcb_atom_t property = property_of(request);
    if (bytes->size() > threshold_of(owner)) {
        start_incremental(owner, request, property, type, bytes);
        return;
    }
    xcb_change_property(owner->connection, XCB_PROP_MODE_REPLACE, request.requestor, property, type, 8,
                        static_cast<uint32_t>(bytes->size()), bytes->data());
}

// Queues a form for the maker thread; it counts against the budget from now.
void begin_making(halv_x11_owner *owner, const std::shared_ptr<halv_x11_form> &form,
                  std::shared_ptr<const halv_x11_bytes> input) {
    form->making = true;
    form->reserved = form->bound;
    form->input = input;
    owner->making.push_back(form);
    std::lock_guard<std::mutex> hold(owner->lock);
    owner->to_make.push_back({form, std::move(input), nullptr});
    owner->work.notify_one();
}

// Hands a form to the maker thread, unless the forms requests hold already
// take the budget (one form alone is always made: each stays within it).
// A form made of another is made of the bytes a transfer holds, or waits for
// that form to be made (begun now if nobody has begun it): the other form is
// made once, shared with whoever asks for it, and counted once.
bool start_making(halv_x11_owner *owner, const std::shared_ptr<halv_x11_form> &form) {
    const std::shared_ptr<halv_x11_form> &base = form->base;
    const std::shared_ptr<const halv_x11_bytes> base_bytes = base ? base->current() : nullptr;
    const bool base_to_begin = base && !base_bytes && !base->making;
    const uint64_t needed = form->bound + (base_to_begin ? base->bound : 0);
    const uint64_t held = bytes_held(owner);
    const uint64_t budget = g_halv_clipboard_decompressed_limit.load();
    if (held > 0 && held + needed > budget) {
        halvvchan_clipboard_log(owner->instance, HALV_CLPBD_LOG_INFO, 0,
                                "[X11] Refused a request: outstanding requests hold %llu bytes, and its form takes up "
                                "to %llu more of the %llu allowed",
                                static_cast<unsigned long long>(held), static_cast<unsigned long long>(needed),
                                static_cast<unsigned long long>(budget));
        return false;
    }
    if (!base) {
        begin_making(owner, form, form->source);
        return true;
    }
    if (base_bytes) {
        begin_making(owner, form, base_bytes);
        return true;
    }
    if (base_to_begin) begin_making(owner, base, base->source);
    // Counted from now; queued once its base is made.
    form->making = true;
    form->reserved = form->bound;
    owner->making.push_back(form);
    base->dependents.push_back(form);
    return true;
}

// Answers at once what can be answered; a request whose form is not there
// waits for the maker thread (its requestor waits for our notice
// meanwhile). False when the request is refused.
bool answer(halv_x11_owner *owner, const xcb_selection_request_event_t &request) {
    const halv_x11_atoms &atoms = owner->atoms;
    const xcb_atom_t property = property_of(request);
    if (request.selection != atoms.clipboard || request.target == atoms.multiple) return false;
    xcb_timestamp_t since = 0;
    if (request.target == atoms.targets || request.target == atoms.timestamp) {
        std::vector<xcb_atom_t> targets;
        if (!find_offer(owner, 0, nullptr, &targets, &since)) return false;
        if (request.target == atoms.timestamp)
            xcb_change_property(owner->connection, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER,
                                32, 1, &since);
        else
            xcb_change_property(owner->connection, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM,
                                32, static_cast<uint32_t>(targets.size()), targets.data());
        notify_requestor(owner, request, property);
        return true;
    }
    halv_x11_offer offer;
    if (!find_offer(owner, request.target, &offer, nullptr, &since)) return false;
    // A request from before we took the selection asks for someone else's content.
    if (request.time != XCB_CURRENT_TIME && request.time < since) return false;
    const std::shared_ptr<halv_x11_form> &form = offer.form;
    if (const auto bytes = form->current()) {
        write_answer(owner, request, offer.type, bytes);
        notify_requestor(owner, request, property);
        return true;
    }
    if (!form->making && !start_making(owner, form)) return false;
    form->waiting.push_back({request, offer.type});
    return true;
}

// A form is made (or could not be made: null): it answers the requests that
// wait for it, and the forms made of it are begun from its bytes.
void finish_making(halv_x11_owner *owner, const std::shared_ptr<halv_x11_form> &form,
                   const std::shared_ptr<const halv_x11_bytes> &bytes) {
    const auto listed = std::find(owner->making.begin(), owner->making.end(), form);
    if (listed != owner->making.end()) owner->making.erase(listed);
    form->making = false;
    form->reserved = 0;
    form->input = nullptr;
    if (bytes) {
        form->made = bytes;
        if (bytes->size() <= kLargestKeptForm) form->kept = bytes;
        halvvchan_clipboard_log(owner->instance, HALV_CLPBD_LOG_DETAIL, 0,
                                "[X11] Made a form of %zu bytes from %s for %zu requests", bytes->size(),
                                form->base ? "another form" : "the content", form->waiting.size());
    } else {
        halvvchan_clipboard_log(owner->instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                                "[X11] Could not make a form of up to %llu bytes; refused %zu requests",
                                static_cast<unsigned long long>(form->bound), form->waiting.size());
    }
    std::vector<halv_x11_form::waiting_request> waiting;
    waiting.swap(form->waiting);
    for (const auto &each : waiting) {
        if (bytes) write_answer(owner, each.request, each.type, bytes);
        notify_requestor(owner, each.request, bytes ? property_of(each.request) : xcb_atom_t(XCB_NONE));
    }
    std::vector<std::shared_ptr<halv_x11_form>> dependents;
    dependents.swap(form->dependents);
    for (const auto &dependent : dependents) {
        if (!bytes) {
            finish_making(owner, dependent, nullptr);
            continue;
        }
        // Already listed and counted as in the making.
        dependent->input = bytes;
        std::lock_guard<std::mutex> hold(owner->lock);
        owner->to_make.push_back({dependent, bytes, nullptr});
        owner->work.notify_one();
    }
}

// The forms the maker thread made: each answers the requests that wait for it.
void answer_made_forms(halv_x11_owner *owner) {
    std::vector<halv_x11_form_job> made;
    {
        std::lock_guard<std::mutex> hold(owner->lock);
        made.swap(owner->made);
    }
    for (auto &job : made) finish_making(owner, job.form, job.bytes);
}

// Makes one form; null when memory ran out.
std::shared_ptr<const halv_x11_bytes> make_form(const halv_x11_form_job &job) {
    try {
        if (!job.input) return nullptr;
        return std::make_shared<const halv_x11_bytes>(job.form->make(*job.input));
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// The maker thread: makes the forms asked for, in turn, and wakes the
// listener with each.
void run_maker(halv_x11_owner *owner) {
    std::unique_lock<std::mutex> hold(owner->lock);
    for (;;) {
        owner->work.wait(hold, [owner] { return owner->maker_stop || !owner->to_make.empty(); });
        if (owner->maker_stop) return;
        halv_x11_form_job job = std::move(owner->to_make.front());
        owner->to_make.erase(owner->to_make.begin());
        hold.unlock();
        job.bytes = make_form(job);
        job.input = nullptr;
        hold.lock();
        owner->made.push_back(std::move(job));
        poke(owner->wake[1]);
    }
}

void stop_maker(halv_x11_owner *owner) {
    {
        std::lock_guard<std::mutex> hold(owner->lock);
        owner->maker_stop = true;
        owner->work.notify_all();
    }
    if (owner->maker.joinable()) owner->maker.join();
    std::lock_guard<std::mutex> hold(owner->lock);
    owner->to_make.clear();
    owner->made.clear();
}

void handle_request(halv_x11_owner *owner, const xcb_selection_request_event_t &request) {
    if (!answer(owner, request)) notify_requestor(owner, request, XCB_NONE);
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

// A requestor that has not taken a chunk within the stall limit is given the
// empty end in place of it: it stops waiting, with fewer bytes than the
// transfer announced, instead of waiting for ever for a chunk that will not
// come.
void end_transfer_short(halv_x11_owner *owner, size_t index, const char *why) {
    const halv_x11_outgoing &transfer = owner->outgoing[index];
    halvvchan_clipboard_log(owner->instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                            "[X11] Ended an incremental transfer of %zu bytes after %zu: %s", transfer.bytes->size(),
                            transfer.offset, why);
    xcb_change_property(owner->connection, XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property, transfer.type,
                        8, 0, nullptr);
    finish_transfer(owner, index);
}

void drop_stalled_transfers(halv_x11_owner *owner) {
    const auto now = halv_x11_clock::now();
    for (size_t i = owner->outgoing.size(); i-- > 0;)
        if (owner->outgoing[i].deadline <= now) end_transfer_short(owner, i, "the requestor stopped reading");
}

// At exit every requestor still waiting learns that nothing more comes.
void end_every_request(halv_x11_owner *owner) {
    for (const auto &form : owner->making) {
        for (const auto &each : form->waiting) notify_requestor(owner, each.request, XCB_NONE);
        form->waiting.clear();
        form->dependents.clear();
    }
    owner->making.clear();
    for (size_t i = owner->outgoing.size(); i-- > 0;) end_transfer_short(owner, i, "the channel is closing");
    xcb_flush(owner->connection);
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
    owner->maker_stop = false;
    owner->maker = std::thread(run_maker, owner);
    return true;
}

void halv_x11_owner_close(halv_x11_owner *owner) {
    stop_maker(owner);
    // A form waiting for its base holds it, and the base holds the form.
    for (const auto &form : owner->making) form->dependents.clear();
    owner->making.clear();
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
    // A form in the making is finished, but none after it is begun.
    std::lock_guard<std::mutex> hold(owner->lock);
    owner->maker_stop = true;
    owner->work.notify_all();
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
        if (descriptors[2].revents != 0) {
            end_every_request(owner);
            return 0;
        }
        if (descriptors[1].revents != 0) drain(owner->wake[0]);
        answer_made_forms(owner);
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

void halv_x11_owner_set_offers(halv_x11_owner *owner, std::vector<halv_x11_offer> offers) {
    std::lock_guard<std::mutex> hold(owner->lock);
    owner->offers = std::move(offers);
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
