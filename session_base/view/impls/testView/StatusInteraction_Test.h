#pragma once

#include <mutex>
#include <string>

#include "session_base/view/impls/testView/TestInteraction.h"
#include "session_base/view/StatusInteraction.h"

// The progress message between two pages. A later text does not change a
// page already published.
class StatusInteraction_Test : public TestInteraction<StatusInteraction>
{
public:
    void show_interaction() override;
    void set_my_status_text(const std::string& text, const std::string& source) override;

private:
    std::mutex m_lock;
    std::string m_text;
};
