#pragma once

#include <QImage>
#include <QString>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace view_test
{
// Local things a broker's text may name, in a folder of the test's own: a
// red 300 x 300 picture, a style sheet that sets 300-pixel type, and a FIFO that
// no one writes to. A view that read any of them would grow by hundreds of
// pixels, or block on the FIFO; a helper thread notes whether anything
// opened the FIFO for reading (and lets such a reader go on, at its end).
class PeerResources
{
public:
    explicit PeerResources(const QString& folder);
    ~PeerResources();

    bool fifoWasOpened() const { return m_fifoOpened; }

    struct HostileText
    {
        std::string name;
        QString text;
        QString keptMarkup;  // formatting the shown text still holds
    };
    // One row per way broker markup can name a resource.
    std::vector<HostileText> hostileTexts() const;

    // Taller than any of these texts shown without their resources.
    static constexpr int kMaxTextHeight = 120;
    // Whether a picture of the view shows any of the red picture.
    static bool showsThePicture(const QImage& shot);
    // A shown text as the user reads it: without the zero-width spaces the
    // view puts into long runs (the folder's path makes runs long) so that
    // they wrap.
    static QString asRead(QString shown) { return shown.remove(QChar(0x200B)); }

private:
    QString m_picture;
    QString m_styleSheet;
    QString m_fifo;
    std::atomic<bool> m_fifoOpened{false};
    std::atomic<bool> m_stop{false};
    std::thread m_watcher;
};
}  // namespace view_test
