#pragma once

#include <QObject>

class IQMLKeyBoardCAPSNotifier;

// Tells its page when caps lock is on or off: at activation when it is on,
// then at every key press or release anywhere in the application. It never
// consumes an event.
class QMLKeyboardListener : public QObject
{
    Q_OBJECT

public:
    explicit QMLKeyboardListener(IQMLKeyBoardCAPSNotifier& notifier);
    ~QMLKeyboardListener() override;

    bool activate();
    bool deactivate();
    bool isCapsLockOn() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    IQMLKeyBoardCAPSNotifier& m_notifier;
    bool m_installed = false;
};
