#pragma once

#include <mutex>
#include <string>

#include "pre_session/view/DisclaimerInteraction.h"
#include "session_base/view/impls/testView/TestInteraction.h"

// The broker's disclaimer; the harness reads its text and accepts it with a
// navigation request.
class DisclaimerInteraction_Test : public TestInteraction<DisclaimerInteraction>
{
public:
    explicit DisclaimerInteraction_Test(const std::string& text);

    void show_interaction() override;
    // What the next showing reports (the view hands each new text over).
    void set_text(const std::string& text);
    void set_disclaimer(const std::string& text) override;
    bool get_accepted() const override;

private:
    std::mutex m_lock;
    std::string m_text;
};
