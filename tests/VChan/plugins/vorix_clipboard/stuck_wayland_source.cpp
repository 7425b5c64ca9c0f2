// A Wayland program whose clipboard content never arrives whole: it puts
// one MIME type on the seat's clipboard through data control and, to every
// reader, writes a few bytes and keeps its end of the pipe open until it is
// ended. It prints "offered" once the compositor has its selection and
// "reader" for each reader that came.
//
//   stuck_wayland_source MIME_TYPE       (WAYLAND_DISPLAY names the compositor)
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace {

struct Globals {
    wl_seat *seat = nullptr;
    zwlr_data_control_manager_v1 *manager = nullptr;
    std::vector<int> held;  // the readers' pipes, never closed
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
    const char start[] = "the start of it";
    if (write(fd, start, sizeof start - 1) < 0) std::perror("write");
    static_cast<Globals *>(data)->held.push_back(fd);
    std::printf("reader\n");
    std::fflush(stdout);
}

void on_cancelled(void *, zwlr_data_control_source_v1 *) {}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: stuck_wayland_source MIME_TYPE\n");
        return 2;
    }
    wl_display *display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "stuck_wayland_source: no compositor\n");
        return 1;
    }
    Globals globals;
    const wl_registry_listener registry_listener = {on_global, on_global_remove};
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &globals);
    wl_display_roundtrip(display);
    if (globals.seat == nullptr || globals.manager == nullptr) {
        std::fprintf(stderr, "stuck_wayland_source: no data control\n");
        return 1;
    }
    zwlr_data_control_source_v1_listener source_listener{};
    source_listener.send = on_send;
    source_listener.cancelled = on_cancelled;
    zwlr_data_control_source_v1 *source = zwlr_data_control_manager_v1_create_data_source(globals.manager);
    zwlr_data_control_source_v1_add_listener(source, &source_listener, &globals);
    zwlr_data_control_source_v1_offer(source, argv[1]);
    zwlr_data_control_device_v1 *device =
        zwlr_data_control_manager_v1_get_data_device(globals.manager, globals.seat);
    zwlr_data_control_device_v1_set_selection(device, source);
    wl_display_roundtrip(display);
    std::printf("offered\n");
    std::fflush(stdout);
    while (wl_display_dispatch(display) >= 0) {
    }
    return 0;
}
