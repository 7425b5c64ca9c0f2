/*
 * Declares a main window that passes its close and resize events on as signals, so another object
 * can follow them without subclassing it, and that offers its two menu actions for wiring.
 */
#pragma once

#include <QMainWindow>

class QAction;
class QCloseEvent;
class QMenu;
class QResizeEvent;

// The application window in which the QML view places its sign-in pages.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~MainWindow() override;

    // Both actions belong to the window's menu and go with it; callers may connect or change them
    // but not delete them.
    QAction* aboutAction() const { return m_about; }
    QAction* quitAction() const { return m_quit; }

signals:
    // The event pointers are valid only while the signal is being delivered, so connect directly,
    // not queued.
    void closeEventSignal(QCloseEvent* event);
    void resizeEventSignal(QResizeEvent* event);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QMenu* m_menu = nullptr;
    QAction* m_about = nullptr;
    QAction* m_quit = nullptr;
};
