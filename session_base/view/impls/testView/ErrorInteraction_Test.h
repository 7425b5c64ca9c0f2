#pragma once

#include <mutex>
#include <string>

#include "session_base/view/impls/testView/TestInteraction.h"
#include "session_base/view/ErrorInteraction.h"

// An error, alert or information message; only a navigation request ends it.
class ErrorInteraction_Test : public TestInteraction<ErrorInteraction>
{
public:
    explicit ErrorInteraction_Test(const std::string& message);

    void show_interaction() override;

    // kind: 0 information, 1 alert, 2 error; any other kind gets no prefix.
    void setMsg(const std::string& message, int kind);
    void setOptions(unsigned options) override;
    void setErrorMsg(const std::string& text) override;
    void setInfoMsg(const std::string& text) override;
    void setWarningMsg(const std::string& text) override;

    // The text the page reports: the kind's prefix and the message.
    std::string reported_text();

private:
    std::mutex m_lock;
    std::string m_message;
    int m_kind = ERROR_TYPE_ERROR;
};
