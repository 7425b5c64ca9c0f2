#pragma once

#include <atomic>
#include <set>

// Which keys the user holds and the lock keys as the client knows them. The
// held keys are touched on the GUI thread only; the lock byte is atomic, as a
// platform's setLockKey may keep it in step from a session-library thread.
class KeyboardStateBase
{
public:
    enum Lock
    {
        Num = 1,
        Caps = 2,
        Scroll = 4,
        Kana = 8
    };
    enum Direction
    {
        Down = 0,
        Up = 1
    };

    virtual ~KeyboardStateBase() = default;

    // Reads the local lock state again (the platform's part).
    virtual void init() {}
    // Brings a local lock key to the host's state. Runs on a session-library
    // thread.
    virtual void setLockKey(Lock lock, bool on) = 0;

    void setKeyboardEvent(unsigned scanCode, Direction direction);
    bool isCapsLockOn() const;
    bool isNumLockOn() const;
    bool isScrollLockOn() const;
    bool isKanaLockOn() const;
    bool isAltDown() const;
    bool isCtrlDown() const;
    bool isShiftDown() const;
    std::set<unsigned> pressedKeys() const;
    void clearPressedKeys();
    void setLockStatus(int bits);
    void toggleLockStatus(Lock lock);

protected:
    int lockStatus() const { return m_lockStatus; }

private:
    bool isDown(unsigned scanCode) const;

    std::set<unsigned> m_pressed;
    std::atomic<int> m_lockStatus{0};
};
