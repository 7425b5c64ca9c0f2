#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "broker_client_tools/iUpdate.h"

// One blocking call (on a smart card, or a throw-away handshake) run on a
// thread of its own while the sign-in keeps polling its view. The call's
// answer is handed over inside update(), on the polling thread, once.
//
// Dropping the object before the call has ended abandons the call: the thread
// finishes on its own and whatever it produced is dropped with its shared
// state. A card that hangs therefore never holds the user interface; the
// work function must own (by shared pointer or copy) all it touches.
class BackgroundCall : public iUpdate
{
public:
    BackgroundCall(std::function<void()> work, std::function<void()> done);
    ~BackgroundCall() override;

    BackgroundCall(const BackgroundCall&) = delete;
    BackgroundCall& operator=(const BackgroundCall&) = delete;

    void update() override;
    bool wait_for_work(std::chrono::steady_clock::time_point deadline) override;

    bool finished() const;

    // Calls of the whole process, abandoned ones included, whose work has not
    // yet returned and released what it owned (on the call's thread).
    static int running();
    // Waits until none is running, then for their threads to end; a test
    // calls it before it ends.
    static void wait_until_none_running();

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::function<void()> m_done;
    bool m_delivered = false;
};
