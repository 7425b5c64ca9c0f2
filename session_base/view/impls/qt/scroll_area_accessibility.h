#pragma once

// What a screen reader is handed for a scroll area (the session window's
// picture, the text of a dialog): the area's own child widgets, counted
// whether its scroll bars show or not, and nothing for a position that is not
// there. Called once an application is made and before its first scroll area
// is read; calling it again does no harm.
void install_scroll_area_accessibility();
