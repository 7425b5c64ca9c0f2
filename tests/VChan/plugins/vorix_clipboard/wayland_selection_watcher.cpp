// A Wayland program that watches the seat's clipboard through data control,
// as a clipboard manager does: it prints one line for each change the
// compositor reports, "selection" and the offered types separated by
// spaces, or "selection none" when the clipboard was emptied. The first line
// is what was there when it started.
//
//   wayland_selection_watcher   (WAYLAND_DISPLAY names the compositor)
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace {

// Filled by on_global during the first roundtrip. A member still null after it means that the
// compositor did not announce that interface.
struct Globals {
    wl_seat *seat = nullptr;
    zwlr_data_control_manager_v1 *manager = nullptr;
};

using Types = std::vector<std::string>;

// Called for each global the compositor announces. The first seat is kept and later ones are
// ignored. Both interfaces are bound at version 1, which also limits the events that can arrive to
// those of version 1.
void on_global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t) {
    auto *globals = static_cast<Globals *>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && globals->seat == nullptr)
        globals->seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
        globals->manager = static_cast<zwlr_data_control_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
}

// Does nothing, but has to exist: libwayland calls through the listener's pointer, and a null
// entry would abort the program when a global goes away.
void on_global_remove(void *, wl_registry *, uint32_t) {}

void on_offer_type(void *data, zwlr_data_control_offer_v1 *, const char *type) {
    static_cast<Types *>(data)->emplace_back(type);
}

const zwlr_data_control_offer_v1_listener kOfferListener = {on_offer_type};

// The compositor introduces an offer here, then sends its types, and only then names it as the
// selection. The listener must therefore be attached now, or the types would be missed. The new
// list travels as the offer's user data until on_selection deletes it.
void on_data_offer(void *, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer) {
    zwlr_data_control_offer_v1_add_listener(offer, &kOfferListener, new Types);
}

// Ends the life of an offer: prints its types in the order they came, then frees the list and the
// offer. With text/plain and text/html the line is "selection text/plain text/html".
void on_selection(void *, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer) {
    std::string line = "selection";
    if (offer == nullptr) {
        line += " none";
    } else {
        auto *types = static_cast<Types *>(zwlr_data_control_offer_v1_get_user_data(offer));
        for (const std::string &type : *types) line += " " + type;
        delete types;
        zwlr_data_control_offer_v1_destroy(offer);
    }
    std::printf("%s\n", line.c_str());
    // Output to a pipe is buffered in blocks, so without the flush a reader would not see the line
    // when the change happens.
    std::fflush(stdout);
}

void on_finished(void *, zwlr_data_control_device_v1 *) {}

}  // namespace

int main() {
    wl_display *display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "wayland_selection_watcher: no compositor\n");
        return 1;
    }
    Globals globals;
    // libwayland stores the pointer and not a copy, so both listeners live in main, which outlasts
    // the dispatch loop.
    const wl_registry_listener registry_listener = {on_global, on_global_remove};
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &globals);
    // Returns once the compositor has answered everything sent so far, so the globals have been
    // announced before they are checked.
    wl_display_roundtrip(display);
    if (globals.seat == nullptr || globals.manager == nullptr) {
        std::fprintf(stderr, "wayland_selection_watcher: no data control\n");
        return 1;
    }
    zwlr_data_control_device_v1_listener device_listener{};
    device_listener.data_offer = on_data_offer;
    device_listener.selection = on_selection;
    device_listener.finished = on_finished;
    zwlr_data_control_device_v1 *device =
        zwlr_data_control_manager_v1_get_data_device(globals.manager, globals.seat);
    zwlr_data_control_device_v1_add_listener(device, &device_listener, nullptr);
    // Blocks until events arrive and runs their handlers. A negative result means the connection
    // failed, for instance because the compositor ended, and the program then exits with 0.
    while (wl_display_dispatch(display) >= 0) {
    }
    return 0;
}
