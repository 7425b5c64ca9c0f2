/*
 * Builds the window's menu and reports its close and resize events as signals. The Quit action
 * goes through close(), so it takes the same path as the frame's button.
 */
#include "session_base/view/impls/qt/MainWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>

#include "session_base/log/ClientLog.h"

MainWindow::MainWindow(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "Creating MainWindow object");
    const QString product = tr("Halvane Vorix Client");
    m_menu = menuBar()->addMenu(product);
    m_about = m_menu->addAction(tr("&About") + QStringLiteral(" ") + product);
    m_quit = m_menu->addAction(tr("&Quit") + QStringLiteral(" ") + product);
    // Hidden until someone who takes it from aboutAction() makes it visible.
    m_about->setVisible(false);
    connect(m_quit, &QAction::triggered, this, &QWidget::close);
}

MainWindow::~MainWindow()
{
    client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "Destroying MainWindow object");
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Emitted before the event is accepted: a slot can react to the close, but ignoring the event
    // in it does not keep the window open.
    emit closeEventSignal(event);
    event->accept();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    // The base class goes first, so slots run after its own handling.
    QMainWindow::resizeEvent(event);
    emit resizeEventSignal(event);
}
