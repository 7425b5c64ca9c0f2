#pragma once

#include <optional>
#include <string>
#include <utility>

#include <QPoint>
#include <QRect>

#include "session_base/view/impls/qt/BasicInteractionImpl_Qt.h"

// What every widget sign-in dialog answers alike: it is its own window, its
// finished mark and result are the dialog's.
template <class Interface>
class SignInDialog_Qt : public BasicInteractionImpl_Qt, public Interface
{
public:
    // Arguments go to the interface (the phase's controller or settings store).
    template <class... Args>
    explicit SignInDialog_Qt(Args&&... args) : Interface(std::forward<Args>(args)...)
    {
    }

    void show_interaction() override
    {
        show();
        raise();
        activateWindow();
    }
    void hide_interaction() override { hide(); }
    // A dialog asked again comes back where it was left (or where the user
    // moved it): mapped again, some window managers place the window where
    // its frame was, moving it down by the frame at every showing.
    void setVisible(bool visible) override
    {
        if (visible && !this->isVisible() && m_left_at)
            this->setGeometry(QRect(*m_left_at, this->size()));
        else if (!visible && this->isVisible())
            m_left_at = this->geometry().topLeft();
        BasicInteractionImpl_Qt::setVisible(visible);
    }
    Interaction::EResultType result_interaction() const override
    {
        return BasicInteractionImpl_Qt::result_interaction();
    }
    bool isFinished() const override { return finishedMark(); }
    void setFinished(bool finished) override { setFinishedMark(finished); }

private:
    std::optional<QPoint> m_left_at;
};

// Dialogs that show the broker's address with how far its identity is
// trusted. Without indicator labels they answer SECURITY_ERROR and "".
template <class Interface>
class IndicatedSignInDialog_Qt : public SignInDialog_Qt<Interface>
{
public:
    using Level = typename Interface::ESecurityLevel;
    using SignInDialog_Qt<Interface>::SignInDialog_Qt;

    void setSecurityIndicator(Level level, const std::string& text) override
    {
        this->set_security_indicator(level, text);
    }
    Level security_level() const override { return Level(this->recorded_security_level()); }
    std::string security_text() const override { return this->security_address_text(); }
};
