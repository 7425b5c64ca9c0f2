// The compositor's data control as the channel's local clipboard. What
// crosses, and every bound, is the other bodies': text, rich text and
// images, never a file list; a body within the inflate limit, an image
// within the image bound, content named by MIME type as on the desktop body.
//
// The body's thread owns the Wayland connection's reading and dispatching:
// it polls the connection, a wake-up descriptor and the pipes it is writing
// to readers. The plug-in's other threads make their requests under the
// body's mutex, which the thread holds while it dispatches, and wake it to
// flush them. Every wait is a poll that the stop descriptor ends, so a
// compositor that is gone or stuck never holds a stop.
//
// Each content this body puts on the clipboard carries a type of its own
// (the marker), so the selection events its own changes cause are known as
// such whichever order the compositor sends them in: only other programs'
// changes count as copies, and nothing the host sent comes back.
#include "clipboard_data_control.h"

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
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "clipboard_body_common.h"
#include "clipboard_image_codec.h"
#include "clipboard_instance.h"
#include "clipboard_mime_types.h"
#include "clipboard_pipe_io.h"
#include "clipboard_text_codec.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"
#include "x11_limits.h"

namespace halv_data_control_body {
namespace {

constexpr uint32_t kFormatImage = kHalvClipboardBodyFormatImage;
constexpr uint32_t kFormatText = kHalvClipboardBodyFormatText;
constexpr const char *kTag = "[Data control]";
// How long the compositor may take to answer while the body starts.
constexpr int kAnswerMs = 5000;
// Readers served at once; a further one is refused until one ends.
constexpr size_t kMostTransfers = 16;
constexpr uint32_t kManagerVersion = 2;

using halv_bytes = std::vector<unsigned char>;
using halv_shared_bytes = std::shared_ptr<const halv_bytes>;

struct halv_item {
    std::string type;
    halv_shared_bytes bytes;
};

struct halv_offer_record {
    zwlr_data_control_offer_v1 *offer = nullptr;
    halv_mime_list types;
};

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
    bool gone = false;

    // The transmit thread's own: the types listed last.
    halv_mime_list types;
    // The receive thread's own, as in the other bodies.
    bool update_open = false;
    bool update_emptied = false;
};

std::unique_ptr<halv_data_control> g_bodies[2];

halv_data_control *body_of(const halv_clipboard_instance *instance) {
    return g_bodies[instance->server_flag != 0 ? 1 : 0].get();
}

void wake(halv_data_control *body) {
    const uint64_t one = 1;
    if (write(body->wake_fd, &one, sizeof one) < 0) {
        // Already readable: the thread wakes anyway.
    }
}

// ---- Offers other programs make ----

void destroy_record(halv_data_control *body, halv_offer_record *record) {
    if (record == nullptr) return;
    if (body->selection == record) body->selection = nullptr;
    zwlr_data_control_offer_v1_destroy(record->offer);
    body->offers.erase(std::remove_if(body->offers.begin(), body->offers.end(),
                                      [record](const std::unique_ptr<halv_offer_record> &each) {
                                          return each.get() == record;
                                      }),
                       body->offers.end());
}

halv_offer_record *record_of(zwlr_data_control_offer_v1 *offer) {
    return offer != nullptr ? static_cast<halv_offer_record *>(zwlr_data_control_offer_v1_get_user_data(offer))
                            : nullptr;
}

void on_offer_type(void *data, zwlr_data_control_offer_v1 *, const char *mime_type) {
    static_cast<halv_offer_record *>(data)->types.emplace_back(mime_type);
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
    auto *body = static_cast<halv_data_control *>(data);
    auto record = std::make_unique<halv_offer_record>();
    record->offer = offer;
    zwlr_data_control_offer_v1_add_listener(offer, &kOfferListener, record.get());
    body->offers.push_back(std::move(record));
}

void on_selection(void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer) {
    auto *body = static_cast<halv_data_control *>(data);
    halv_offer_record *record = record_of(offer);
    if (body->selection != record) destroy_record(body, body->selection);
    body->selection = record;
    if (record != nullptr && halv_mime_offered(record->types, body->marker.c_str())) return;
    ++body->changes;
    body->changed.notify_all();
}

// The primary selection is not shared; its offers go at once.
void on_primary_selection(void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer) {
    destroy_record(static_cast<halv_data_control *>(data), record_of(offer));
}

void on_finished(void *data, zwlr_data_control_device_v1 *) {
    auto *body = static_cast<halv_data_control *>(data);
    halvvchan_clipboard_log(body->instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                            "%s The compositor ended the seat's data control; the clipboard is no longer shared",
                            kTag);
    body->gone = true;
    body->changed.notify_all();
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

// ---- What this body offers ----

void end_transfer(halv_pipe_transfer *transfer) {
    close(transfer->fd);
    transfer->fd = -1;
}

void on_send(void *data, zwlr_data_control_source_v1 *source, const char *mime_type, int32_t fd) {
    auto *body = static_cast<halv_data_control *>(data);
    const auto item = std::find_if(body->content.begin(), body->content.end(),
                                   [mime_type](const halv_item &each) { return each.type == mime_type; });
    if (source != body->source || item == body->content.end()) {
        close(fd);
        return;
    }
    if (body->transfers.size() >= kMostTransfers) {
        halvvchan_clipboard_log(body->instance, HALV_CLPBD_LOG_WARNING, 0,
                                "%s Refused a paste of %s: %u pastes are still being written", kTag, mime_type,
                                static_cast<unsigned>(body->transfers.size()));
        close(fd);
        return;
    }
    halv_pipe_transfer transfer;
    transfer.fd = fd;
    transfer.bytes = item->bytes;
    halv_pipe_transfer_begin(&transfer, g_halv_x11_limits.stall_ms.load());
    body->transfers.push_back(std::move(transfer));
}

void drop_source(halv_data_control *body) {
    if (body->source != nullptr) zwlr_data_control_source_v1_destroy(body->source);
    body->source = nullptr;
    body->content.clear();
}

// Another program took the clipboard: the content goes, except what
// readers are still being given.
void on_cancelled(void *data, zwlr_data_control_source_v1 *source) {
    auto *body = static_cast<halv_data_control *>(data);
    if (source == body->source)
        drop_source(body);
    else
        zwlr_data_control_source_v1_destroy(source);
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
    auto *body = static_cast<halv_data_control *>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && body->seat == nullptr) {
        body->seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 && body->manager == nullptr) {
        body->manager_version = std::min(version, kManagerVersion);
        body->manager = static_cast<zwlr_data_control_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, body->manager_version));
    }
}

void on_global_remove(void *, wl_registry *, uint32_t) {}

const wl_registry_listener kRegistryListener = {on_global, on_global_remove};

void on_sync_done(void *data, wl_callback *, uint32_t) { *static_cast<bool *>(data) = true; }

const wl_callback_listener kSyncListener = {on_sync_done};

// A round trip that gives up when the compositor does not answer in time.
bool bounded_round_trip(wl_display *display) {
    bool done = false;
    wl_callback *callback = wl_display_sync(display);
    wl_callback_add_listener(callback, &kSyncListener, &done);
    const auto deadline = halv_pipe_clock::now() + std::chrono::milliseconds(kAnswerMs);
    bool fine = true;
    while (!done && fine) {
        while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
        wl_display_flush(display);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - halv_pipe_clock::now()).count();
        pollfd descriptor{wl_display_get_fd(display), POLLIN, 0};
        const int ready = left > 0 ? poll(&descriptor, 1, static_cast<int>(left) + 1) : 0;
        if (ready > 0) {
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

// Everything the body holds; every thread that used it has ended.
void close_body(halv_data_control *body) {
    for (halv_pipe_transfer &transfer : body->transfers) end_transfer(&transfer);
    body->transfers.clear();
    while (!body->offers.empty()) destroy_record(body, body->offers.back().get());
    if (body->display != nullptr) {
        drop_source(body);
        if (body->device != nullptr) zwlr_data_control_device_v1_destroy(body->device);
        if (body->manager != nullptr) zwlr_data_control_manager_v1_destroy(body->manager);
        if (body->seat != nullptr) wl_seat_destroy(body->seat);
        if (body->registry != nullptr) wl_registry_destroy(body->registry);
        wl_display_flush(body->display);
        wl_display_disconnect(body->display);
    }
    body->display = nullptr;
    close_descriptor(&body->wake_fd);
    close_descriptor(&body->stop_fd);
}

// Connects, and gets the seat's data device and its current selection;
// false with the reason when the compositor lacks what it takes.
bool connect_body(halv_data_control *body, std::string *why) {
    const char *name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || *name == '\0') {
        *why = "WAYLAND_DISPLAY is not set";
        return false;
    }
    body->display = wl_display_connect(nullptr);
    if (body->display == nullptr) {
        *why = std::string("no Wayland compositor answers at ") + name;
        return false;
    }
    body->registry = wl_display_get_registry(body->display);
    wl_registry_add_listener(body->registry, &kRegistryListener, body);
    if (!bounded_round_trip(body->display)) {
        *why = std::string("the Wayland compositor at ") + name + " did not answer";
        return false;
    }
    if (body->manager == nullptr || body->seat == nullptr) {
        *why = std::string("the Wayland compositor at ") + name +
               (body->manager == nullptr ? " offers no data-control protocol (zwlr_data_control_manager_v1)"
                                         : " has no seat");
        return false;
    }
    body->device = zwlr_data_control_manager_v1_get_data_device(body->manager, body->seat);
    zwlr_data_control_device_v1_add_listener(body->device, &kDeviceListener, body);
    if (!bounded_round_trip(body->display)) {
        *why = std::string("the Wayland compositor at ") + name + " did not answer";
        return false;
    }
    // What was on the clipboard before is no copy of the user's.
    body->changes = 0;
    return !body->gone;
}

// ---- The body's thread ----

void lost_connection(halv_data_control *body) {
    if (!body->stopped && !body->gone)
        halvvchan_clipboard_log(body->instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                                "%s The connection to the Wayland compositor ended (error %d); the clipboard is "
                                "no longer shared",
                                kTag, wl_display_get_error(body->display));
    body->gone = true;
    body->changed.notify_all();
}

int poll_timeout(const halv_data_control &body) {
    if (body.transfers.empty()) return -1;
    auto first = body.transfers.front().stall_deadline;
    for (const halv_pipe_transfer &transfer : body.transfers) first = std::min(first, transfer.stall_deadline);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(first - halv_pipe_clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left) + 1;
}

// Writes to the readers whose pipes take more, and gives up on those that
// took nothing for the stall limit.
void serve_transfers(halv_data_control *body, const std::vector<pollfd> &polled) {
    const uint32_t stall_ms = g_halv_x11_limits.stall_ms.load();
    const auto now = halv_pipe_clock::now();
    for (halv_pipe_transfer &transfer : body->transfers) {
        const auto seen = std::find_if(polled.begin() + 3, polled.end(),
                                       [&transfer](const pollfd &each) { return each.fd == transfer.fd; });
        if (seen != polled.end() && seen->revents != 0) {
            const halv_pipe_write result = halv_pipe_write_some(&transfer, stall_ms);
            if (result != halv_pipe_write::more) end_transfer(&transfer);
        } else if (now >= transfer.stall_deadline) {
            halvvchan_clipboard_log(body->instance, HALV_CLPBD_LOG_WARNING, 0,
                                    "%s Gave up a paste: the program took nothing for %u ms (%llu of %llu bytes)",
                                    kTag, stall_ms, static_cast<unsigned long long>(transfer.written),
                                    static_cast<unsigned long long>(transfer.bytes->size()));
            end_transfer(&transfer);
        }
    }
    body->transfers.erase(std::remove_if(body->transfers.begin(), body->transfers.end(),
                                         [](const halv_pipe_transfer &each) { return each.fd < 0; }),
                          body->transfers.end());
}

std::vector<pollfd> poll_set(const halv_data_control &body, bool flush_pending) {
    const auto connection_events = static_cast<short>(POLLIN | (flush_pending ? POLLOUT : 0));
    std::vector<pollfd> polled{{wl_display_get_fd(body.display), connection_events, 0},
                               {body.wake_fd, POLLIN, 0},
                               {body.stop_fd, POLLIN, 0}};
    for (const halv_pipe_transfer &transfer : body.transfers) polled.push_back({transfer.fd, POLLOUT, 0});
    return polled;
}

// One turn: dispatch what has come, flush what was asked, wait. False once
// the connection has ended.
bool turn(halv_data_control *body, std::unique_lock<std::mutex> &lock) {
    while (wl_display_prepare_read(body->display) != 0)
        if (wl_display_dispatch_pending(body->display) < 0) return false;
    bool flush_pending = false;
    if (wl_display_flush(body->display) < 0) {
        flush_pending = errno == EAGAIN;
        if (!flush_pending) {
            wl_display_cancel_read(body->display);
            return false;
        }
    }
    std::vector<pollfd> polled = poll_set(*body, flush_pending);
    const int timeout = poll_timeout(*body);
    lock.unlock();
    const int ready = poll(polled.data(), polled.size(), timeout);
    lock.lock();
    if (ready < 0 && errno != EINTR) {
        wl_display_cancel_read(body->display);
        return false;
    }
    if (ready > 0 && (polled[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
        if (wl_display_read_events(body->display) < 0) return false;
    } else {
        wl_display_cancel_read(body->display);
    }
    uint64_t count = 0;
    if (ready > 0 && polled[1].revents != 0 && read(body->wake_fd, &count, sizeof count) < 0) {
        // Nothing to take: another turn reads it.
    }
    if (wl_display_dispatch_pending(body->display) < 0) return false;
    serve_transfers(body, polled);
    return true;
}

void run(halv_data_control *body) {
    // A reader gone while its pipe is written is an error result here, not a signal.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    std::unique_lock<std::mutex> lock(body->mutex);
    while (!body->stopped && !body->gone)
        if (!turn(body, lock)) lost_connection(body);
    for (halv_pipe_transfer &transfer : body->transfers) end_transfer(&transfer);
    body->transfers.clear();
}

// ---- Reading another program's content (the transmit thread) ----

halv_pipe_read read_type(halv_data_control *body, const char *type, halv_bytes *data) {
    int fds[2] = {-1, -1};
    {
        std::lock_guard<std::mutex> lock(body->mutex);
        if (body->stopped || body->gone) return halv_pipe_read::stopped;
        if (body->selection == nullptr || !halv_mime_offered(body->selection->types, type))
            return halv_pipe_read::failed;
        if (pipe2(fds, O_CLOEXEC) != 0) return halv_pipe_read::failed;
        zwlr_data_control_offer_v1_receive(body->selection->offer, type, fds[1]);
        close(fds[1]);
    }
    wake(body);
    halv_pipe_limits limits;
    limits.size = g_halv_clipboard_decompressed_limit.load();
    limits.stall_ms = g_halv_x11_limits.stall_ms.load();
    limits.total_ms = g_halv_x11_limits.transfer_ms.load();
    const halv_pipe_read result = halv_pipe_read_all(fds[0], body->stop_fd, limits, data);
    close(fds[0]);
    return result;
}

bool fetch(halv_clipboard_instance *instance, const char *type, halv_bytes *data) {
    halv_data_control *body = body_of(instance);
    if (type == nullptr || body == nullptr) return false;
    const halv_pipe_read result = read_type(body, type, data);
    if (result == halv_pipe_read::ok) return true;
    const bool warn = result == halv_pipe_read::too_large || result == halv_pipe_read::too_slow;
    halvvchan_clipboard_log(instance, warn ? HALV_CLPBD_LOG_WARNING : HALV_CLPBD_LOG_DETAIL,
                            warn ? HALV_CLPBD_RESULT_FAILURE : 0, "%s The clipboard's %s was %s (limit %u bytes)", kTag,
                            type, halv_pipe_read_text(result), g_halv_clipboard_decompressed_limit.load());
    return false;
}

bool copy_text(halv_clipboard_instance *instance) {
    const char *type = halv_mime_text_type(body_of(instance)->types);
    halv_bytes text;
    if (!fetch(instance, type, &text)) return false;
    if (std::strcmp(type, kHalvMimeLatin1Type) == 0) {
        const std::string utf8 = halvvchan_clipboard_latin1_to_utf8(text.data(), text.size());
        text.assign(utf8.begin(), utf8.end());
    }
    return halvvchan_clipboard_body_fill_buffer_with_text(instance, kTag, text);
}

bool copy_rtf(halv_clipboard_instance *instance) {
    halv_bytes rtf;
    if (!fetch(instance, halv_mime_rtf_type(body_of(instance)->types), &rtf)) return false;
    return halvvchan_clipboard_body_fill_buffer_with_rtf(instance, rtf);
}

bool copy_image(halv_clipboard_instance *instance) {
    const char *type = halv_mime_image_type(body_of(instance)->types);
    halv_bytes file;
    if (!fetch(instance, type, &file)) return false;
    return halvvchan_clipboard_body_fill_buffer_with_image(instance, kTag, file,
                                                           std::strcmp(type, kHalvMimeImageBmp) == 0);
}

// ---- Setting the clipboard (the receive thread) ----

// A source offering `content` and the marker becomes the selection in one
// change; the one before goes (its readers keep their bytes). A source
// cannot take types once it is the selection, so a format that joins an
// update comes with a new source holding the update's content so far.
bool put_content(halv_data_control *body, std::vector<halv_item> content) {
    {
        std::lock_guard<std::mutex> lock(body->mutex);
        if (body->stopped || body->gone) return false;
        zwlr_data_control_source_v1 *source = nullptr;
        if (!content.empty()) {
            source = zwlr_data_control_manager_v1_create_data_source(body->manager);
            zwlr_data_control_source_v1_add_listener(source, &kSourceListener, body);
            for (const halv_item &item : content) zwlr_data_control_source_v1_offer(source, item.type.c_str());
            zwlr_data_control_source_v1_offer(source, body->marker.c_str());
        }
        zwlr_data_control_device_v1_set_selection(body->device, source);
        drop_source(body);
        body->source = source;
        body->content = std::move(content);
    }
    wake(body);
    return true;
}

// The first content of an update replaces the clipboard; later formats of
// the same update join it. Every type of a format shares its one form.
bool offer_content(halv_clipboard_instance *instance, std::initializer_list<const char *> types,
                   halv_bytes form) {
    halv_data_control *body = body_of(instance);
    if (body == nullptr) return false;
    std::vector<halv_item> content;
    if (!body->update_open) {
        std::lock_guard<std::mutex> lock(body->mutex);
        content = body->content;
    }
    body->update_open = false;
    const auto shared = std::make_shared<const halv_bytes>(std::move(form));
    for (const char *type : types) {
        content.erase(std::remove_if(content.begin(), content.end(),
                                     [type](const halv_item &each) { return each.type == type; }),
                      content.end());
        content.push_back({type, shared});
    }
    const bool put = put_content(body, std::move(content));
    if (!put)
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                                "%s The clipboard took no content: the compositor is gone", kTag);
    return put;
}

void empty_for_refused_format(halv_clipboard_instance *instance) {
    halv_data_control *body = body_of(instance);
    if (body == nullptr || !body->update_open || body->update_emptied) return;
    body->update_emptied = true;
    put_content(body, {});
}

bool set_text(halv_clipboard_instance *instance) {
    const uint64_t size = halvvchan_clipboard_text_from_wire_size(instance->format_buffer, instance->data_size);
    if (!halvvchan_clipboard_body_within_limit(instance, kTag, "UTF-8 form", size)) return false;
    return offer_content(instance, {kHalvMimeUtf8Types[0], kHalvMimeUtf8Types[1], kHalvMimeUtf8Types[2]},
                         halvvchan_clipboard_text_from_wire_bytes(instance->format_buffer, instance->data_size));
}

bool set_rtf(halv_clipboard_instance *instance) {
    const unsigned char *bytes = instance->format_buffer;
    const auto length = static_cast<size_t>(std::find(bytes, bytes + instance->data_size, 0) - bytes);
    return offer_content(instance, {kHalvMimeRtfTypes[0], kHalvMimeRtfTypes[1]}, halv_bytes(bytes, bytes + length));
}

// A bitmap with a PNG form goes as PNG, which Wayland programs read; others as BMP.
bool set_image(halv_clipboard_instance *instance) {
    halv_dib_facts facts;
    if (!halvvchan_clipboard_body_received_image(instance, kTag, &facts)) return false;
    halv_bytes file;
    const bool made = facts.has_png
                          ? halvvchan_clipboard_png_from_dib(instance->format_buffer, instance->data_size, &file)
                          : halvvchan_clipboard_bmp_from_dib(instance->format_buffer, instance->data_size, &file);
    if (!made) return false;
    return offer_content(instance, {facts.has_png ? kHalvMimeImagePng : kHalvMimeImageBmp}, std::move(file));
}

bool set_format(halv_clipboard_instance *instance) {
    switch (instance->format_id) {
    case kFormatImage:
        return set_image(instance);
    case HALV_CLIPBOARD_FORMAT_RTF:
        return set_rtf(instance);
    case kFormatText:
        return set_text(instance);
    default:
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, HALV_CLPBD_RESULT_FAILURE,
                                "Unsupported clipboard format: [%d]", static_cast<int>(instance->format_id));
        return false;
    }
}

}  // namespace

vorix_os_thread_entry StartWatchingClipboard(halv_clipboard_instance *instance, std::string *why) {
    std::unique_ptr<halv_data_control> &slot = g_bodies[instance->server_flag != 0 ? 1 : 0];
    if (slot) close_body(slot.get());
    slot.reset();
    auto body = std::make_unique<halv_data_control>();
    body->instance = instance;
    body->marker = "application/x-halvane-vorix-clipboard;pid=" + std::to_string(getpid()) +
                   (instance->server_flag != 0 ? ";half=server" : ";half=client");
    body->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    body->stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (body->wake_fd < 0 || body->stop_fd < 0) {
        *why = "no event descriptor could be made";
        close_body(body.get());
        return nullptr;
    }
    if (!connect_body(body.get(), why)) {
        close_body(body.get());
        return nullptr;
    }
    body->loop = std::thread(run, body.get());
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0,
                            "%s Sharing the Wayland clipboard through zwlr_data_control_manager_v1 version %u", kTag,
                            body->manager_version);
    slot = std::move(body);
    return halvvchan_clipboard_listener_thread_entry;
}

void SupportedFormatsOnClipboard(halv_clipboard_instance *instance, uint32_t *format_ids, uint32_t max_count,
                                 uint32_t *count) {
    *count = 0;
    halv_data_control *body = body_of(instance);
    if (body == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(body->mutex);
        body->types = body->selection != nullptr ? body->selection->types : halv_mime_list();
    }
    if (halv_mime_holds_file_list(body->types)) return;
    if (halv_mime_text_type(body->types) != nullptr)
        halvvchan_clipboard_body_list_format(kFormatText, format_ids, max_count, count);
    if (halv_mime_rtf_type(body->types) != nullptr)
        halvvchan_clipboard_body_list_format(HALV_CLIPBOARD_FORMAT_RTF, format_ids, max_count, count);
    if (halv_mime_image_type(body->types) != nullptr)
        halvvchan_clipboard_body_list_format(kFormatImage, format_ids, max_count, count);
}

bool CopyClipboardFormat(halv_clipboard_instance *instance, uint32_t format_id) {
    if (body_of(instance) == nullptr) return false;
    switch (format_id) {
    case kFormatImage:
        return copy_image(instance);
    case kFormatText:
        return copy_text(instance);
    case HALV_CLIPBOARD_FORMAT_RTF:
        return copy_rtf(instance);
    default:
        return false;
    }
}

bool AddToClipboard(halv_clipboard_instance *instance) {
    const bool result = set_format(instance);
    if (!result) empty_for_refused_format(instance);
    return result;
}

// As on the other bodies, a Clear changes nothing until the update's first
// format; the change the received Clear counted never comes, since this
// body's own changes are known by their marker, not counted.
void ClearClipboard(halv_clipboard_instance *instance) {
    halvvchan_clipboard_body_forget_self_change(instance);
    halv_data_control *body = body_of(instance);
    if (body == nullptr) return;
    body->update_open = true;
    body->update_emptied = false;
}

int32_t WaitForNewDataOnClipboard(halv_clipboard_instance *instance) {
    halv_data_control *body = body_of(instance);
    if (body == nullptr) return 0;
    std::unique_lock<std::mutex> lock(body->mutex);
    body->changed.wait(lock, [body] { return body->changes > 0 || body->stopped || body->gone; });
    if (body->stopped || body->gone) return 0;
    const int32_t changes = body->changes;
    body->changes = 0;
    return changes;
}

void StopWatchingClipboard(halv_clipboard_instance *instance) {
    halv_data_control *body = body_of(instance);
    if (body == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(body->mutex);
        body->stopped = true;
        body->changed.notify_all();
    }
    const uint64_t one = 1;
    if (write(body->stop_fd, &one, sizeof one) < 0) {
        // An eventfd at its limit is readable already.
    }
    if (body->loop.joinable()) body->loop.join();
}

void ReleaseClipboard(halv_clipboard_instance *instance) {
    std::unique_ptr<halv_data_control> &slot = g_bodies[instance->server_flag != 0 ? 1 : 0];
    if (!slot) return;
    close_body(slot.get());
    slot.reset();
}

}  // namespace halv_data_control_body
