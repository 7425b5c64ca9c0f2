#include "in_session/view/WidgetSnapshot.h"

#include <QImage>
#include <QRegion>
#include <QWidget>
#include <QtGlobal>

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <new>

namespace
{
// The rows of the area, drawn by the widget a band at a time as they are
// asked for, top to bottom.
class BandSource
{
public:
    BandSource(QWidget& widget, const QRect& area)
        : m_widget(widget), m_area(area),
          m_band(area.width(), std::min(kSnapshotBandRows, area.height()), QImage::Format_RGB32)
    {
    }

    bool valid() const { return !m_band.isNull(); }

    const unsigned char* row(int y)
    {
        if (m_first < 0 || y < m_first || y >= m_first + m_band.height())
            draw_band(y);
        return m_band.constScanLine(y - m_first);
    }

private:
    void draw_band(int first)
    {
        m_first = first;
        const int rows = std::min(m_band.height(), m_area.height() - first);
        // What the widget leaves undrawn is black, as in a grab of an opaque window.
        m_band.fill(Qt::black);
        m_widget.render(&m_band, QPoint(), QRegion(m_area.x(), m_area.y() + first, m_area.width(), rows),
                        QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }

    QWidget& m_widget;
    const QRect m_area;
    QImage m_band;
    int m_first = -1;
};

void append_to_png(png_structp png, png_bytep data, png_size_t length)
{
    bool stored = true;
    try
    {
        static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(length));
    }
    catch (const std::bad_alloc&)
    {
        stored = false;
    }
    // Outside the handler: libpng leaves by a long jump.
    if (!stored)
        png_error(png, "out of memory for the PNG");
}

void no_flush(png_structp) {}

// libpng reports an error by a long jump back here, so nothing in this frame
// needs destroying; the rows are drawn in calls that have returned by then.
bool encode(png_structp png, png_infop info, int width, int height, BandSource& source)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // A row of the band holds 32-bit 0xffRRGGBB words: their bytes, in
    // memory order, become R, G, B with the unused byte left out.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
#else
    png_set_filler(png, 0, PNG_FILLER_BEFORE);
#endif
    for (int y = 0; y < height; ++y)
        png_write_row(png, source.row(y));
    png_write_end(png, info);
    return true;
}

struct PngWriter
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
};
}  // namespace

QByteArray widget_png(QWidget& widget, const QRect& area)
{
    QByteArray out;
    if (area.isEmpty())
        return out;
    BandSource source(widget, area);
    PngWriter writer;
    if (!source.valid() || !writer.png || !writer.info)
        return out;
    png_set_write_fn(writer.png, &out, &append_to_png, &no_flush);
    if (!encode(writer.png, writer.info, area.width(), area.height(), source))
        out.clear();
    return out;
}
