/*
 * Shows one display of a session and passes its Qt events on through callbacks. The pixels of
 * m_image are lent out through the buffer callback; a resize or the end of direct rendering
 * replaces the image, and paintEvent copies the exposed part into the window below the menu bar.
 * Mouse positions are shifted into image coordinates and keys mapped to scan codes before they are
 * reported. The callbacks start empty and setCallbacks fills them later, so nothing that happens
 * during construction is reported.
 */
#include "in_session/old_in_session/ui/BackgroundWindow.h"

#include "in_session/old_in_session/keycode_mapper.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QSettings>
#include <QStatusBar>
#include <QWheelEvent>

#include "session_base/settings/SettingsFile.h"

BackgroundWindow::BackgroundWindow(int index, bool native, bool fullScreen, bool showMultimonitor,
                                   const QString& applicationName, QWidget* parent, std::string* title)
    : QMainWindow(parent),
      m_index(index),
      m_native(native),
      m_fullScreen(fullScreen),
      m_createdFullScreen(fullScreen),
      m_applicationName(applicationName)
{
    // Without tracking, Qt sends move events only while a button is held.
    setMouseTracking(true);
    setEnabled(true);
    setCursor(Qt::BlankCursor);
    // Both attributes keep Qt from erasing the window before paintEvent, which would flicker on
    // frequent updates.
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);

    if (!fullScreen) {
        const bool titled = title != nullptr && !title->empty();
        setWindowTitle(titled ? applicationName + " - " + QString::fromStdString(*title) : applicationName);
        buildMenus(showMultimonitor);
    }
    // statusBar() creates the bar if there is none, so it is hidden explicitly to take no room.
    statusBar()->hide();
    if (fullScreen) {
        menuBar()->hide();
        setWindowState(Qt::WindowFullScreen);
    } else {
        menuBar()->show();
        restoreGeometryAndState();
    }
}

BackgroundWindow::~BackgroundWindow()
{
    // A null buffer tells the receiver to let go of the pixels before m_image is freed with the
    // members. After retire() the callbacks are empty and this does nothing.
    reportBuffer(nullptr, 0, 0, 0);
}

// An image made earlier is not reported here; the receiver hears of a buffer at the next resize or
// set_display_buffer_direct call.
void BackgroundWindow::setCallbacks(BackgroundWindowCallbacks callbacks)
{
    m_callbacks = std::move(callbacks);
}

// The image itself stays until the window is deleted: nothing writes into
// it any more once the drop is reported.
void BackgroundWindow::retire()
{
    // Must come before the callbacks are emptied, or the drop would reach nobody.
    reportBuffer(nullptr, 0, 0, 0);
    m_callbacks = BackgroundWindowCallbacks();
    hide();
}

void BackgroundWindow::buildMenus(bool showMultimonitor)
{
    m_fileMenu = menuBar()->addMenu(tr("&File"));
    m_exitAction = m_fileMenu->addAction(tr("Exit"));
    m_exitAction->setShortcut(QKeySequence(tr("Ctrl+Alt+F12")));
    // Exit goes through close(), so it takes the same path through closeEvent as the window's own
    // close button.
    connect(m_exitAction, &QAction::triggered, this, &QWidget::close);

    m_viewMenu = menuBar()->addMenu(tr("&View"));
    m_fullScreenAction = m_viewMenu->addAction(tr("Show &Fullscreen"));
    connect(m_fullScreenAction, &QAction::triggered, this, &BackgroundWindow::go_fullscreen_slot);
    addAction(m_fullScreenAction);
    if (showMultimonitor) {
        m_multimonitorAction = m_viewMenu->addAction(tr("&Multimonitor"));
        m_multimonitorAction->setCheckable(true);
    }

    m_helpMenu = menuBar()->addMenu(tr("&Help"));
    m_aboutAction = m_helpMenu->addAction(tr("&About..."));
    connect(m_aboutAction, &QAction::triggered, this, &BackgroundWindow::create_about_interaction_slot);
}

// isVisible() is also false while the window itself is not shown, so the height counts as 0 until
// then.
int BackgroundWindow::menuBarHeight() const
{
    return menuBar()->isVisible() ? menuBar()->height() : 0;
}

void BackgroundWindow::saveGeometryAndState()
{
    const QByteArray application = m_applicationName.toUtf8();
    SettingsFile settings(SettingsFile::Scope::User, application.constData(), SettingsFile::Access::ReadWrite);
    if (QSettings* writer = settings.writer()) {
        writer->setValue("geometry", saveGeometry());
        writer->setValue("state", saveState());
    }
}

void BackgroundWindow::restoreGeometryAndState()
{
    // Qt checks both blocks before it uses them.
    const QByteArray application = m_applicationName.toUtf8();
    const SettingsFile settings(SettingsFile::Scope::User, application.constData());
    restoreGeometry(settings.bytes("geometry"));
    restoreState(settings.bytes("state"));
}

// Windows made full screen have no menus and nothing to return to.
void BackgroundWindow::goFullScreen()
{
    if (m_createdFullScreen || m_fullScreenAction == nullptr)
        return;
    if (m_fullScreen) {
        m_fullScreen = false;
        m_fullScreenAction->setText(tr("Show &Fullscreen"));
        menuBar()->show();
        showNormal();
        return;
    }
    m_fullScreen = true;
    m_fullScreenAction->setText(tr("Exit &Fullscreen"));
    // Saved before the window state changes, so the stored geometry is the windowed one;
    // closeEvent saves nothing in full-screen mode.
    saveGeometryAndState();
    menuBar()->hide();
    // With the item ticked and three screens this asks for (3, true), before this window itself
    // goes full screen.
    if (m_multimonitorAction != nullptr && m_multimonitorAction->isChecked() && m_callbacks.changeDisplays)
        m_callbacks.changeDisplays(int(QGuiApplication::screens().size()), true);
    setWindowState(Qt::WindowFullScreen);
    showFullScreen();
}

void BackgroundWindow::go_fullscreen_slot()
{
    goFullScreen();
}

void BackgroundWindow::create_about_interaction_slot()
{
    if (m_callbacks.about)
        m_callbacks.about();
}

void BackgroundWindow::reportBuffer(void* buffer, unsigned width, unsigned height, unsigned stride)
{
    if (m_callbacks.buffer)
        m_callbacks.buffer(unsigned(m_index), buffer, width, height, stride);
}

// The new image is handed over before the old one goes, so the library is
// never left writing into freed pixels.
void BackgroundWindow::replaceImage(int width, int height)
{
    // A QImage with a zero side is null and has no pixels, and a null buffer means a drop. At
    // least one pixel each way avoids that: 800 by 0 becomes 800 by 1.
    auto image = std::make_unique<QImage>(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    image->fill(Qt::black);
    // The stride is reported in pixels, not bytes: 800 pixels of RGB32 take 3200 bytes a line, and
    // 3200 / 4 = 800.
    reportBuffer(image->bits(), unsigned(image->width()), unsigned(image->height()),
                 unsigned(image->bytesPerLine() / 4));
    m_image = std::move(image);
}

QRect BackgroundWindow::client_rect() const
{
    QRect rect = contentsRect();
    // setTop keeps the bottom edge, so the height shrinks: 600 rows with a 22-pixel menu bar leave
    // rows 22 to 599, which is 578.
    rect.setTop(rect.top() + menuBarHeight());
    if (statusBar()->isVisible())
        rect.setBottom(rect.bottom() - statusBar()->height());
    return rect;
}

void BackgroundWindow::set_display_buffer_direct(bool direct)
{
    m_native = !direct;
    if (direct) {
        const QRect client = client_rect();
        // A null buffer with a real size, unlike the all-zero report of retire(). It goes out
        // before the image is freed; from then on paintEvent draws nothing and resizeEvent makes
        // no new image.
        reportBuffer(nullptr, unsigned(client.width()), unsigned(client.height()), 0);
        m_image.reset();
        return;
    }
    const QRect client = client_rect();
    replaceImage(client.width(), client.height());
    update();
}

void BackgroundWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (!m_native)
        return;
    // isHidden() rather than isVisible(): before the window is first shown the bar is not visible
    // yet but will still take its height.
    const int height = event->size().height() - (menuBar()->isHidden() ? 0 : menuBar()->height());
    replaceImage(event->size().width(), height);
}

void BackgroundWindow::paintEvent(QPaintEvent* event)
{
    if (!m_image)
        return;
    const int top = menuBarHeight();
    const QRect target = event->rect();
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Window row 122 under a 22-pixel bar shows image row 100, hence the shift of the source
    // rectangle by -top.
    painter.drawImage(target, *m_image, target.translated(0, -top));
}

// Takes image coordinates. update() only schedules the repaint, so several calls may end in one
// paintEvent.
void BackgroundWindow::redraw_image(int x, int y, int width, int height)
{
    update(QRect(x, y + menuBarHeight(), width, height));
}

// Changes the pixels only; they appear with the next repaint.
void BackgroundWindow::fill(Qt::GlobalColor colour)
{
    if (m_image)
        m_image->fill(colour);
}

void BackgroundWindow::applyCursor()
{
    // The host's cursor shows only while both flags are set, and both start false. It is kept in
    // m_hostCursor meanwhile, so it returns when they allow it.
    setCursor(m_cursorVisible && m_cursorDisplay ? m_hostCursor : QCursor(Qt::BlankCursor));
}

void BackgroundWindow::set_cursor_visibility(bool visible)
{
    m_cursorVisible = visible;
    applyCursor();
}

void BackgroundWindow::enable_cursor_display(bool enable)
{
    m_cursorDisplay = enable;
    applyCursor();
}

void BackgroundWindow::set_cursor(const QCursor& cursor)
{
    m_hostCursor = cursor;
    applyCursor();
}

bool BackgroundWindow::isDisconnectHotKey(const QKeyEvent& key)
{
    // Only Ctrl and Alt are compared, so the combination still matches with Shift held as well.
    const Qt::KeyboardModifiers held = key.modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    return key.key() == Qt::Key_F12 && held == (Qt::ControlModifier | Qt::AltModifier);
}

bool BackgroundWindow::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::WindowActivate:
        if (m_callbacks.active)
            m_callbacks.active(true);
        break;
    case QEvent::WindowDeactivate:
        if (m_callbacks.active)
            m_callbacks.active(false);
        break;
    case QEvent::ShortcutOverride:
        // Ctrl+Alt+F12 is also the Exit item's shortcut. Taken as a key press,
        // it goes the hot key's way, which releases the modifiers on the host
        // before disconnecting; as the shortcut the host would keep them held.
        if (isDisconnectHotKey(*static_cast<QKeyEvent*>(event))) {
            // Accepting the override makes Qt deliver the key as an ordinary KeyPress, which ends
            // in keyPressEvent.
            event->accept();
            return true;
        }
        break;
    case QEvent::KeyPress:
        // Tab would otherwise move the focus instead of reaching the host.
        if (auto* key = static_cast<QKeyEvent*>(event); key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // Called directly, since the base class's event() is where the focus change would
            // happen.
            keyPressEvent(key);
            return true;
        }
        break;
    default:
        break;
    }
    return QMainWindow::event(event);
}

void BackgroundWindow::closeEvent(QCloseEvent* event)
{
    if (!m_fullScreen)
        saveGeometryAndState();
    if (m_callbacks.close)
        m_callbacks.close(unsigned(m_index));
    // Ignored whatever the callback did, so closing never hides or deletes the window by itself;
    // that is left to the callback's owner.
    event->ignore();
}

void BackgroundWindow::sendMouse(int x, int y, int wheel)
{
    const int top = menuBarHeight();
    // Positions over the menu bar are not reported: with a 22-pixel bar, y = 10 is dropped and y =
    // 122 becomes 100.
    if (y < top || !m_callbacks.mouse)
        return;
    m_callbacks.mouse(x, y - top, wheel, m_buttons);
}

void BackgroundWindow::mousePressEvent(QMouseEvent* event)
{
    m_buttons = unsigned(event->buttons());
    sendMouse(int(event->position().x()), int(event->position().y()), 0);
}

void BackgroundWindow::mouseReleaseEvent(QMouseEvent* event)
{
    // On a release buttons() holds those still down, so 0 means that none is left.
    m_buttons = unsigned(event->buttons());
    sendMouse(int(event->position().x()), int(event->position().y()), 0);
}

void BackgroundWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends the second press of a double click as this event, so the button has to be added
    // here as for a press.
    m_buttons |= unsigned(event->button());
    sendMouse(int(event->position().x()), int(event->position().y()), 0);
}

void BackgroundWindow::mouseMoveEvent(QMouseEvent* event)
{
    // Moves and wheel turns carry the buttons remembered from the last press or release.
    sendMouse(int(event->position().x()), int(event->position().y()), 0);
}

void BackgroundWindow::wheelEvent(QWheelEvent* event)
{
    // The wheel value is Qt's angle in eighths of a degree, 120 for a usual notch, with its sign
    // kept.
    sendMouse(int(event->position().x()), int(event->position().y()), event->angleDelta().y());
}

void BackgroundWindow::keyPressEvent(QKeyEvent* event)
{
    // A key without a table row is still reported, with scan code 0, and auto-repeat is not
    // filtered out.
    if (m_callbacks.key)
        m_callbacks.key(unsigned(qtkey_to_pc_scancode(event->key(), event->modifiers())), 1);
}

void BackgroundWindow::keyReleaseEvent(QKeyEvent* event)
{
    if (m_callbacks.key)
        m_callbacks.key(unsigned(qtkey_to_pc_scancode(event->key(), event->modifiers())), 0);
}
