#pragma once

// What a screen reader is told of the host's picture in a session window
// (the buffer page and the grey page that stands in for it): a canvas, where
// a plain widget would be an unnamed filler a reader skips.
void install_session_picture_accessibility();
