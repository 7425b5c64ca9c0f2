// The listener's X connection: it watches who owns CLIPBOARD, owns it for
// the content the channel puts there, and answers other clients' requests
// for that content, incrementally where it is large.
//
// Only the listener thread touches the connection. Other threads hand it
// content and ask it to take ownership; a pipe wakes it for that.
#pragma once

#include <xcb/xcb.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "x11_atoms.h"
#include "x11_limits.h"

struct halv_clipboard_instance;

struct halv_x11_offer {
    xcb_atom_t target = 0;
    xcb_atom_t type = 0;
    std::shared_ptr<const std::vector<unsigned char>> bytes;
    // Set when `bytes` are the source of the content rather than the
    // content: the form is made when a client asks for it.
    std::function<std::vector<unsigned char>(const std::vector<unsigned char> &)> derive;
};

// One incremental answer in progress; each deletion of the requestor's
// property asks for the next chunk.
struct halv_x11_outgoing {
    xcb_window_t requestor = 0;
    xcb_atom_t property = 0;
    xcb_atom_t type = 0;
    std::shared_ptr<const std::vector<unsigned char>> bytes;
    size_t offset = 0;
    bool end_written = false;
    halv_x11_clock::time_point deadline;
};

struct halv_x11_owner {
    halv_clipboard_instance *instance = nullptr;
    xcb_connection_t *connection = nullptr;
    xcb_window_t window = 0;
    halv_x11_atoms atoms;
    uint8_t xfixes_first_event = 0;
    uint32_t max_request_bytes = 0;
    int wake[2] = {-1, -1};
    // Written once at exit and never drained, so every wait sees it.
    int stop[2] = {-1, -1};

    std::mutex lock;  // guards the fields down to `ended`
    std::condition_variable acquired;
    std::vector<halv_x11_offer> offers;
    bool owned = false;
    xcb_timestamp_t owned_since = 0;
    uint64_t acquisitions_asked = 0;
    uint64_t acquisitions_done = 0;
    bool last_acquisition_held = false;
    bool ended = false;

    // The listener thread's own.
    uint64_t stamp_for = 0;
    std::vector<halv_x11_outgoing> outgoing;
};

bool halv_x11_owner_open(halv_x11_owner *owner, halv_clipboard_instance *instance);
void halv_x11_owner_close(halv_x11_owner *owner);
void halv_x11_owner_stop(halv_x11_owner *owner);

// Serves requests until another client takes CLIPBOARD; returns how many
// times that happened, or 0 once the display is lost or exit has begun.
// Ownership moving to our own window takes one of our own changes out of the
// instance's self-change counter and is never counted.
int32_t halv_x11_owner_wait(halv_x11_owner *owner);

// Adds the offers to what we own (replacing offers of the same target); old
// content we no longer own is dropped first. True when we own CLIPBOARD at
// the moment, so that no ownership change is needed.
bool halv_x11_owner_add_offers(halv_x11_owner *owner, std::vector<halv_x11_offer> offers);
void halv_x11_owner_drop_offers(halv_x11_owner *owner);
// Asks the listener thread to take CLIPBOARD for our window; true once it has.
bool halv_x11_owner_acquire(halv_x11_owner *owner);
