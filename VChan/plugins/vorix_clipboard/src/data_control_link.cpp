// The compositor's data control. The link's thread owns the Wayland
// connection's reading and dispatching: it polls the connection, a wake-up
// descriptor and the pipes it is writing to readers. Other threads make
// their requests under the link's mutex, which the thread holds while it
// dispatches, and wake it to flush them. Every wait is a poll that the stop
// descriptor ends, so a compositor that is gone or stuck never holds a stop.
//
// Each content the link puts on the clipboard carries a type of its own
// (the marker), so the selection events its own changes cause are known as
// such whichever order the compositor sends them in: only other programs'
// changes count.
//
// Another program's offer is counted as its types arrive: past the bound on
// their number or size the rest are not kept, and the offer is neither read
// nor shared. A connection the compositor ends is made again by the link's
// thread, after a pause that doubles up to a bound; meanwhile the link holds
// nothing and every call answers as with an empty clipboard.
#include "data_control_link.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "clipboard_instance.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"
#include "x11_limits.h"

namespace {

constexpr const char *kTag = "[Data control]";
// How long the compositor may take to answer while the link starts.
constexpr int kAnswerMs = 5000;
// Readers served at once; a further one is refused until one ends.
constexpr size_t kMostTransfers = 16;
constexpr uint32_t kManagerVersion = 2;
// The pauses before connecting again: the first, and the longest.
constexpr int kFirstRetryMs = 100;
constexpr int kLongestRetryMs = 10000;

using halv_bytes = std::vector<unsigned char>;
using halv_item = halv_data_control_item;

struct halv_offer_record {
    zwlr_data_control_offer_v1 *offer = nullptr;
    halv_mime_list types;
    halv_mime_tally tally;
};

}  // namespace

struct halv_data_control {
    halv_clipboard_instance *instance = nullptr;
    wl_display *display = nullptr;
    wl_registry *registry = nullptr;
    wl_seat *seat = nullptr;
    zwlr_data_control_manager_v1 *manager = nullptr;
    uint32_t manager_version = 0;
    zwlr_data_control_device_v1 *device = nullptr;
    std::string marker;
    int wake_fd = -1;
    int stop_fd = -1;
    std::thread loop;

    std::mutex mutex;
    std::condition_variable changed;
    // Under the mutex.
    std::vector<std::unique_ptr<halv_offer_record>> offers;
    halv_offer_record *selection = nullptr;
    zwlr_data_control_source_v1 *source = nullptr;
    std::vector<halv_item> content;
    std::vector<halv_pipe_transfer> transfers;
    int32_t changes = 0;
    bool stopped = false;
    // The connection ended (the link's thread connects again); until it has,
    // only the link's thread touches the Wayland objects.
    bool gone = false;
    // The compositor ended the seat's data control.
    bool finished = false;
};

namespace {

void wake(halv_data_control *link) {
    const uint64_t one = 1;
    if (write(link->wake_fd, &one, sizeof one) < 0) {
        // Already readable: the thread wakes anyway.
    }
}

// ---- Offers other programs make ----

void destroy_record(halv_data_control *link, halv_offer_record *record) {
    if (record == nullptr) return;
    if (link->selection == record) link->selection = nullptr;
    zwlr_data_control_offer_v1_destroy(record->offer);
    link->offers.erase(std::remove_if(link->offers.begin(), link->offers.end(),
                                      [record](const std::unique_ptr<halv_offer_record> &each) {
                                          return each.get() == record;
                                      }),
                       link->offers.end());
}

halv_offer_record *record_of(zwlr_data_control_offer_v1 *offer) {
    return offer != nullptr ? static_cast<halv_offer_record *>(zwlr_data_control_offer_v1_get_user_data(offer))
                            : nullptr;
}

void on_offer_type(void *data, zwlr_data_control_offer_v1 *, const char *mime_type) {
    auto *record = static_cast<halv_offer_record *>(data);
    if (record->tally.add(std::strlen(mime_type))) record->types.emplace_back(mime_type);
}

// Each listener's handlers are set by name: the interface definition alone
// decides which event is which on the wire.
zwlr_data_control_offer_v1_listener offer_listener() {
    zwlr_data_control_offer_v1_listener listener{};
    listener.offer = on_offer_type;
    return listener;
}

const zwlr_data_control_offer_v1_listener kOfferListener = offer_listener();

void on_data_offer(void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer) {
    auto *link = static_cast<halv_data_control *>(data);
    auto record = std::make_unique<halv_offer_record>();
    record->offer = offer;
    zwlr_data_control_offer_v1_add_listener(offer, &kOfferListener, record.get());
    link->offers.push_back(std::move(record));
}

void on_selection(void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer) {
    auto *link = static_cast<halv_data_control *>(data);
    halv_offer_record *record = record_of(offer);
    if (link->selection != record) destroy_record(link, link->selection);
    link->selection = record;
    if (record != nullptr && !record->tally.within()) {
        halvvchan_clipboard_log(link->instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                                "%s Ignored another program's copy: it offers %llu types in %llu bytes (at most %u "
                                "types in %u bytes are read)",
                                kTag, static_cast<unsigned long long>(record->tally.types),
                                static_cast<unsigned long long>(record->tally.bytes),
                                static_cast<unsigned>(kHalvMimeMostTypes),
                                static_cast<unsigned>(kHalvMimeMostTypeBytes));
        record->types.clear();
        return;
    }
    if (record != nullptr && halv_mime_offered(record->types, link->marker.c_str())) return;
    ++link->changes;
    link->changed.notify_all();
}

// The primary selection is not shared; its offers go at once.
void on_primary_selection(void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer) {
    destroy_record(static_cast<halv_data_control *>(data), record_of(offer));
}

void on_finished(void *data, zwlr_data_control_device_v1 *) {
    auto *link = static_cast<halv_data_control *>(data);
    halvvchan_clipboard_log(link->instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                            "%s The compositor ended the seat's data control", kTag);
    link->finished = true;
}

zwlr_data_control_device_v1_listener device_listener() {
    zwlr_data_control_device_v1_listener listener{};
    listener.data_offer = on_data_offer;
    listener.selection = on_selection;
    listener.finished = on_finished;
    listener.primary_selection = on_primary_selection;
    return listener;
}

const zwlr_data_control_device_v1_listener kDeviceListener = device_listener();

// ---- What this link offers ----

void end_transfer(halv_pipe_transfer *transfer) {
    close(transfer->fd);
    transfer->fd = -1;
}

void on_send(void *data, zwlr_data_control_source_v1 *source, const char *mime_type, int32_t fd) {
    auto *link = static_cast<halv_data_control *>(data);
    const auto item = std::find_if(link->content.begin(), link->content.end(),
                                   [mime_type](const halv_item &each) { return each.type == mime_type; });
    if (source != link->source || item == link->content.end()) {
        close(fd);
        return;
    }
    if (link->transfers.size() >= kMostTransfers) {
        halvvchan_clipboard_log(link->instance, HALV_CLPBD_LOG_WARNING, 0,
                                "%s Refused a paste of %s: %u pastes are still being written", kTag, mime_type,
                                static_cast<unsigned>(link->transfers.size()));
        close(fd);
        return;
    }
    halv_pipe_transfer transfer;
    transfer.fd = fd;
    transfer.bytes = item->bytes;
    halv_pipe_transfer_begin(&transfer, g_halv_x11_limits.stall_ms.load());
    link->transfers.push_back(std::move(transfer));
}

void drop_source(halv_data_control *link) {
    if (link->source != nullptr) zwlr_data_control_source_v1_destroy(link->source);
    link->source = nullptr;
    link->content.clear();
}

// Another program took the clipboard: the content goes, except what
// readers are still being given. (A source this link replaced was
// destroyed then, and hears nothing more.)
void on_cancelled(void *data, zwlr_data_control_source_v1 *source) {
    auto *link = static_cast<halv_data_control *>(data);
    if (source == link->source) drop_source(link);
}

zwlr_data_control_source_v1_listener source_listener() {
    zwlr_data_control_source_v1_listener listener{};
    listener.send = on_send;
    listener.cancelled = on_cancelled;
    return listener;
}

const zwlr_data_control_source_v1_listener kSourceListener = source_listener();

// ---- The connection ----

void on_global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version) {
    auto *link = static_cast<halv_data_control *>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && link->seat == nullptr) {
        link->seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 && link->manager == nullptr) {
        link->manager_version = std::min(version, kManagerVersion);
        link->manager = static_cast<zwlr_data_control_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, link->manager_version));
    }
}

void on_global_remove(void *, wl_registry *, uint32_t) {}

const wl_registry_listener kRegistryListener = {on_global, on_global_remove};

void on_sync_done(void *data, wl_callback *, uint32_t) { *static_cast<bool *>(data) = true; }

const wl_callback_listener kSyncListener = {on_sync_done};

// A round trip that gives up when the compositor does not answer in time,
// or when the link is stopped.
bool bounded_round_trip(wl_display *display, int stop_fd) {
    bool done = false;
    wl_callback *callback = wl_display_sync(display);
    wl_callback_add_listener(callback, &kSyncListener, &done);
    const auto deadline = halv_pipe_clock::now() + std::chrono::milliseconds(kAnswerMs);
    bool fine = true;
    while (!done && fine) {
        while (fine && wl_display_prepare_read(display) != 0) fine = wl_display_dispatch_pending(display) >= 0;
        if (!fine || done) {
            if (fine) wl_display_cancel_read(display);
            break;
        }
        wl_display_flush(display);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - halv_pipe_clock::now()).count();
        pollfd descriptors[2] = {{wl_display_get_fd(display), POLLIN, 0}, {stop_fd, POLLIN, 0}};
        const int ready = left > 0 ? poll(descriptors, 2, static_cast<int>(left) + 1) : 0;
        if (ready > 0 && descriptors[1].revents != 0) {
            wl_display_cancel_read(display);
            fine = false;
        } else if (ready > 0) {
            fine = wl_display_read_events(display) == 0 && wl_display_dispatch_pending(display) >= 0;
        } else {
            wl_display_cancel_read(display);
            fine = ready < 0 && errno == EINTR;
        }
    }
    wl_callback_destroy(callback);
    return done;
}

void close_descriptor(int *fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

// What the connection held: its objects, the content this link offered and
// the pastes of it under way. The descriptors and the thread stay.
void drop_connection(halv_data_control *link) {
    for (halv_pipe_transfer &transfer : link->transfers) end_transfer(&transfer);
    link->transfers.clear();
    while (!link->offers.empty()) destroy_record(link, link->offers.back().get());
    if (link->display != nullptr) {
        drop_source(link);
        if (link->device != nullptr) zwlr_data_control_device_v1_destroy(link->device);
        if (link->manager != nullptr) zwlr_data_control_manager_v1_destroy(link->manager);
        if (link->seat != nullptr) wl_seat_destroy(link->seat);
        if (link->registry != nullptr) wl_registry_destroy(link->registry);
        wl_display_flush(link->display);
        wl_display_disconnect(link->display);
    }
    link->content.clear();
    link->device = nullptr;
    link->manager = nullptr;
    link->seat = nullptr;
    link->registry = nullptr;
    link->display = nullptr;
}

// Everything the link holds; every thread that used it has ended.
void close_link(halv_data_control *link) {
    drop_connection(link);
    close_descriptor(&link->wake_fd);
    close_descriptor(&link->stop_fd);
}

// Connects, and gets the seat's data device and its current selection;
// false with the reason when the compositor lacks what it takes.
bool connect_link(halv_data_control *link, std::string *why) {
    const char *name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || *name == '\0') {
        *why = "WAYLAND_DISPLAY is not set";
        return false;
    }
    link->finished = false;
    link->display = wl_display_connect(nullptr);
    if (link->display == nullptr) {
        *why = std::string("no Wayland compositor answers at ") + name;
        return false;
    }
    link->registry = wl_display_get_registry(link->display);
    wl_registry_add_listener(link->registry, &kRegistryListener, link);
    if (!bounded_round_trip(link->display, link->stop_fd)) {
        *why = std::string("the Wayland compositor at ") + name + " did not answer";
        return false;
    }
    if (link->manager == nullptr || link->seat == nullptr) {
        *why = std::string("the Wayland compositor at ") + name +
               (link->manager == nullptr ? " offers no data-control protocol (zwlr_data_control_manager_v1)"
                                         : " has no seat");
        return false;
    }
    link->device = zwlr_data_control_manager_v1_get_data_device(link->manager, link->seat);
    zwlr_data_control_device_v1_add_listener(link->device, &kDeviceListener, link);
    if (!bounded_round_trip(link->display, link->stop_fd)) {
        *why = std::string("the Wayland compositor at ") + name + " did not answer";
        return false;
    }
    // What was on the clipboard before is no copy of the user's.
    link->changes = 0;
    if (link->finished) *why = std::string("the Wayland compositor at ") + name + " ended the seat's data control";
    return !link->finished;
}

// Pastes of earlier contents keep those contents' bytes: with the content
// on the clipboard now they stay within the body limit, as the X11 owner's
// outstanding requests do. The latest pastes go on; earlier ones past the
// limit are cut short (the link's thread ends them).
void cut_past_budget(halv_data_control *link) {
    const uint64_t budget = g_halv_clipboard_decompressed_limit.load();
    std::vector<const halv_bytes *> counted;
    uint64_t held = 0;
    for (const halv_item &item : link->content) {
        if (std::find(counted.begin(), counted.end(), item.bytes.get()) != counted.end()) continue;
        counted.push_back(item.bytes.get());
        held += item.bytes->size();
    }
    for (auto transfer = link->transfers.rbegin(); transfer != link->transfers.rend(); ++transfer) {
        const halv_bytes *bytes = transfer->bytes.get();
        if (std::find(counted.begin(), counted.end(), bytes) != counted.end()) continue;
        if (held + bytes->size() > budget) {
            transfer->cut = true;
            continue;
        }
        counted.push_back(bytes);
        held += bytes->size();
    }
}

// ---- The link's thread ----

// Under the mutex, on the link's thread.
void lost_connection(halv_data_control *link) {
    if (!link->stopped)
        halvvchan_clipboard_log(link->instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                                "%s The connection to the Wayland compositor ended (error %d); the clipboard is "
                                "not shared until it is made again",
                                kTag, wl_display_get_error(link->display));
    drop_connection(link);
    link->gone = true;
    link->changed.notify_all();
}

int poll_timeout(const halv_data_control &link) {
    if (link.transfers.empty()) return -1;
    auto first = link.transfers.front().stall_deadline;
    for (const halv_pipe_transfer &transfer : link.transfers) first = std::min(first, transfer.stall_deadline);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(first - halv_pipe_clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left) + 1;
}

// Writes to the readers whose pipes take more, and gives up on those that
// took nothing for the stall limit.
void serve_transfers(halv_data_control *link, const std::vector<pollfd> &polled) {
    const uint32_t stall_ms = g_halv_x11_limits.stall_ms.load();
    const auto now = halv_pipe_clock::now();
    for (halv_pipe_transfer &transfer : link->transfers) {
        const auto seen = std::find_if(polled.begin() + 3, polled.end(),
                                       [&transfer](const pollfd &each) { return each.fd == transfer.fd; });
        if (transfer.cut) {
            halvvchan_clipboard_log(link->instance, HALV_CLPBD_LOG_WARNING, 0,
                                    "%s Cut short a paste of an earlier content (%llu of %llu bytes): with the "
                                    "content now on the clipboard it would hold more than %u bytes",
                                    kTag, static_cast<unsigned long long>(transfer.written),
                                    static_cast<unsigned long long>(transfer.bytes->size()),
                                    g_halv_clipboard_decompressed_limit.load());
            end_transfer(&transfer);
        } else if (seen != polled.end() && seen->revents != 0) {
            const halv_pipe_write result = halv_pipe_write_some(&transfer, stall_ms);
            if (result != halv_pipe_write::more) end_transfer(&transfer);
        } else if (now >= transfer.stall_deadline) {
            halvvchan_clipboard_log(link->instance, HALV_CLPBD_LOG_WARNING, 0,
                                    "%s Gave up a paste: the program took nothing for %u ms (%llu of %llu bytes)",
                                    kTag, stall_ms, static_cast<unsigned long long>(transfer.written),
                                    static_cast<unsigned long long>(transfer.bytes->size()));
            end_transfer(&transfer);
        }
    }
    link->transfers.erase(std::remove_if(link->transfers.begin(), link->transfers.end(),
                                         [](const halv_pipe_transfer &each) { return each.fd < 0; }),
                          link->transfers.end());
}

std::vector<pollfd> poll_set(const halv_data_control &link, bool flush_pending) {
    const auto connection_events = static_cast<short>(POLLIN | (flush_pending ? POLLOUT : 0));
    std::vector<pollfd> polled{{wl_display_get_fd(link.display), connection_events, 0},
                               {link.wake_fd, POLLIN, 0},
                               {link.stop_fd, POLLIN, 0}};
    for (const halv_pipe_transfer &transfer : link.transfers) polled.push_back({transfer.fd, POLLOUT, 0});
    return polled;
}

// One turn: dispatch what has come, flush what was asked, wait. False once
// the connection has ended.
bool turn(halv_data_control *link, std::unique_lock<std::mutex> &lock) {
    while (wl_display_prepare_read(link->display) != 0)
        if (wl_display_dispatch_pending(link->display) < 0) return false;
    bool flush_pending = false;
    if (wl_display_flush(link->display) < 0) {
        flush_pending = errno == EAGAIN;
        if (!flush_pending) {
            wl_display_cancel_read(link->display);
            return false;
        }
    }
    std::vector<pollfd> polled = poll_set(*link, flush_pending);
    const int timeout = poll_timeout(*link);
    lock.unlock();
    const int ready = poll(polled.data(), polled.size(), timeout);
    lock.lock();
    if (ready < 0 && errno != EINTR) {
        wl_display_cancel_read(link->display);
        return false;
    }
    if (ready > 0 && (polled[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
        if (wl_display_read_events(link->display) < 0) return false;
    } else {
        wl_display_cancel_read(link->display);
    }
    uint64_t count = 0;
    if (ready > 0 && polled[1].revents != 0 && read(link->wake_fd, &count, sizeof count) < 0) {
        // Nothing to take: another turn reads it.
    }
    if (wl_display_dispatch_pending(link->display) < 0) return false;
    serve_transfers(link, polled);
    return true;
}

// Waits the pause out; false when the link was stopped meanwhile.
bool pause_unless_stopped(halv_data_control *link, int pause_ms) {
    const auto deadline = halv_pipe_clock::now() + std::chrono::milliseconds(pause_ms);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - halv_pipe_clock::now()).count();
        if (left <= 0) return true;
        pollfd stop{link->stop_fd, POLLIN, 0};
        const int ready = poll(&stop, 1, static_cast<int>(left) + 1);
        if (ready > 0) return false;
        if (ready < 0 && errno != EINTR) return false;
    }
}

// A pause, then a new connection, made without the mutex: while the link is
// gone no other thread touches its Wayland objects. What is on the clipboard
// when it is back is shared, as a copy another program may have made
// meanwhile; an offer past the bound was ignored as it came.
void connect_again(halv_data_control *link, std::unique_lock<std::mutex> &lock, int *pause_ms) {
    lock.unlock();
    std::string why;
    const bool paused = pause_unless_stopped(link, *pause_ms);
    const bool connected = paused && connect_link(link, &why);
    if (!connected) drop_connection(link);
    lock.lock();
    if (link->stopped) return;
    if (!connected) {
        *pause_ms = std::min(*pause_ms * 2, kLongestRetryMs);
        halvvchan_clipboard_log(link->instance, HALV_CLPBD_LOG_WARNING, 0,
                                "%s Could not connect to the Wayland compositor again (%s); next try in %d ms", kTag,
                                why.c_str(), *pause_ms);
        return;
    }
    *pause_ms = kFirstRetryMs;
    link->gone = false;
    link->changes = link->selection != nullptr && !link->selection->types.empty() ? 1 : 0;
    halvvchan_clipboard_log(link->instance, HALV_CLPBD_LOG_INFO, 0,
                            "%s Connected to the Wayland compositor again; the clipboard is shared again", kTag);
    link->changed.notify_all();
}

void run(halv_data_control *link) {
    // A reader gone while its pipe is written is an error result here, not a signal.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    std::unique_lock<std::mutex> lock(link->mutex);
    int pause_ms = kFirstRetryMs;
    while (!link->stopped) {
        if (link->gone) {
            connect_again(link, lock, &pause_ms);
        } else if (!turn(link, lock) || link->finished) {
            lost_connection(link);
        }
    }
    for (halv_pipe_transfer &transfer : link->transfers) end_transfer(&transfer);
    link->transfers.clear();
}

// A source offering `content` and the marker becomes the selection in one
// change; the one before goes (its readers keep their bytes). A source
// cannot take types once it is the selection, so a format that joins an
// update comes with a new source holding the update's content so far.
bool put_content(halv_data_control *link, std::vector<halv_item> content) {
    {
        std::lock_guard<std::mutex> lock(link->mutex);
        if (link->stopped || link->gone) return false;
        zwlr_data_control_source_v1 *source = nullptr;
        if (!content.empty()) {
            source = zwlr_data_control_manager_v1_create_data_source(link->manager);
            zwlr_data_control_source_v1_add_listener(source, &kSourceListener, link);
            for (const halv_item &item : content) zwlr_data_control_source_v1_offer(source, item.type.c_str());
            zwlr_data_control_source_v1_offer(source, link->marker.c_str());
        }
        zwlr_data_control_device_v1_set_selection(link->device, source);
        drop_source(link);
        link->source = source;
        link->content = std::move(content);
        cut_past_budget(link);
    }
    wake(link);
    return true;
}

}  // namespace

halv_data_control *halv_data_control_open(halv_clipboard_instance *instance, std::string *why) {
    auto link = std::make_unique<halv_data_control>();
    link->instance = instance;
    link->marker = "application/x-halvane-vorix-clipboard;pid=" + std::to_string(getpid()) +
                   (instance->server_flag != 0 ? ";half=server" : ";half=client");
    link->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    link->stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (link->wake_fd < 0 || link->stop_fd < 0) {
        *why = "no event descriptor could be made";
        close_link(link.get());
        return nullptr;
    }
    if (!connect_link(link.get(), why)) {
        close_link(link.get());
        return nullptr;
    }
    try {
        link->loop = std::thread(run, link.get());
    } catch (const std::system_error &) {
        *why = "no thread could be started for the Wayland connection";
        close_link(link.get());
        return nullptr;
    }
    return link.release();
}

uint32_t halv_data_control_version(const halv_data_control *link) { return link->manager_version; }

halv_mime_list halv_data_control_types(halv_data_control *link) {
    std::lock_guard<std::mutex> lock(link->mutex);
    return !link->gone && link->selection != nullptr ? link->selection->types : halv_mime_list();
}

halv_pipe_read halv_data_control_read(halv_data_control *link, const char *type, halv_bytes *data) {
    int fds[2] = {-1, -1};
    {
        std::lock_guard<std::mutex> lock(link->mutex);
        if (link->stopped || link->gone) return halv_pipe_read::stopped;
        if (link->selection == nullptr || !halv_mime_offered(link->selection->types, type))
            return halv_pipe_read::failed;
        if (pipe2(fds, O_CLOEXEC) != 0) return halv_pipe_read::failed;
        zwlr_data_control_offer_v1_receive(link->selection->offer, type, fds[1]);
        close(fds[1]);
    }
    wake(link);
    halv_pipe_limits limits;
    limits.size = g_halv_clipboard_decompressed_limit.load();
    limits.stall_ms = g_halv_x11_limits.stall_ms.load();
    limits.total_ms = g_halv_x11_limits.transfer_ms.load();
    const halv_pipe_read result = halv_pipe_read_all(fds[0], link->stop_fd, limits, data);
    close(fds[0]);
    return result;
}

std::vector<halv_data_control_item> halv_data_control_content(halv_data_control *link) {
    std::lock_guard<std::mutex> lock(link->mutex);
    return link->gone ? std::vector<halv_data_control_item>() : link->content;
}

bool halv_data_control_put(halv_data_control *link, std::vector<halv_data_control_item> content) {
    return put_content(link, std::move(content));
}

int32_t halv_data_control_wait_for_change(halv_data_control *link) {
    std::unique_lock<std::mutex> lock(link->mutex);
    // While the link is gone its thread alone touches the count.
    link->changed.wait(lock, [link] { return link->stopped || (!link->gone && link->changes > 0); });
    if (link->stopped) return 0;
    const int32_t changes = link->changes;
    link->changes = 0;
    return changes;
}

void halv_data_control_stop(halv_data_control *link) {
    {
        std::lock_guard<std::mutex> lock(link->mutex);
        link->stopped = true;
        link->changed.notify_all();
    }
    const uint64_t one = 1;
    if (write(link->stop_fd, &one, sizeof one) < 0) {
        // An eventfd at its limit is readable already.
    }
    if (link->loop.joinable()) link->loop.join();
}

void halv_data_control_close(halv_data_control *link) {
    if (link == nullptr) return;
    close_link(link);
    delete link;
}
