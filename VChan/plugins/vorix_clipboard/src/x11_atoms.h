// The atoms both X connections use, and opening a connection with an
// unmapped input-only window of its own.
#pragma once

#include <xcb/xcb.h>

#define HALV_X11_TRANSFER_PROPERTIES 4

struct halv_x11_atoms {
    xcb_atom_t clipboard = 0;
    xcb_atom_t targets = 0;
    xcb_atom_t timestamp = 0;
    xcb_atom_t multiple = 0;
    xcb_atom_t incr = 0;
    xcb_atom_t utf8_string = 0;
    xcb_atom_t text_plain_utf8 = 0;
    xcb_atom_t text_rtf = 0;
    xcb_atom_t application_rtf = 0;
    xcb_atom_t text_richtext = 0;
    xcb_atom_t image_bmp = 0;
    xcb_atom_t image_png = 0;
    xcb_atom_t uri_list = 0;
    xcb_atom_t gnome_copied_files = 0;
    // A property on our own window whose change tells the server's time.
    xcb_atom_t stamp = 0;
    // Where owners put what we ask for; a fresh one after an owner failed us,
    // so that its late answer cannot pass for the next one.
    xcb_atom_t transfer[HALV_X11_TRANSFER_PROPERTIES] = {};
};

// Connects to $DISPLAY and makes the window; null when there is no display.
xcb_connection_t *halv_x11_connect(xcb_window_t *window, halv_x11_atoms *atoms);
void halv_x11_disconnect(xcb_connection_t *connection, xcb_window_t window);
