#pragma once

// Loads, while the first page waits for the user, what the first session
// window of a process would otherwise load as it is made, between the
// user's choice of a desktop and the window: the font database with the
// menu bar's font, and the image-format plug-ins that the style's
// standard icon for the menu bar's extension button makes Qt load (it asks
// every plug-in whether it reads the icon's file). Nothing is made or shown.
// Main thread, with a QApplication; once per process, later calls return at
// once. Does nothing without a QApplication.
void ready_session_windows();
