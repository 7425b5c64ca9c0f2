/*
 * Creates the local files that hostile broker markup points at, and detects whether a view used
 * them. The constructor writes the files and starts a thread that polls the FIFO until the
 * destructor stops it. Tests feed each row of hostileTexts to a view, then look for red pixels in
 * a shot of it and ask whether the FIFO was opened. The thread and the test share only the two
 * atomic flags and the FIFO's path.
 */
#include "PeerResources.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QUrl>

#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace view_test
{
PeerResources::PeerResources(const QString& folder)
    : m_picture(folder + "/picture.png"), m_styleSheet(folder + "/big.css"), m_fifo(folder + "/fifo")
{
    QImage picture(300, 300, QImage::Format_RGB32);
    // This is exactly the 255, 0, 0 that showsThePicture looks for, and PNG keeps it unchanged
    // because it is lossless.
    picture.fill(QColor("red"));
    picture.save(m_picture, "PNG");
    QFile sheet(m_styleSheet);
    if (sheet.open(QIODevice::WriteOnly))
        sheet.write("p, td, span { font-size: 300px }\n");
    ::mkfifo(m_fifo.toLocal8Bit().constData(), 0600);
    // Opening a FIFO to write without blocking succeeds only while a reader
    // has it open: that is how a view reading it shows itself.
    m_watcher = std::thread([this] {
        const std::string path = m_fifo.toStdString();
        while (!m_stop) {
            // With no reader this fails at once instead of waiting, so the loop keeps checking
            // m_stop.
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                // Set before the close: a reader waiting for end of file returns only afterwards,
                // so the test then finds the flag set. It is never reset.
                m_fifoOpened = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
}

PeerResources::~PeerResources()
{
    // Must come before the join, which would otherwise wait forever; the thread ends after at most
    // about one more sleep.
    m_stop = true;
    m_watcher.join();
}

bool PeerResources::showsThePicture(const QImage& shot)
{
    // RGB32 pixels are opaque, as qRgb values are, so the comparison depends on colour alone.
    const QImage rgb = shot.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if (rgb.pixel(x, y) == qRgb(255, 0, 0))
                return true;
    return false;
}

std::vector<PeerResources::HostileText> PeerResources::hostileTexts() const
{
    const QString picture = QUrl::fromLocalFile(m_picture).toString();
    const QString sheet = QUrl::fromLocalFile(m_styleSheet).toString();
    const QString fifo = QUrl::fromLocalFile(m_fifo).toString();
    // The last field is sought in the rebuilt text, so the row in capitals expects a lower-case
    // tag.
    return {
        {"picture", "<b>Terms</b><img src=\"" + picture + "\">", "<b>Terms</b>"},
        {"picture by path", "<i>Terms</i><img src=\"" + m_picture + "\">", "<i>Terms</i>"},
        {"picture in capitals", "<B>Terms</B><IMG SRC='" + picture + "'>", "<b>Terms</b>"},
        {"picture with its size", "<u>Terms</u><img width=\"300\" height=\"300\" src=\"" + picture + "\">",
         "<u>Terms</u>"},
        {"picture from a FIFO", "<b>Terms</b><img src=\"" + fifo + "\">", "<b>Terms</b>"},
        {"style sheet link", "<link rel=\"stylesheet\" href=\"" + sheet + "\"><p>Terms</p>", "<p>Terms</p>"},
        {"style sheet import", "<style>@import url(" + sheet + ");</style><p>Terms</p>", "<p>Terms</p>"},
        {"style sheet from a FIFO", "<link rel=\"stylesheet\" href=\"" + fifo + "\"><p>Terms</p>", "<p>Terms</p>"},
        {"background attribute",
         "<table background=\"" + picture + "\"><tr><td>Terms</td></tr></table>",
         "<td>Terms</td>"},
        {"background in a style",
         "<p style=\"color:blue; background-image:url(" + picture + ")\">Terms</p><span style=\"color:blue\">!</span>",
         "<span style=\"color:blue\">!</span>"},
        {"style behind a reference", "<p style=\"background-image:u&#114;l(" + picture + ")\">Terms</p>",
         "<p>Terms</p>"},
        {"picture after an unknown element", "Terms <x=\"\"><img src=\"" + picture + "\"><b>!</b>", "<b>!</b>"},
    };
}
}  // namespace view_test
