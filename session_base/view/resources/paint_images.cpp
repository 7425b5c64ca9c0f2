// Paints the view's bitmaps. Run once by hand when a picture changes:
//   paint_view_images <view bitmaps folder> <branding bitmaps folder>
// The results are checked in beside this file.
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>

#include <cstdio>

namespace
{
// The dialog header fades from the dark to the mid colour; the light one is for its bottom strip
// and the spinner's dots.
const QColor kBrandDark(0x12, 0x3a, 0x52);
const QColor kBrandMid(0x1f, 0x6f, 0x8b);
const QColor kBrandLight(0x3f, 0xa7, 0xb8);

QImage blank(int w, int h)
{
    // A QImage made from a size holds uninitialised pixels, so it must be filled before anything
    // is painted with transparency around it.
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void save(const QImage& image, const QString& path)
{
    // A failed write is reported and the run goes on with the next picture; the exit code does not
    // show it.
    if (!image.save(path, "PNG"))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// A round badge with a soft top highlight.
void badge(QPainter& p, const QRectF& r, const QColor& top, const QColor& bottom)
{
    // The gradient spans exactly the height of the badge, so the two colours land on its top and
    // bottom edges at any size.
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    // The outline is centred on the ellipse's edge and reaches 0.75 outside r, so callers must
    // leave that margin inside the image.
    p.setPen(QPen(bottom.darker(130), 1.5));
    p.setBrush(fill);
    p.drawEllipse(r);
}

QImage infoIcon()
{
    QImage image = blank(48, 48);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    badge(p, QRectF(3, 3, 42, 42), QColor(0x5a, 0xa9, 0xf0), QColor(0x1c, 0x5f, 0xb8));
    // Drops the outline pen that badge() left on the painter; otherwise the white shapes would get
    // a dark border.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The dot and the stem below are both 6 wide from x = 21, which centres them on 24, the middle
    // of the image.
    p.drawEllipse(QRectF(21, 11, 6, 6));
    p.drawRoundedRect(QRectF(21, 20, 6, 17), 2, 2);
    return image;
}

QImage errorIcon()
{
    QImage image = blank(48, 48);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    badge(p, QRectF(3, 3, 42, 42), QColor(0xf2, 0x6b, 0x5b), QColor(0xb3, 0x1b, 0x1b));
    // Round caps add half the pen width, 2.75, beyond each end point, so the cross is larger than
    // its coordinates.
    p.setPen(QPen(Qt::white, 5.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(16.5, 16.5), QPointF(31.5, 31.5));
    p.drawLine(QPointF(31.5, 16.5), QPointF(16.5, 31.5));
    return image;
}

QImage warningIcon()
{
    QImage image = blank(48, 48);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath triangle;
    triangle.moveTo(24, 4);
    triangle.lineTo(45, 42);
    triangle.lineTo(3, 42);
    triangle.closeSubpath();
    // Starts at the apex and ends at the base of the triangle, y 4 to 42; keep these in step with
    // the path above.
    QLinearGradient fill(0, 4, 0, 42);
    fill.setColorAt(0, QColor(0xff, 0xd9, 0x4a));
    fill.setColorAt(1, QColor(0xf0, 0xa2, 0x0c));
    p.setPen(QPen(QColor(0xb8, 0x74, 0x00), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawPath(triangle);
    // The pen goes off again so that the bar and dot keep their exact size, both centred on x =
    // 24.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3a, 0x2a, 0x00));
    p.drawRoundedRect(QRectF(21.5, 15, 5, 15), 2, 2);
    p.drawEllipse(QRectF(21.5, 33, 5, 5));
    return image;
}

// A padlock; open shackle when not verified, with a small mark in the corner.
QImage padlock(const QColor& body, bool open, int mark)
{
    QImage image = blank(24, 24);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x55, 0x5d, 0x66), 2.4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    if (open)
    {
        shackle.moveTo(6.5, 11);
        shackle.lineTo(6.5, 6.5);
        // Qt measures angles counter-clockwise from three o'clock, so 180 with a sweep of -180
        // goes from the left end over the top to the right. The open arc stops there at y = 6.5, 4
        // above the body, which leaves the gap.
        shackle.arcTo(QRectF(6.5, 1.5, 9, 10), 180, -180);
    }
    else
    {
        shackle.moveTo(6.5, 11);
        shackle.lineTo(6.5, 7);
        // The arc's centre is at y = 2 + 5 = 7, where the left leg ends, so leg and arc meet
        // without a step.
        shackle.arcTo(QRectF(6.5, 2, 9, 10), 180, -180);
        shackle.lineTo(15.5, 11);
    }
    // Drawn before the body, which starts at y = 10.5 and covers the leg ends at y = 11.
    p.drawPath(shackle);
    QLinearGradient fill(0, 10, 0, 22);
    fill.setColorAt(0, body.lighter(125));
    fill.setColorAt(1, body.darker(115));
    p.setPen(QPen(body.darker(150), 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(3.5, 10.5, 15, 11), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(body.darker(180));
    p.drawEllipse(QRectF(9.5, 13.5, 3, 3));
    // The slot is centred on x = 10.3 + 0.7 = 11, like the round hole above it and the body
    // itself.
    p.drawRect(QRectF(10.3, 15, 1.4, 3.5));
    // 1 gives an amber disc with an exclamation mark, 2 a red disc with a cross, and other values
    // no mark. The disc comes last because it lies over the body's lower right corner; with its
    // outline it reaches 24, the image's edge.
    if (mark == 1)
    {
        p.setBrush(QColor(0xf0, 0xa2, 0x0c));
        p.setPen(QPen(Qt::white, 1));
        p.drawEllipse(QRectF(14.5, 14.5, 9, 9));
        p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(19, 16.5), QPointF(19, 19.5));
        // With a round cap a point is painted as a dot as wide as the pen, here 1.6.
        p.drawPoint(QPointF(19, 21.6));
    }
    else if (mark == 2)
    {
        p.setBrush(QColor(0xc6, 0x28, 0x28));
        p.setPen(QPen(Qt::white, 1));
        p.drawEllipse(QRectF(14.5, 14.5, 9, 9));
        p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(17, 17), QPointF(21, 21));
        p.drawLine(QPointF(21, 17), QPointF(17, 21));
    }
    return image;
}

// The product mark: two interlocking rounded panes, a window onto a remote screen.
void drawMark(QPainter& p, const QRectF& r, const QColor& back, const QColor& front)
{
    // Both panes have this size and sit in opposite corners, so they overlap by 36% of the width
    // and 16% of the height. In a 34 by 30 box each is 23.12 by 17.4 and the overlap is 12.24 by
    // 4.8.
    const qreal w = r.width() * 0.68;
    const qreal h = r.height() * 0.58;
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawRoundedRect(QRectF(r.left(), r.top(), w, h), 3, 3);
    p.setBrush(front);
    p.drawRoundedRect(QRectF(r.right() - w, r.bottom() - h, w, h), 3, 3);
}

QImage dialogHeader()
{
    // Not cleared first, since the opaque gradient below covers the whole image; that fill must
    // stay ahead of the translucent layers.
    QImage image(401, 61, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient fill(0, 0, 401, 0);
    fill.setColorAt(0, kBrandDark);
    fill.setColorAt(1, kBrandMid);
    p.fillRect(image.rect(), fill);
    // The centre lies above the top edge, so only the lower part of the glow shows. Past the
    // radius the last stop goes on with alpha 0, so filling the whole image changes nothing there.
    QRadialGradient glow(QPointF(360, -10), 140);
    glow.setColorAt(0, QColor(255, 255, 255, 60));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(image.rect(), glow);
    // The last three of the 61 rows, painted after the glow so that the glow does not lighten
    // them.
    p.fillRect(QRect(0, 58, 401, 3), kBrandLight);
    drawMark(p, QRectF(18, 15, 34, 30), QColor(255, 255, 255, 110), QColor(255, 255, 255, 235));
    QFont title(QStringLiteral("DejaVu Sans"));
    // A size in pixels keeps the text the same whatever the screen's resolution, as the picture's
    // size is fixed.
    title.setPixelSize(19);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRectF(64, 10, 330, 26), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Halvane"));
    QFont sub(QStringLiteral("DejaVu Sans"));
    sub.setPixelSize(12);
    p.setFont(sub);
    p.setPen(QColor(255, 255, 255, 200));
    p.drawText(QRectF(64, 33, 330, 18), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Vorix Client"));
    return image;
}

QImage logoBlack()
{
    QImage image = blank(230, 50);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The back pane is translucent black, so it looks grey on a light page and stays distinct from
    // the solid front one.
    drawMark(p, QRectF(4, 8, 40, 34), QColor(0, 0, 0, 110), QColor(0, 0, 0, 255));
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(28);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::black);
    p.drawText(QRectF(54, 0, 176, 50), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Halvane"));
    return image;
}
// The session's performance as signal bars: how many are lit, in which colour.
QImage performanceIcon(int lit, const QColor& colour)
{
    QImage image = blank(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int bar = 0; bar < 3; ++bar)
    {
        // Heights are 10, 18 and 26 on a common base at y = 29, so the tallest bar starts at y =
        // 3.
        const qreal height = 10 + bar * 8;
        p.setPen(Qt::NoPen);
        p.setBrush(bar < lit ? colour : QColor(0x9e, 0x9e, 0x9e, 140));
        p.drawRoundedRect(QRectF(4 + bar * 9, 29 - height, 7, height), 1.5, 1.5);
    }
    // With no bar lit the colour would not appear at all; the cross carries it.
    if (lit == 0)
    {
        p.setPen(QPen(colour, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6, 6), QPointF(26, 26));
        p.drawLine(QPointF(26, 6), QPointF(6, 26));
    }
    return image;
}

// The waiting spinner: a ring of dots fading towards the tail; the overlay
// turns it.
QImage spinner()
{
    QImage image = blank(48, 48);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Puts the origin at the centre, so each rotation below turns about it and every dot can be
    // drawn at the same point.
    p.translate(24, 24);
    for (int dot = 0; dot < 12; ++dot)
    {
        QColor colour = kBrandLight;
        // Alpha runs from 40 to 40 + 11 * 18 = 238. More dots or a larger step must keep it within
        // 255.
        colour.setAlpha(40 + dot * 18);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QPointF(0, -17), 3.6, 3.6);
        // Twelve steps of 30 degrees close the circle, which puts the strongest dot next to the
        // faintest.
        p.rotate(30);
    }
    return image;
}
}  // namespace

int main(int argc, char** argv)
{
    // Must exist before a QFont is made or text is drawn, as the header and the logo do.
    QGuiApplication app(argc, argv);
    // The two first folders are required, the third is optional. Folders must already exist, as
    // saving an image does not make them.
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s <view bitmaps folder> <branding bitmaps folder> [<session folder>]\n",
                     argv[0]);
        return 1;
    }
    const QString view = QString::fromLocal8Bit(argv[1]) + "/";
    const QString brand = QString::fromLocal8Bit(argv[2]) + "/";
    save(infoIcon(), view + "info.png");
    save(warningIcon(), view + "warning48x48.png");
    save(errorIcon(), view + "error.png");
    save(padlock(QColor(0x2e, 0x9d, 0x4c), false, 0), view + "security_good.png");
    save(padlock(QColor(0xd9, 0x8c, 0x1a), false, 1), view + "security_alert.png");
    save(padlock(QColor(0xc6, 0x28, 0x28), true, 2), view + "security_error.png");
    save(dialogHeader(), view + "Dialog header.png");
    save(logoBlack(), brand + "Halvane-logo-black.png");
    if (argc > 3)
    {
        // The session windows' pictures: bitmaps/ and qml/spinnerProgress/.
        const QString session = QString::fromLocal8Bit(argv[3]) + "/";
        save(performanceIcon(3, QColor(0x2e, 0x9d, 0x4c)), session + "bitmaps/performance-good.png");
        save(performanceIcon(1, QColor(0xd9, 0x8c, 0x1a)), session + "bitmaps/performance-impaired.png");
        save(performanceIcon(0, QColor(0xc6, 0x28, 0x28)), session + "bitmaps/performance-disconnected.png");
        save(spinner(), session + "qml/spinnerProgress/spinner.png");
    }
    return 0;
}
