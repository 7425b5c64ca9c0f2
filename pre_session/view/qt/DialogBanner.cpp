/*
 * Makes a dialog's header picture span the width of its label. The picture is fitted once at the
 * call, then again by an event filter whenever the label is resized.
 */
#include "pre_session/view/qt/DialogBanner.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

namespace
{
// A picture 400 wide at width 500 gets its column 399 repeated over columns 400 to 499. A narrower
// width returns the picture uncut.
QPixmap banner_of_width(const QPixmap& picture, int width)
{
    if (picture.isNull() || width <= picture.width())
        return picture;
    QPixmap banner(width, picture.height());
    banner.fill(Qt::transparent);
    QPainter painter(&banner);
    painter.drawPixmap(0, 0, picture);
    // The picture's last column, drawn across the rest of the width.
    const QRect edge(picture.width() - 1, 0, 1, picture.height());
    painter.drawPixmap(QRect(picture.width(), 0, width - picture.width(), picture.height()), picture, edge);
    return banner;
}

class BannerFollower : public QObject
{
public:
    // The label owns the filter, so m_header stays valid for the filter's life.
    BannerFollower(QLabel& header, QPixmap picture) : QObject(&header), m_header(header), m_picture(std::move(picture))
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Starts from the original picture, not from the widened one, so the label can shrink
        // again.
        if (watched == &m_header && event->type() == QEvent::Resize)
            m_header.setPixmap(banner_of_width(m_picture, m_header.width()));
        return false;
    }

private:
    QLabel& m_header;
    QPixmap m_picture;
};
}  // namespace

void span_dialog_banner(QLabel& header)
{
    const QPixmap picture = header.pixmap();
    if (picture.isNull())
        return;
    header.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    header.setMinimumWidth(picture.width());
    // Ignored keeps a widened picture's size hint from holding the dialog at that width.
    header.setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    header.installEventFilter(new BannerFollower(header, picture));
    header.setPixmap(banner_of_width(picture, header.width()));
    // A form of fixed positions places the header by hand: it is widened to
    // its dialog here, as a layout would.
    QWidget* dialog = header.parentWidget();
    if (dialog && !dialog->layout() && header.x() == 0)
        header.resize(dialog->width(), header.height());
}
