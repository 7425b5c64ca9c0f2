// Paints the pictures of the QML pages and components. Run once by hand when
// a picture changes:  paint_qml_images <qml folder>
// The results are checked in under that folder, one folder per component.
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include <cstdio>
#include <functional>

namespace
{
const QColor kBlue(0x2f, 0xbb, 0xed);
const QColor kDark(0x12, 0x3a, 0x52);
const QColor kGrey(0x4d, 0x4d, 0x4d);

// Set in main before the first picture; while it is empty, a path would start at the root of the
// file system.
QString g_root;

// Runs draw on a transparent image of w by h pixels and saves the result below g_root, creating
// the folder if needed and replacing an older picture. A failed write is reported and the run goes
// on with the next picture.
void paint(const QString& path, int w, int h, const std::function<void(QPainter&)>& draw)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved, so that the drawing is
        // complete by then.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p);
    }
    const QString file = g_root + "/" + path;
    QDir().mkpath(QFileInfo(file).path());
    if (!image.save(file, "PNG"))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
}

void background(QPainter& p)
{
    QLinearGradient sky(0, 0, 0, 800);
    sky.setColorAt(0, QColor(0x1f, 0x6f, 0x8b));
    sky.setColorAt(1, kDark);
    p.fillRect(0, 0, 1280, 800, sky);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 6; ++i)
    {
        // The centres step right by 190 and cycle through three heights: (200,120), (390,350),
        // (580,580), then (770,120) again at the top. Gradient and ellipse share centre and
        // radius, so the glow has faded to nothing at the rim and shows no edge.
        QRadialGradient glow(QPointF(200 + i * 190, 120 + (i % 3) * 230), 260);
        glow.setColorAt(0, QColor(255, 255, 255, 28));
        glow.setColorAt(1, QColor(255, 255, 255, 0));
        p.setBrush(glow);
        p.drawEllipse(QPointF(200 + i * 190, 120 + (i % 3) * 230), 260, 260);
    }
}

void logo(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(2, 6, 28, 28));
    p.setBrush(QColor(0x1f, 0x6f, 0x8b));
    p.drawEllipse(QRectF(10, 14, 12, 12));
    QFont font("DejaVu Sans", 18, QFont::Bold);
    p.setFont(font);
    // The text starts at x 38, clear of the disc that ends at 30. Where the font is not installed
    // Qt substitutes another, so the picture depends on the machine that paints it.
    p.setPen(Qt::white);
    p.drawText(QRectF(38, 0, 160, 40), Qt::AlignVCenter | Qt::AlignLeft, "halvane");
}

void spinner(QPainter& p, int size, const QColor& colour)
{
    const QPointF centre(size / 2.0, size / 2.0);
    const double radius = size * 0.38;
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 12; ++i)
    {
        // Dot 0 is at the top and the others follow clockwise, because y grows downwards and the
        // cosine is negated. Alpha climbs from 40 to 238 at dot 11. Orbit and dot radius add up to
        // 0.45 of the size, which keeps the dots inside the picture.
        const double angle = i * 30.0 * M_PI / 180.0;
        QColor dot = colour;
        dot.setAlpha(40 + i * 18);
        p.setBrush(dot);
        p.drawEllipse(centre + QPointF(std::sin(angle) * radius, -std::cos(angle) * radius), size * 0.07,
                      size * 0.07);
    }
}

void button(QPainter& p, bool on)
{
    QLinearGradient fill(0, 0, 0, 29);
    fill.setColorAt(0, on ? QColor(0x3b, 0xc4, 0xf6) : QColor(0xfa, 0xfa, 0xfa));
    fill.setColorAt(1, on ? QColor(0x15, 0x9c, 0xd9) : QColor(0xdd, 0xdd, 0xdd));
    p.setPen(QPen(QColor(0xb0, 0xb0, 0xb0), 1));
    p.setBrush(fill);
    // The half-pixel offset centres the 1-pixel pen on whole pixels: the outline covers exactly 0
    // to 40 by 0 to 29, sharp and uncut.
    p.drawRoundedRect(QRectF(0.5, 0.5, 39, 28), 4, 4);
}

void checkbox(QPainter& p, bool checked)
{
    p.setPen(QPen(kGrey, 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 2, 2);
    if (!checked)
        return;
    p.setPen(QPen(kBlue, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(3.5, 8), QPointF(6.5, 11.5), QPointF(12.5, 4)}));
}

void gear(QPainter& p, const QColor& colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // With the origin in the middle of the 20-pixel picture, each 45-degree turn moves the next
    // tooth around the centre.
    p.translate(10, 10);
    for (int i = 0; i < 8; ++i)
    {
        // A tooth reaches from 9 to 5 off the centre and so overlaps the disc of radius 6.5,
        // leaving no gap.
        p.drawRect(QRectF(-1.8, -9, 3.6, 4));
        p.rotate(45);
    }
    p.drawEllipse(QPointF(0, 0), 6.5, 6.5);
    // Clear erases to transparent, so the hole shows whatever lies behind the icon. It has to come
    // after the disc, which would fill the hole again.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.drawEllipse(QPointF(0, 0), 2.6, 2.6);
}

void shield(QPainter& p, const QColor& colour, const std::function<void(QPainter&)>& mark)
{
    QPainterPath path;
    path.moveTo(12, 1);
    path.lineTo(22, 5);
    path.cubicTo(22, 14, 18, 20, 12, 23);
    path.cubicTo(6, 20, 2, 14, 2, 5);
    path.closeSubpath();
    p.setPen(QPen(colour.darker(140), 1));
    p.setBrush(colour);
    p.drawPath(path);
    // The white round pen is set before mark runs, so a mark needs to issue only its strokes, in
    // the 24-pixel coordinates of the shield.
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    mark(p);
}
}  // namespace

int main(int argc, char** argv)
{
    // Drawing text needs the application object. It also takes Qt's own options, such as
    // -platform, out of argc and argv, so the check below counts only what is left.
    QGuiApplication app(argc, argv);
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: paint_qml_images <qml folder>\n");
        return 2;
    }
    g_root = QString::fromLocal8Bit(argv[1]);

    paint("Background/background.png", 1280, 800, background);
    paint("HalvaneGradient/logo_white.png", 180, 40, logo);
    paint("ActivityIndicator/indicator.png", 24, 24, [](QPainter& p) { spinner(p, 24, kGrey); });
    paint("spinnerProgress/spinner.png", 48, 48, [](QPainter& p) { spinner(p, 48, Qt::white); });
    paint("NettoButton/button_off.png", 40, 29, [](QPainter& p) { button(p, false); });
    paint("NettoButton/button_on.png", 40, 29, [](QPainter& p) { button(p, true); });
    paint("CheckBox/chkbox_unchecked.png", 16, 16, [](QPainter& p) { checkbox(p, false); });
    paint("CheckBox/chkbox_checked.png", 16, 16, [](QPainter& p) { checkbox(p, true); });
    paint("Dropdown/innercorner-south-west.png", 5, 5, [](QPainter& p) {
        QPainterPath corner;
        corner.moveTo(0, 0);
        corner.lineTo(0, 5);
        corner.lineTo(5, 5);
        // The arc runs from (0,0) to (5,5) around (5,0), and arcTo first draws a line back from
        // (5,5) to (0,0). The piece between that line and the arc is enclosed twice, which the
        // odd-even fill leaves empty: only the corner outside the quarter circle is painted.
        corner.arcTo(QRectF(0, -5, 10, 10), 180, 90);
        p.fillPath(corner, QColor(0xf7, 0xf7, 0xf7));
    });
    paint("Pager/newarrow.png", 8, 12, [](QPainter& p) {
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(6, 1.5), QPointF(2, 6), QPointF(6, 10.5)}));
    });
    paint("Pager/dot.png", 8, 8, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 120));
        p.drawEllipse(QRectF(1, 1, 6, 6));
    });
    paint("Pager/doton.png", 8, 8, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(0.5, 0.5, 7, 7));
    });
    paint("Bubble/close_button.png", 14, 14, [](QPainter& p) {
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3, 3), QPointF(11, 11));
        p.drawLine(QPointF(11, 3), QPointF(3, 11));
    });
    paint("Popup/shadow.png", 40, 40, [](QPainter& p) {
        for (int i = 0; i < 10; ++i)
        {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 6 + i * 2));
            // Ten rectangles lie on top of each other, each one pixel further in, so their alphas
            // add up to a shadow that darkens inwards. Inset plus radius stays 10, which keeps the
            // rounded corners concentric.
            p.drawRoundedRect(QRectF(i, i, 40 - 2 * i, 40 - 2 * i), 10 - i, 10 - i);
        }
    });
    paint("ConnectionManagerInteraction/menu_icon.png", 24, 24, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kGrey);
        for (int i = 0; i < 3; ++i)
            p.drawRoundedRect(QRectF(4, 6 + i * 5, 16, 2.5), 1, 1);
    });
    // As dark as the labels: the gear reads 4.5:1 and more on the cells.
    paint("ConnectionManagerInteraction/inactivegear.png", 20, 20, [](QPainter& p) { gear(p, kGrey); });
    paint("ConnectionManagerInteraction/activegear.png", 20, 20, [](QPainter& p) { gear(p, kBlue); });
    paint("VmListInteraction/connection-icon.png", 28, 28, [](QPainter& p) {
        p.setPen(QPen(kDark, 1.5));
        p.setBrush(QColor(0xd8, 0xee, 0xf7));
        p.drawRoundedRect(QRectF(3, 5, 22, 14), 2, 2);
        p.drawLine(QPointF(14, 19), QPointF(14, 23));
        p.drawLine(QPointF(9, 23.5), QPointF(19, 23.5));
    });
    paint("DomainLoginInteraction/security_icon_insecure.png", 24, 24, [](QPainter& p) {
        shield(p, QColor(0xd9, 0x3a, 0x2b), [](QPainter& q) {
            q.drawLine(QPointF(8.5, 8), QPointF(15.5, 15));
            q.drawLine(QPointF(15.5, 8), QPointF(8.5, 15));
        });
    });
    paint("DomainLoginInteraction/security_icon_caution.png", 24, 24, [](QPainter& p) {
        shield(p, QColor(0xf0, 0xa0, 0x20), [](QPainter& q) {
            q.drawLine(QPointF(12, 6.5), QPointF(12, 13));
            // The round cap turns the point into a dot as wide as the pen, 2.2.
            q.drawPoint(QPointF(12, 17));
        });
    });
    paint("DomainLoginInteraction/security_icon_secure.png", 24, 24, [](QPainter& p) {
        shield(p, QColor(0x2e, 0x9e, 0x48),
               [](QPainter& q) { q.drawPolyline(QPolygonF({QPointF(7.5, 12), QPointF(10.5, 15), QPointF(16.5, 8.5)})); });
    });
    return 0;
}
