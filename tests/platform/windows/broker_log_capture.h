// Catches what the platform layer logs through the broker logging hook.
#pragma once

#include <string>
#include <vector>

namespace windows_test {

struct BrokerLine {
    int severity;
    int code;
    std::string text;
};

// Installs the capturing hook for the object's life.
class BrokerLogCapture {
public:
    BrokerLogCapture();
    ~BrokerLogCapture();
    const std::vector<BrokerLine>& lines() const;
    std::vector<std::string> texts() const;
};

} // namespace windows_test
