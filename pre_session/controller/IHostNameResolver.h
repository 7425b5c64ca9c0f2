#pragma once

#include <string>
#include <vector>

#include "broker_client_tools/iUpdate.h"

// Looks up the addresses of a host name without blocking: resolve() starts
// the lookup, update() runs its completion once the answer is ready.
class IHostNameResolver : public iUpdate
{
public:
    using AddressList = std::vector<std::string>;

    ~IHostNameResolver() override {}

    virtual void resolve(const std::string& host) = 0;
    virtual bool isFinished() const = 0;
    virtual bool hasError() const = 0;
    // Appends the addresses found, in lookup order, when the lookup finished
    // without error; otherwise changes nothing and returns false.
    virtual bool addresses(AddressList& out) const = 0;
};
