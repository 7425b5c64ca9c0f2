#pragma once

#include <memory>
#include <utility>

#include "Tools/testview_client/testviewcmd.pb.h"
#include "session_base/view/impls/testView/TestAnswerState.h"
#include "session_base/view/impls/testView/ResponseStatus.h"

// The Interaction side every test interaction shares: showing publishes the
// page for the harness, hiding empties the pending slot, and the harness's
// answer finishes it.
template <typename Interface>
class TestInteraction : public Interface, public AnswerableInteraction
{
public:
    template <typename... Args>
    explicit TestInteraction(Args&&... args) : Interface(std::forward<Args>(args)...)
    {
    }

    void hide_interaction() override { TestViewServer::ResponseStatus::Clear(); }
    Interaction::EResultType result_interaction() const override { return m_state.result(); }
    void set_result_interaction(Interaction::EResultType result) override { m_state.set_result(result); }
    bool isFinished() const override { return m_state.finished(); }
    void setFinished(bool finished) override { m_state.set_finished(finished); }
    void answer(Interaction::EResultType result) override { m_state.answer(result); }

protected:
    using ResponsePtr = TestViewServer::ResponseStatus::ResponsePtr;

    // A new page of this interaction, not yet published.
    ResponsePtr new_page(TestViewCmd::Response_ResponseType page)
    {
        return TestViewServer::ResponseStatus::create_response(page, this);
    }
    // Clears the finished flag, then publishes.
    void publish(ResponsePtr page)
    {
        m_state.shown();
        TestViewServer::ResponseStatus::Set(std::move(page), this);
    }

    TestAnswerState m_state;
};
