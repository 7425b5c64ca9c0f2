#pragma once

#include <QCursor>
#include <QImage>
#include <QMainWindow>
#include <QRect>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QMenu;

// What a session window reports to its GUI. Positions are window
// coordinates below the menu bar; they are signed so that the GUI can place
// screens left of or above the primary one.
struct BackgroundWindowCallbacks
{
    std::function<void(int x, int y, int wheel, unsigned buttons)> mouse;
    std::function<void(unsigned scanCode, char down)> key;
    std::function<void(unsigned index, void* buffer, unsigned width, unsigned height, unsigned stride)> buffer;
    std::function<void(unsigned index)> close;
    std::function<void(int count, bool multi)> changeDisplays;
    std::function<void()> about;
    std::function<void(bool active)> active;
};

// One display of the older session path: a main window holding the 32-bit
// image the session library decodes into (none with direct rendering).
// Windowed windows carry the File, View and Help menus and keep their
// geometry; full-screen windows have no menus. GUI thread only.
class BackgroundWindow : public QMainWindow
{
    Q_OBJECT

public:
    BackgroundWindow(int index, bool native, bool fullScreen, bool showMultimonitor, const QString& applicationName,
                     QWidget* parent, std::string* title);
    ~BackgroundWindow() override;

    void setCallbacks(BackgroundWindowCallbacks callbacks);
    // Takes the window out of the session: its buffer is reported dropped,
    // it reports nothing more and is hidden. Deleting it is left to the GUI.
    void retire();

    void goFullScreen();
    void set_display_buffer_direct(bool direct);
    void redraw_image(int x, int y, int width, int height);
    void fill(Qt::GlobalColor colour);
    void set_cursor_visibility(bool visible);
    void enable_cursor_display(bool enable);
    void set_cursor(const QCursor& cursor);
    QRect client_rect() const;
    void grab_mouse_and_keyboard() {}
    void ungrab_mouse_keyboard() {}

    bool isNative() const { return m_native; }
    bool isFullScreenMode() const { return m_fullScreen; }
    QRect screenRect() const { return m_screenRect; }
    void setScreenRect(const QRect& rect) { m_screenRect = rect; }
    const QImage* image() const { return m_image.get(); }
    const QCursor& hostCursor() const { return m_hostCursor; }
    QAction* fullScreenAction() const { return m_fullScreenAction; }
    QAction* multimonitorAction() const { return m_multimonitorAction; }
    QSize sizeHint() const override { return QSize(800, 600); }

public slots:
    void go_fullscreen_slot();
    void create_about_interaction_slot();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    static bool isDisconnectHotKey(const QKeyEvent& key);
    void buildMenus(bool showMultimonitor);
    int menuBarHeight() const;
    void sendMouse(int x, int y, int wheel);
    void replaceImage(int width, int height);
    void reportBuffer(void* buffer, unsigned width, unsigned height, unsigned stride);
    void applyCursor();
    void saveGeometryAndState();
    void restoreGeometryAndState();

    int m_index;
    bool m_native;
    bool m_cursorVisible = false;
    bool m_cursorDisplay = false;
    bool m_fullScreen;
    bool m_createdFullScreen;
    BackgroundWindowCallbacks m_callbacks;
    unsigned m_buttons = 0;
    std::unique_ptr<QImage> m_image;
    QCursor m_hostCursor{Qt::BlankCursor};
    QMenu* m_fileMenu = nullptr;
    QAction* m_exitAction = nullptr;
    QMenu* m_viewMenu = nullptr;
    QAction* m_fullScreenAction = nullptr;
    QAction* m_multimonitorAction = nullptr;
    QMenu* m_helpMenu = nullptr;
    QAction* m_aboutAction = nullptr;
    QRect m_screenRect;
    QString m_applicationName;
};
