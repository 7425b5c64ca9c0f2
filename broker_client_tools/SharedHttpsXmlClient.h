#pragma once

#include "broker_client_tools/ForwardingHttpsXmlClient.h"

#include <memory>

// A second owner's handle on a transport held elsewhere: forwards every call
// unchanged. Lets a caller that asks for a keep-alive decorator around one
// that already exists share the existing worker instead of stacking another.
class SharedHttpsXmlClient : public ForwardingHttpsXmlClient {
public:
    explicit SharedHttpsXmlClient(std::shared_ptr<IHttpsXmlClient> target)
        : ForwardingHttpsXmlClient(std::move(target))
    {
    }

    const std::shared_ptr<IHttpsXmlClient>& target() const { return inner(); }
};
