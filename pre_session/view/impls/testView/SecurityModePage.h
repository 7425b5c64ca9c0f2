#pragma once

#include <string>

#include "Tools/testview_client/testviewcmd.pb.h"
#include "pre_session/view/SecurityIndicatorInteraction.h"

// Writes a page's security indicator in the harness's terms.
void add_security_mode(TestViewCmd::Response& page, SecurityIndicatorInteraction::ESecurityLevel level,
                       const std::string& text);
