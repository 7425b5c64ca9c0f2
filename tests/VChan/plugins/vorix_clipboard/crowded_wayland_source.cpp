// A Wayland program that puts a selection offering a crowd of MIME types
// on the seat's clipboard through data control, as a hostile or careless
// owner would: COUNT types, each NAME_LENGTH bytes long, and after them the
// plain-text types, which it answers with TEXT. It prints "offered" once the
// compositor has its selection and "cancelled" when another program took
// the clipboard, and runs until it is ended.
//
//   crowded_wayland_source COUNT NAME_LENGTH TEXT   (WAYLAND_DISPLAY names the compositor)
//
// Its own requests go out in pieces the compositor's socket takes: a
// thousand types at once would fill it, and the connection would end.
#include <errno.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace {

struct Globals {
    wl_seat *seat = nullptr;
    zwlr_data_control_manager_v1 *manager = nullptr;
    std::string text;
};

void on_global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t) {
    auto *globals = static_cast<Globals *>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && globals->seat == nullptr)
        globals->seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
        globals->manager = static_cast<zwlr_data_control_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
}

void on_global_remove(void *, wl_registry *, uint32_t) {}

void on_send(void *data, zwlr_data_control_source_v1 *, const char *, int32_t fd) {
    const std::string &text = static_cast<Globals *>(data)->text;
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = write(fd, text.data() + written, text.size() - written);
        if (count <= 0) break;
        written += static_cast<size_t>(count);
    }
    close(fd);
}

void on_cancelled(void *, zwlr_data_control_source_v1 *) {
    std::printf("cancelled\n");
    std::fflush(stdout);
}

// Sends what is queued, waiting while the socket is full.
bool flush_all(wl_display *display) {
    while (wl_display_flush(display) < 0) {
        if (errno != EAGAIN) return false;
        pollfd writable{wl_display_get_fd(display), POLLOUT, 0};
        if (poll(&writable, 1, -1) < 0 && errno != EINTR) return false;
    }
    return true;
}

std::string crowd_type(unsigned index, size_t length) {
    std::string name = "application/x-crowd-" + std::to_string(index) + "-";
    if (name.size() < length) name.append(length - name.size(), 'x');
    return name;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: crowded_wayland_source COUNT NAME_LENGTH TEXT\n");
        return 2;
    }
    const unsigned count = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
    const size_t length = std::strtoul(argv[2], nullptr, 10);
    wl_display *display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "crowded_wayland_source: no compositor\n");
        return 1;
    }
    Globals globals;
    globals.text = argv[3];
    const wl_registry_listener registry_listener = {on_global, on_global_remove};
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &globals);
    wl_display_roundtrip(display);
    if (globals.seat == nullptr || globals.manager == nullptr) {
        std::fprintf(stderr, "crowded_wayland_source: no data control\n");
        return 1;
    }
    zwlr_data_control_source_v1_listener source_listener{};
    source_listener.send = on_send;
    source_listener.cancelled = on_cancelled;
    zwlr_data_control_source_v1 *source = zwlr_data_control_manager_v1_create_data_source(globals.manager);
    zwlr_data_control_source_v1_add_listener(source, &source_listener, &globals);
    for (unsigned index = 0; index < count; ++index) {
        zwlr_data_control_source_v1_offer(source, crowd_type(index, length).c_str());
        if (index % 16 == 15 && !flush_all(display)) {
            std::fprintf(stderr, "crowded_wayland_source: the compositor took no more\n");
            return 1;
        }
    }
    for (const char *type : {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"})
        zwlr_data_control_source_v1_offer(source, type);
    zwlr_data_control_device_v1 *device =
        zwlr_data_control_manager_v1_get_data_device(globals.manager, globals.seat);
    zwlr_data_control_device_v1_set_selection(device, source);
    if (!flush_all(display) || wl_display_roundtrip(display) < 0) {
        std::fprintf(stderr, "crowded_wayland_source: the compositor ended the connection\n");
        return 1;
    }
    std::printf("offered\n");
    std::fflush(stdout);
    while (wl_display_dispatch(display) >= 0) {
    }
    return 0;
}
