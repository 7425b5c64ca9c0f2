// A snapshot as the test harness gets it: a PNG drawn and encoded a band of
// rows at a time. Its pixels are those of Qt's own grab of the same widget,
// across band edges and with the widget's children, and a window at the
// harness's bound (16384 x 4096) comes out whole.
#include "in_session/view/WidgetSnapshot.h"
#include "tests/in_session/GuiTestSupport.h"

#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPaintEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every row its own colour, a darker line every 1024 columns, and a child
// of another colour: a band drawn at the wrong place, a missed child or a
// lost row shows.
class Striped : public QWidget
{
public:
    static constexpr int kLineEvery = 1024;
    static QRgb rowColour(int y) { return qRgb(y & 0xff, (y >> 8) & 0xff, 0x40); }
    static QRgb lineColour(int x) { return qRgb(0, (x / kLineEvery) * 16 & 0xff, 0xc0); }
    static QRgb childColour() { return qRgb(0xf0, 0x20, 0x90); }

    Striped(int width, int height, QRect child_area)
    {
        resize(width, height);
        auto* child = new QWidget(this);
        child->setGeometry(child_area);
        child->setAutoFillBackground(true);
        QPalette palette = child->palette();
        palette.setColor(QPalette::Window, QColor(childColour()));
        child->setPalette(palette);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        const QRect area = event->rect();
        for (int y = area.top(); y <= area.bottom(); ++y)
            painter.fillRect(area.left(), y, area.width(), 1, QColor(rowColour(y)));
        for (int x = (area.left() + kLineEvery - 1) / kLineEvery * kLineEvery; x <= area.right(); x += kLineEvery)
            painter.fillRect(x, area.top(), 1, area.height(), QColor(lineColour(x)));
    }
};

QImage decoded(const QByteArray& png)
{
    // A picture at the harness's bound is past Qt's default limit for reading one.
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(1024);
    const QImage image = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
    QImageReader::setAllocationLimit(limit);
    return image;
}

class WidgetSnapshotTest : public ::testing::Test
{
protected:
    gui_test::Application app;
};

TEST_F(WidgetSnapshotTest, HasThePixelsOfQtsOwnGrab)
{
    Striped widget(3000, 300, QRect(100, 50, 400, 100));
    const struct {
        const char* name;
        QRect area;
    } cases[] = {
        {"the whole widget", QRect(0, 0, 3000, 300)},
        {"one row", QRect(0, 64, 3000, 1)},
        {"fewer rows than a band", QRect(5, 5, 20, kSnapshotBandRows - 10)},
        {"across band edges and the child", QRect(90, 40, 1100, 2 * kSnapshotBandRows + 7)},
        {"the last rows", QRect(2000, 299, 1000, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray png = widget_png(widget, c.area);
        ASSERT_TRUE(png.startsWith("\x89PNG"));
        const QImage expected = widget.grab(c.area).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage image = decoded(png);
        ASSERT_EQ(image.size(), c.area.size());
        EXPECT_TRUE(image == expected);
    }
    EXPECT_TRUE(widget_png(widget, QRect()).isEmpty());
}

TEST_F(WidgetSnapshotTest, AWindowAtTheHarnesssBoundComesOutWhole)
{
    const QRect child(16000, 4000, 300, 90);
    Striped widget(16384, 4096, child);
    const QImage image = decoded(widget_png(widget, widget.rect()));
    ASSERT_EQ(image.size(), QSize(16384, 4096));
    const auto expected = [&](int x, int y) {
        if (child.contains(x, y))
            return Striped::childColour();
        return x % Striped::kLineEvery == 0 ? Striped::lineColour(x) : Striped::rowColour(y);
    };
    // Every row at a few columns, and whole rows at the band edges.
    int wrong = 0;
    for (int y = 0; y < 4096; ++y)
        for (int x : {0, 1, 1023, 1024, 8191, 16001, 16383})
            wrong += (image.pixel(x, y) & 0xffffff) != (expected(x, y) & 0xffffff);
    for (int y : {kSnapshotBandRows - 1, kSnapshotBandRows, 4031, 4032, 4095})
        for (int x = 0; x < 16384; ++x)
            wrong += (image.pixel(x, y) & 0xffffff) != (expected(x, y) & 0xffffff);
    EXPECT_EQ(wrong, 0);
}

}  // namespace
