#pragma once

#include "in_session/old_in_session/KeyboardStateV1.h"
#include "in_session/keyboard/keyboard_interceptor.h"
#include "in_session/view/CursorShapeData.h"
#include "vorix_client.h"

#include <QCursor>
#include <QImage>
#include <QObject>
#include <QRect>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class AboutInteraction_Qt;
class BackgroundWindow;
class View;

Q_DECLARE_METATYPE(sHALV_VORIX_CLIENT_API_KBD_STATE_DATA)

// The windows of the older session path. The controller calls the
// operations below from the session library's threads; each becomes a
// queued call to the GUI thread, where the windows live. The windows'
// mouse, key, buffer and close events go back to the controller through the
// bound callbacks, on the GUI thread.
class InSessionGui : public QObject, public IKeyboardInterceptListener
{
    Q_OBJECT

public:
    using MouseCallback = std::function<void(int x, int y, int wheel, unsigned buttons)>;
    using KeyCallback = std::function<void(unsigned scanCode, char down)>;
    using BufferCallback =
        std::function<void(unsigned index, void* buffer, unsigned width, unsigned height, unsigned stride)>;
    using CloseCallback = std::function<void(unsigned index)>;
    using ChangeDisplaysCallback = std::function<void(int count, bool multi)>;

    InSessionGui(const std::string& applicationName, const std::string& title, View& view, bool showMultimonitor);
    ~InSessionGui() override;

    void bindMouse(MouseCallback callback) { m_mouse = std::move(callback); }
    void bindKey(KeyCallback callback) { m_key = std::move(callback); }
    void bindBuffer(BufferCallback callback) { m_buffer = std::move(callback); }
    void bindClose(CloseCallback callback) { m_close = std::move(callback); }
    void bindChangeDisplays(ChangeDisplaysCallback callback) { m_changeDisplays = std::move(callback); }

    // From any thread; queued to the GUI thread.
    void create_background_windows(bool native, bool allScreens);
    void close_background_windows();
    void exit_gui();
    void refresh_background_window(int index, int x, int y, int width, int height);
    void set_direct_display_buffer_mode(bool direct);
    void set_background_windows_cursor_visibility(bool visible);
    void enable_background_windows_cursor_display(bool enable);
    void set_background_windows_cursor(const QImage& image, const QImage* mask, int hotX, int hotY);
    void set_background_windows_cursor(const QCursor& cursor);
    // The host's shape, converted on the GUI thread; a shape that cannot be
    // shown leaves the windows' cursor as it was.
    void set_background_windows_cursor_shape(const CursorShapeData& shape);
    void set_kbd_status(sHALV_VORIX_CLIENT_API_KBD_STATE_DATA state);
    void fill(int displayId, Qt::GlobalColor colour);

    // Blocks a library thread until the windows exist, or the GUI is ending.
    void wait_on_background_windows_creation();

    // GUI thread, after the view's loop has ended: the windows still listed
    // and those taken out are deleted, so none outlives the phase.
    void release_windows();

    void keyPressEvent(unsigned scanCode) override;
    void keyReleaseEvent(unsigned scanCode) override;

    // For tests and for the GUI thread.
    std::vector<BackgroundWindow*> windows() const { return m_windows; }
    AboutInteraction_Qt* aboutBox() const { return m_about.get(); }

signals:
    void create_background_windows_signal(bool native, bool allScreens);
    void close_background_windows_signal();
    void exit_gui_signal();
    void refresh_background_window_signal(int index, int x, int y, int width, int height);
    void set_direct_display_buffer_mode_signal(bool direct);
    void set_background_windows_cursor_visibility_signal(bool visible);
    void enable_background_windows_cursor_display_signal(bool enable);
    void set_background_windows_cursor_signal(QImage image, int hotX, int hotY);
    void set_background_windows_cursor_masked_signal(QImage image, QImage mask, int hotX, int hotY);
    void set_background_windows_qcursor_signal(QCursor cursor);
    void set_background_windows_cursor_shape_signal(CursorShapeData shape);
    void set_kbd_status_signal(sHALV_VORIX_CLIENT_API_KBD_STATE_DATA state);
    void fill_signal(int displayId, int colour);
    void create_about_interaction_signal();

private slots:
    void create_background_windows_slot(bool native, bool allScreens);
    void close_background_windows_slot();
    void exit_gui_slot();
    void refresh_background_window_slot(int index, int x, int y, int width, int height);
    void set_direct_display_buffer_mode_slot(bool direct);
    void set_background_windows_cursor_visibility_slot(bool visible);
    void enable_background_windows_cursor_display_slot(bool enable);
    void set_background_windows_cursor_slot(QImage image, int hotX, int hotY);
    void set_background_windows_cursor_masked_slot(QImage image, QImage mask, int hotX, int hotY);
    void set_background_windows_qcursor_slot(QCursor cursor);
    void set_background_windows_cursor_shape_slot(CursorShapeData shape);
    void set_kbd_status_slot(sHALV_VORIX_CLIENT_API_KBD_STATE_DATA state);
    void fill_slot(int displayId, int colour);
    void create_about_interaction_slot();

private:
    void mouse_topology_convertor(unsigned index, int x, int y, int wheel, unsigned buttons);
    void handle_key_event(unsigned scanCode, char down);
    void handle_buffer_event(unsigned index, void* buffer, unsigned width, unsigned height, unsigned stride);
    void handle_close_event(unsigned index);
    void handle_change_num_displays_event(int count, bool allScreens);
    void handle_about_menu_event();
    void handleWindowActiveChangedEvent(bool active);
    void retire_listed_windows();
    void clearBackgroundWindows();
    void bindWindow(BackgroundWindow& window, unsigned index);

    std::shared_ptr<AboutInteraction_Qt> m_about;
    bool m_allScreens = false;
    bool m_showMultimonitor;
    std::vector<BackgroundWindow*> m_windows;
    // Taken out of the list, hidden, waiting to be deleted on the GUI thread.
    std::vector<BackgroundWindow*> m_retired;
    std::mutex m_creationLock;
    std::condition_variable m_created;
    bool m_ending = false;
    MouseCallback m_mouse;
    KeyCallback m_key;
    BufferCallback m_buffer;
    CloseCallback m_close;
    ChangeDisplaysCallback m_changeDisplays;
    View& m_view;
    KeyboardStateV1 m_keyboard;
    std::string m_applicationName;
    std::string m_title;
    int m_activeWindows = 0;
};
