#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

// The contrast of text as drawn, read from pixels: what a reader's eye gets,
// whatever style sheet, palette or QML colour made it.
namespace text_contrast
{
// The contrast ratio of two colours, 1 to 21, by the relative luminance of
// sRGB (the measure of the common accessibility guidelines).
double ratio(QRgb first, QRgb second);

struct Reading
{
    QRgb background = 0;
    // The weakest and strongest ink drawn over the background (1 when none).
    double weakest = 1.0;
    double strongest = 1.0;
    QRgb weakest_ink = 0;
    int inks = 0;
};

// Reads one text's region of a picture. Its background is the commonest
// shade in and around the region (shades of a gradient count as one);
// every other pixel is ink over it, or a blend of ink and background at a
// glyph's edge. Blends of one ink lie on the line from the
// background to that ink, so pixels are grouped by their direction from the
// background, and each group's ink is its pixel farthest from the
// background: a stem's full pixel, not its edge. A label with two colours
// (a red scheme before a black address) yields two inks; a text barely
// darker than its background yields one weak ink, or none at all when no
// pixel stands out even slightly (weakest then holds the best seen).
Reading read(const QImage& picture, const QRect& region);

// "name: 3.1:1 (ink #rrggbb on #rrggbb)" for a failure message.
QString describe(const QString& name, const Reading& reading);
}  // namespace text_contrast
