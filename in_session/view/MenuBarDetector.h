#pragma once

#include <QWidget>

// An invisible strip along a full-screen window's top edge: the pointer
// reaching it asks for the menu bar.
class MenuBarDetector : public QWidget
{
    Q_OBJECT

public:
    explicit MenuBarDetector(QWidget* parent);

signals:
    void triggerEnterEvent();
    void triggerLeaveEvent();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};
