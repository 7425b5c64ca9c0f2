/*
 * Opens a display connection with its own window and a filled atom table, and closes it again.
 * Opening goes from $DISPLAY to the connection, the atoms and then the window; a failure on the
 * way disconnects before null is returned, so the caller then has nothing to release.
 */
#include "x11_atoms.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Sends all the requests before it reads a reply, so the table costs about one round trip instead
// of one per name.
bool intern_all(xcb_connection_t *connection, halv_x11_atoms *atoms) {
    // The prefix takes 16 characters, which leaves room for seven digits and the terminator.
    char transfer_names[HALV_X11_TRANSFER_PROPERTIES][24];
    struct Name {
        const char *text;
        xcb_atom_t *atom;
    };
    Name names[] = {
        {"CLIPBOARD", &atoms->clipboard},
        {"TARGETS", &atoms->targets},
        {"TIMESTAMP", &atoms->timestamp},
        {"MULTIPLE", &atoms->multiple},
        {"INCR", &atoms->incr},
        {"UTF8_STRING", &atoms->utf8_string},
        {"text/plain;charset=utf-8", &atoms->text_plain_utf8},
        {"text/rtf", &atoms->text_rtf},
        {"application/rtf", &atoms->application_rtf},
        {"text/richtext", &atoms->text_richtext},
        {"image/bmp", &atoms->image_bmp},
        {"image/png", &atoms->image_png},
        {"text/uri-list", &atoms->uri_list},
        {"x-special/gnome-copied-files", &atoms->gnome_copied_files},
        {"HALV_CLPBD_STAMP", &atoms->stamp},
    };
    constexpr size_t kFixed = sizeof names / sizeof names[0];
    xcb_intern_atom_cookie_t cookies[kFixed + HALV_X11_TRANSFER_PROPERTIES];
    for (size_t i = 0; i < kFixed; ++i)
        cookies[i] = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(names[i].text)), names[i].text);
    for (int i = 0; i < HALV_X11_TRANSFER_PROPERTIES; ++i) {
        std::snprintf(transfer_names[i], sizeof transfer_names[i], "HALV_CLPBD_DATA_%d", i);
        cookies[kFixed + i] =
            xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(transfer_names[i])), transfer_names[i]);
    }
    bool all = true;
    for (size_t i = 0; i < kFixed + HALV_X11_TRANSFER_PROPERTIES; ++i) {
        // A missing reply does not end the loop: the other cookies are still collected, and their
        // replies freed.
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookies[i], nullptr);
        if (reply == nullptr) {
            all = false;
            continue;
        }
        // Cookies keep the order of sending: with 15 fixed names, reply 16 fills transfer[1].
        if (i < kFixed)
            *names[i].atom = reply->atom;
        else
            atoms->transfer[i - kFixed] = reply->atom;
        std::free(reply);
    }
    return all;
}

}  // namespace

xcb_connection_t *halv_x11_connect(xcb_window_t *window, halv_x11_atoms *atoms) {
    const char *display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return nullptr;
    xcb_connection_t *connection = xcb_connect(display, nullptr);
    // xcb_connect reports failure through the connection's error state, not through null, and even
    // a failed connection has to be disconnected.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
    if (screen == nullptr || !intern_all(connection, atoms)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    *window = xcb_generate_id(connection);
    // Without this mask the server would not report property changes on our window, such as the
    // one to the stamp property.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, 0, *window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    // xcb buffers requests, so the window might otherwise not exist yet when the caller starts
    // waiting.
    xcb_flush(connection);
    return connection;
}

void halv_x11_disconnect(xcb_connection_t *connection, xcb_window_t window) {
    if (connection == nullptr) return;
    // A broken connection can carry no more requests, but its memory and descriptor still need
    // releasing below.
    if (!xcb_connection_has_error(connection)) {
        xcb_destroy_window(connection, window);
        xcb_flush(connection);
    }
    xcb_disconnect(connection);
}
