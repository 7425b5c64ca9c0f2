#pragma once

#include <QByteArray>
#include <QRect>

class QWidget;

// Rows drawn at once: a band of this many rows of a 16384-pixel-wide window
// is 4 MiB.
constexpr int kSnapshotBandRows = 64;

// A PNG (8-bit RGB) of `area` of `widget` as the widget draws itself and its
// children, drawn and encoded one band of rows at a time: besides the PNG
// itself it needs one band, not the whole picture and its copies (a window
// at the harness's bound of 64 Mpx would otherwise take about a gigabyte).
// `area` lies within the widget. Empty when no PNG can be made.
QByteArray widget_png(QWidget& widget, const QRect& area);
