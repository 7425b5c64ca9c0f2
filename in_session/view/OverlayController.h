#pragma once

#include <QObject>
#include <QString>

class QTimeLine;
class QTimer;

// The message overlay's opacity over time: fades in to a dim hold, darkens
// after a long wait, and fades out quickly from wherever it stands.
class OverlayController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(int opacity READ opacity WRITE setOpacity NOTIFY opacityChanged)

public:
    static constexpr int m_transparent = 0;
    static constexpr int m_holdOpacity = 200;
    static constexpr int m_opaque = 255;

    struct Timings
    {
        int fadeInMs = 5000;
        int holdMs = 25000;
        int darkenMs = 2000;
        int fadeOutMs = 300;
    };

    explicit OverlayController(QObject* parent = nullptr);
    OverlayController(QObject* parent, Timings timings);

    void show(const QString& text);
    void hide();
    // The point of the fade-out whose value is this opacity.
    int fadeOutProgressForValue(int value) const;

    bool isVisible() const { return m_visible; }
    int opacity() const { return m_opacity; }
    QString text() const { return m_text; }
    void setOpacity(int opacity);

    const QTimeLine& fadeOut() const { return *m_fadeOut; }

signals:
    void showOverlay();
    void hideOverlay();
    void textChanged(QString text);
    void opacityChanged(int opacity);

private:
    bool m_visible = false;
    int m_opacity = m_transparent;
    QString m_text;
    Timings m_timings;
    QTimeLine* m_fadeIn;
    QTimer* m_hold;
    QTimeLine* m_darken;
    QTimeLine* m_fadeOut;
};
