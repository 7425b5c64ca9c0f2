#include "TextContrast.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace text_contrast
{
namespace
{
double channel(int value)
{
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(QRgb colour)
{
    return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) + 0.0722 * channel(qBlue(colour));
}

// Pixels closer to the background than this are neither ink nor a glyph's
// edge worth counting: the shading of a gradient, a frame's faint line. A
// text all of whose pixels are this faint has no ink at all, and reads as
// the best contrast seen, which fails.
constexpr double kFaint = 1.5;
// The background is sampled this far around the region too: a tight box
// round a bold heading holds almost as much ink as background.
constexpr int kMargin = 4;

// Shades of one background (a gradient, a picture) fall into one bin.
int shade_bin(QRgb colour)
{
    return ((qRed(colour) >> 4) << 8) | ((qGreen(colour) >> 4) << 4) | (qBlue(colour) >> 4);
}
// A group of fewer pixels is a stray mark, not a text.
constexpr int kFewestPixels = 6;
// Directions from the background, per channel, in this many steps.
constexpr int kSteps = 5;

int step(double component)
{
    return std::clamp(static_cast<int>((component + 1.0) / 2.0 * kSteps), 0, kSteps - 1);
}

struct Ink
{
    int pixels = 0;
    double contrast = 1.0;
    QRgb colour = 0;
};
}  // namespace

double ratio(QRgb first, QRgb second)
{
    const double a = luminance(first) + 0.05;
    const double b = luminance(second) + 0.05;
    return std::max(a, b) / std::min(a, b);
}

Reading read(const QImage& picture, const QRect& region)
{
    Reading reading;
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const QRect area = region.intersected(image.rect());
    if (area.isEmpty())
        return reading;
    // The background: the commonest bin of shades around and in the
    // region, as the mean of its pixels.
    const QRect around = area.adjusted(-kMargin, -kMargin, kMargin, kMargin).intersected(image.rect());
    QHash<int, int> bins;
    for (int y = around.top(); y <= around.bottom(); ++y)
    {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = around.left(); x <= around.right(); ++x)
            ++bins[shade_bin(line[x])];
    }
    int most = 0;
    int background_bin = 0;
    for (auto it = bins.cbegin(); it != bins.cend(); ++it)
        if (it.value() > most)
        {
            most = it.value();
            background_bin = it.key();
        }
    QHash<QRgb, int> counts;
    qint64 red = 0, green = 0, blue = 0, shades = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
    {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x)
        {
            const QRgb colour = line[x] | 0xff000000u;
            if (shade_bin(colour) == background_bin)
            {
                red += qRed(colour);
                green += qGreen(colour);
                blue += qBlue(colour);
                ++shades;
            }
            else
            {
                ++counts[colour];
            }
        }
    }
    if (shades == 0)
        return reading;
    reading.background = qRgb(int(red / shades), int(green / shades), int(blue / shades));
    const QRgb background = reading.background;
    QHash<int, Ink> inks;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    {
        const QRgb colour = it.key();
        const double contrast = ratio(colour, background);
        reading.strongest = std::max(reading.strongest, contrast);
        if (contrast < kFaint)
            continue;
        const double dr = qRed(colour) - qRed(background);
        const double dg = qGreen(colour) - qGreen(background);
        const double db = qBlue(colour) - qBlue(background);
        const double length = std::sqrt(dr * dr + dg * dg + db * db);
        const int key = (step(dr / length) * kSteps + step(dg / length)) * kSteps + step(db / length);
        Ink& ink = inks[key];
        ink.pixels += it.value();
        if (contrast > ink.contrast)
        {
            ink.contrast = contrast;
            ink.colour = colour;
        }
    }
    reading.weakest = reading.strongest;
    reading.weakest_ink = background;
    bool first = true;
    for (const Ink& ink : inks)
    {
        if (ink.pixels < kFewestPixels)
            continue;
        ++reading.inks;
        if (first || ink.contrast < reading.weakest)
        {
            reading.weakest = ink.contrast;
            reading.weakest_ink = ink.colour;
            first = false;
        }
    }
    return reading;
}

QString describe(const QString& name, const Reading& reading)
{
    return QStringLiteral("%1: %2:1 (ink %3 on %4, %5 inks)")
        .arg(name)
        .arg(reading.weakest, 0, 'f', 2)
        .arg(QColor(reading.weakest_ink).name(), QColor(reading.background).name())
        .arg(reading.inks);
}
}  // namespace text_contrast
