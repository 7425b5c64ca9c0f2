#pragma once

#include <QObject>

#include <functional>

class QKeyEvent;

// While active, takes every key press and release away from the widgets and
// hands it to the capture instead: the keys go to the host, and no widget
// also acts on them.
class KeyboardSuppressor : public QObject
{
    Q_OBJECT

public:
    using KeyHandler = std::function<void(const QKeyEvent&)>;

    explicit KeyboardSuppressor(KeyHandler handler, QObject* parent = nullptr);
    ~KeyboardSuppressor() override;

    bool activate();
    bool deactivate();
    bool isActive() const { return m_active; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyHandler m_handler;
    bool m_active = false;
};
