#pragma once

#include <QWidget>

class QMouseEvent;

// The grey page a display window shows while it has no decode buffer. It
// keeps the focus and forwards the mouse like the image page.
class SurrogateBufferWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SurrogateBufferWidget(QWidget* parent = nullptr);

    // Left 1, middle 2, right 4; other buttons are dropped.
    static unsigned qtButtonsToApiButtons(Qt::MouseButtons buttons);

signals:
    void mouseEvent(int x, int y, int wheel, unsigned buttons);
    void focusIn();
    void focusOut();

protected:
    virtual void mouseEventCommon(QMouseEvent* event);
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};
