#pragma once

#include <functional>
#include <string>

#include <QDialog>

#include "session_base/view/Interaction.h"

class QLabel;
class QWidget;

// Dialog base of every widget interaction: the finished mark, the mapping of
// the dialog's result to an Interaction result and the server-security
// indicator (icon and "https://address" label) of the sign-in dialogs.
class BasicInteractionImpl_Qt : public QDialog
{
    Q_OBJECT

public:
    // Values of the sign-in interfaces' security level.
    enum
    {
        LEVEL_ERROR = 0,
        LEVEL_ALERT = 1,
        LEVEL_GOOD = 2
    };

    BasicInteractionImpl_Qt();

    // Shows the row for level 0, 1 or 2 (icon, address with its scheme,
    // tooltip on both labels); another level is only recorded. Does nothing
    // until a derived dialog has handed over its labels.
    void set_security_indicator(int level, const std::string& address);
    int recorded_security_level() const { return m_security_level; }
    // The address label's text with its scheme markup; empty without labels.
    std::string security_address_text() const;

    // RESULT_QUIT after a frame close where that ends the application,
    // otherwise the dialog's own answer.
    Interaction::EResultType result_interaction() const;
    bool finishedMark() const { return m_finished; }
    // Clearing the mark also forgets an earlier frame close: the dialog is
    // about to be asked again.
    void setFinishedMark(bool finished);

    // Cancel and Escape only restart the sign-in dialogue, so the window
    // frame's close button is the user's way to end the program. With a
    // handler set, a close through the frame answers RESULT_QUIT and calls it.
    void setFrameCloseQuits(std::function<void()> on_quit) { m_on_frame_close = std::move(on_quit); }
    bool closedByFrame() const { return m_closed_by_frame; }
    // The application's window closed while this dialog was open: it answers
    // RESULT_QUIT and closes, as a close through its own frame would.
    void quitAndClose();

    // Keeps the dialog above window on the window manager's stack.
    void setTransientParentWindow(QWidget* window);

protected:
    void closeEvent(QCloseEvent* event) override;
    void setSecurityIndicatorLabels(QLabel* icon_label, QLabel* address_label);

private slots:
    void finished(int result_code);

private:
    QLabel* m_icon_label = nullptr;
    QLabel* m_address_label = nullptr;
    bool m_finished = false;
    bool m_closed_by_frame = false;
    std::function<void()> m_on_frame_close;
    // Nothing is shown at first, which reads as "not verified".
    int m_security_level = LEVEL_ERROR;
};
