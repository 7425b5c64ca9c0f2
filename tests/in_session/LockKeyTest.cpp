// The local lock keys follow the host's: the X body against a fake X
// keyboard that keeps its locks as a server does, and the real XKB calls
// against a private Xvfb.
#include "in_session/view/KeyboardStateX11.h"
#include "in_session/view/XKeyboardAccess.h"
#include "tests/in_session/GuiTestSupport.h"
#include "tests/in_session/XvfbServer.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// An X keyboard: held keys, lock states with their lights, and a record of
// the locks set on it.
class FakeX : public XKeyboardAccess
{
public:
    // The keyboard state takes ownership of the FakeX, so whatever a test sets up or inspects
    // later lives here, shared by both.
    struct Shared
    {
        std::vector<unsigned> held;
        // Lock bits as in KeyboardStateBase: Num 1, Caps 2, Scroll 4.
        int locks = 0;
        std::vector<std::string> calls;
    };
    explicit FakeX(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    std::vector<unsigned> heldKeycodes() override { return m_shared->held; }
    int lockIndicators() override { return m_shared->locks; }
    void setCapsLock(bool on) override { set("caps", KeyboardStateBase::Caps, on); }
    void setNumLock(bool on) override { set("num", KeyboardStateBase::Num, on); }
    void setScrollLock(bool on) override { set("scroll", KeyboardStateBase::Scroll, on); }
    // Reports no repeat settings and leaves both arguments untouched.
    bool repeatRateAndDelay(int&, int&) override { return false; }

private:
    void set(const char* name, int bit, bool on)
    {
        // Recorded even when the lock already has this state, so a needless call shows up in the
        // tests.
        m_shared->calls.push_back(std::string(name) + (on ? " on" : " off"));
        // Only the one bit moves: turning Num off with locks at 3 leaves 2, Caps alone.
        m_shared->locks = on ? (m_shared->locks | bit) : (m_shared->locks & ~bit);
    }
    std::shared_ptr<Shared> m_shared;
};

// X keycodes are the evdev codes plus 8.
constexpr unsigned kX = 8;

TEST(LockKeyTest, InitReadsHeldKeysThenTheLockLights)
{
    auto x = std::make_shared<FakeX::Shared>();
    // Right Ctrl and Caps Lock held, Num Lock lit: the held Caps Lock must
    // not leave its toggle in the lock byte.
    x->held = {KEY_RIGHTCTRL + kX, KEY_CAPSLOCK + kX, 3};
    x->locks = KeyboardStateBase::Num;
    KeyboardStateX11 state(std::make_unique<FakeX>(x));
    // Pressed before init and not held on the X side, so init must drop it.
    state.setKeyboardEvent(30, KeyboardStateBase::Down);
    state.init();
    // Right Ctrl arrives as keycode 105 (97 + 8) and comes out as 0x11D; Caps Lock arrives as 66
    // and comes out as 58. Keycode 3 lies below the offset of 8 and yields no key.
    EXPECT_EQ((std::set<unsigned>{58, 0x11D}), state.pressedKeys());
    EXPECT_TRUE(state.isNumLockOn());
    EXPECT_FALSE(state.isCapsLockOn());
    EXPECT_TRUE(state.isCtrlDown());
}

TEST(LockKeyTest, SetLockKeyChangesOnlyLocksThatDiffer)
{
    struct LockCase
    {
        const char* name;
        int lockByte;
        int lock;
        bool on;
        std::vector<std::string> calls;
        int lockByteAfter;
        const char* logLine;
    };
    const LockCase cases[] = {
        {"caps on from off", 0, KeyboardStateBase::Caps, true, {"caps on"}, 2, "Turning CapsLock ON"},
        {"caps on already", 2, KeyboardStateBase::Caps, true, {}, 2, "CapsLock is already ON"},
        {"num off from on", 3, KeyboardStateBase::Num, false, {"num off"}, 2, "Turning NumLock OFF"},
        {"num off already", 0, KeyboardStateBase::Num, false, {}, 0, "NumLock is already OFF"},
        {"scroll on", 1, KeyboardStateBase::Scroll, true, {"scroll on"}, 5, "Turning ScrollLock ON"},
        // X has no Kana lock to set: only the byte follows.
        {"kana on", 0, KeyboardStateBase::Kana, true, {}, 8, "Turning KanaLock ON"},
        {"unknown lock 16", 1, 16, true, {}, 1, "Lock key 16 (0x10) not supported."},
    };
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto x = std::make_shared<FakeX::Shared>();
        // X is given only the Num, Caps and Scroll bits; Kana has no light here.
        x->locks = c.lockByte & 7;
        KeyboardStateX11 state(std::make_unique<FakeX>(x));
        state.init();
        // Comes after init, which takes the lock byte from the lights and would overwrite it.
        state.setLockStatus(c.lockByte);
        // Capturing starts only now, so the count below covers setLockKey alone.
        gui_test::LogCapture log;
        // The cast lets 16, which is none of the four locks, reach the call; it must change
        // nothing and log its own line.
        state.setLockKey(KeyboardStateBase::Lock(c.lock), c.on);
        EXPECT_EQ(c.calls, x->calls);
        // Rebuilds the lock byte from the getters: Scroll turned on with Num already on gives 1 |
        // 4 = 5.
        const int after = (state.isNumLockOn() ? 1 : 0) | (state.isCapsLockOn() ? 2 : 0) |
                          (state.isScrollLockOn() ? 4 : 0) | (state.isKanaLockOn() ? 8 : 0);
        EXPECT_EQ(c.lockByteAfter, after);
        EXPECT_EQ(1u, log.count(c.logLine));
    }
}

TEST(LockKeyTest, WithoutAnXServerNothingIsSetOrRead)
{
    KeyboardStateX11 state(XKeyboardAccess::none());
    state.setKeyboardEvent(0x3A, KeyboardStateBase::Down);
    // With no server to ask, init still clears the held Caps Lock and the toggle its press set.
    state.init();
    EXPECT_TRUE(state.pressedKeys().empty());
    EXPECT_FALSE(state.isCapsLockOn());
    // The local toggle follows even though no X lock can be set.
    state.setLockKey(KeyboardStateBase::Caps, true);
    EXPECT_TRUE(state.isCapsLockOn());
}

TEST(LockKeyTest, OnXvfbCapsAndNumAreSetAndReadBack)
{
    gui_test::XvfbServer server;
    ASSERT_TRUE(server.running());
    std::unique_ptr<XKeyboardAccess> x = XKeyboardAccess::connect(server.display());
    ASSERT_TRUE(x);
    int rate = 0, delay = 0;
    ASSERT_TRUE(x->repeatRateAndDelay(rate, delay));
    EXPECT_GT(rate, 0);
    EXPECT_GT(delay, 0);
    // The steps below count on both locks starting off. Scroll Lock is masked out here and in each
    // step.
    EXPECT_EQ(0, x->lockIndicators() & (KeyboardStateBase::Caps | KeyboardStateBase::Num));

    // The client's own view and a second connection, as another program on
    // the desktop would see the locks.
    KeyboardStateX11 state(XKeyboardAccess::connect(server.display()));
    state.init();
    struct Step
    {
        int lock;
        bool on;
        int expected;
    };
    // Each step builds on the one before, so their order matters: the expected bits run 2, 3, 1,
    // 0.
    const Step steps[] = {{KeyboardStateBase::Caps, true, KeyboardStateBase::Caps},
                          {KeyboardStateBase::Num, true, KeyboardStateBase::Caps | KeyboardStateBase::Num},
                          {KeyboardStateBase::Caps, false, KeyboardStateBase::Num},
                          {KeyboardStateBase::Num, false, 0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "lock " << step.lock << " on " << step.on);
        state.setLockKey(KeyboardStateBase::Lock(step.lock), step.on);
        // Read through the other connection, so the change must have reached the server and not
        // just the state's own byte.
        EXPECT_EQ(step.expected, x->lockIndicators() & (KeyboardStateBase::Caps | KeyboardStateBase::Num));
        // A fresh reader each time, because init is what loads the locks from the server.
        KeyboardStateX11 reader(XKeyboardAccess::connect(server.display()));
        reader.init();
        EXPECT_EQ(step.expected & KeyboardStateBase::Caps ? true : false, reader.isCapsLockOn());
        EXPECT_EQ(step.expected & KeyboardStateBase::Num ? true : false, reader.isNumLockOn());
        // Setting a lock must not leave a key held down on the server.
        EXPECT_TRUE(reader.pressedKeys().empty());
    }
}

}  // namespace
