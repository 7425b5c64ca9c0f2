#pragma once
// Reply documents of both broker protocols, as the scripted broker and the
// client tests write them: the seeds of every target that reads replies.

#include <string>
#include <vector>

namespace halv_fuzz {

std::vector<std::string> vorix_replies();
std::vector<std::string> kelm_replies();

}  // namespace halv_fuzz
