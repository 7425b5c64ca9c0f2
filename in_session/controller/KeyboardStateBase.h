#pragma once

#include <set>

// Which keys the user holds and the lock keys as the client knows them. The
// held keys and the lock byte are touched on the GUI thread only.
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
    // Sets a local lock light; does not change the lock byte. Runs on a
    // session-library thread.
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
    int m_lockStatus = 0;
};
