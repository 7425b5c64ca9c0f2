// The listener's X connection: it watches who owns CLIPBOARD, owns it for
// the content the channel puts there, and answers other clients' requests
// for that content, incrementally where it is large.
//
// Only the listener thread touches the connection. Other threads hand it
// content and ask it to take ownership; a pipe wakes it for that. A maker
// thread of the owner's own makes the forms clients ask for and hands them
// back the same way, so that transfers under way never wait for a form.
#pragma once

#include <xcb/xcb.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "x11_atoms.h"
#include "x11_limits.h"

struct halv_clipboard_instance;

using halv_x11_bytes = std::vector<unsigned char>;
using halv_x11_maker = std::function<halv_x11_bytes(const halv_x11_bytes &)>;

// One form of the owned content (UTF-8 text, Latin-1 text, RTF, BMP, PNG),
// made when a client first asks for it, off the listener thread, and shared
// by every request that wants it while any of them holds it: a form is made
// once however many clients ask at the same time.
struct halv_x11_form {
    // What the form is made of: the content as it was kept, or another form
    // (made first, as a form of its own that other requests share, when no
    // transfer holds it).
    std::shared_ptr<const halv_x11_bytes> source;
    std::shared_ptr<halv_x11_form> base;
    halv_x11_maker make;
    // The most bytes the form can take, known before it is made.
    uint64_t bound = 0;

    // The listener thread's own.
    std::weak_ptr<const halv_x11_bytes> made;  // alive while a transfer holds it
    std::shared_ptr<const halv_x11_bytes> kept;  // small forms stay while offered
    bool making = false;
    uint64_t reserved = 0;  // counted against the owner's budget while it is made
    // What it is made of, while it is made; null while it waits for its base.
    std::shared_ptr<const halv_x11_bytes> input;
    // Forms made of this one that wait for it to be made.
    std::vector<std::shared_ptr<halv_x11_form>> dependents;
    struct waiting_request {
        xcb_selection_request_event_t request;
        xcb_atom_t type;
    };
    std::vector<waiting_request> waiting;

    std::shared_ptr<const halv_x11_bytes> current() const { return kept ? kept : made.lock(); }
};

struct halv_x11_offer {
    xcb_atom_t target = 0;
    xcb_atom_t type = 0;
    std::shared_ptr<halv_x11_form> form;
};

// One incremental answer in progress; each deletion of the requestor's
// property asks for the next chunk.
struct halv_x11_outgoing {
    xcb_window_t requestor = 0;
    xcb_atom_t property = 0;
    xcb_atom_t type = 0;
    std::shared_ptr<const halv_x11_bytes> bytes;
    size_t offset = 0;
    bool end_written = false;
    halv_x11_clock::time_point deadline;
};

// A form to make off the listener thread, and what comes back: its input,
// then its bytes (null when it could not be made).
struct halv_x11_form_job {
    std::shared_ptr<halv_x11_form> form;
    std::shared_ptr<const halv_x11_bytes> input;
    std::shared_ptr<const halv_x11_bytes> bytes;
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
    // Forms the maker thread is to make, and those it has made.
    std::vector<halv_x11_form_job> to_make;
    std::vector<halv_x11_form_job> made;
    std::condition_variable work;
    bool maker_stop = false;
    std::thread maker;

    // The listener thread's own.
    uint64_t stamp_for = 0;
    std::vector<halv_x11_outgoing> outgoing;
    std::vector<std::shared_ptr<halv_x11_form>> making;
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
// Replaces everything offered with these offers at once, so that a reader
// never meets the old content partly gone nor the new one partly there.
void halv_x11_owner_set_offers(halv_x11_owner *owner, std::vector<halv_x11_offer> offers);
// Asks the listener thread to take CLIPBOARD for our window; true once it has.
bool halv_x11_owner_acquire(halv_x11_owner *owner);
