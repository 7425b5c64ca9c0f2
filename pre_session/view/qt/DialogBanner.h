#pragma once

class QLabel;

// The header picture of a dialog that is wider than the picture: the label
// shows the picture at its left and carries its right edge on to the
// dialog's edge, so the band spans the whole dialog without stretching the
// logo. The label follows later changes of its width.
void span_dialog_banner(QLabel& header);
