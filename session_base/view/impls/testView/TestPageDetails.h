#pragma once

#include "Tools/testview_client/testviewcmd.pb.h"

// An interaction whose pages carry more than their kind: the test server
// lets it fill its own fields into each page it publishes.
class TestPageDetails
{
public:
    virtual ~TestPageDetails() = default;
    virtual void add_page_details(TestViewCmd::Response& page) const = 0;
};
