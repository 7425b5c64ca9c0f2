/*
 * Routes broker log calls into one file-wide list while a capture object exists. A line is
 * formatted as it arrives, because its va_list is not valid after the call.
 */
#include "broker_log_capture.h"

#include <cstdio>

#include "broker_client_utils/broker_log.h"

namespace windows_test {

namespace {

std::vector<BrokerLine> g_lines;

void capture(eBROKER_LOG_CAT, eBROKER_LOG_SEVERITY severity, int code, const char* format, va_list args)
{
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    g_lines.push_back({int(severity), code, text});
}

} // namespace

BrokerLogCapture::BrokerLogCapture()
{
    // The list outlives the objects, so lines left by an earlier capture go first.
    g_lines.clear();
    set_broker_log_function(capture);
}

BrokerLogCapture::~BrokerLogCapture()
{
    set_broker_log_function(nullptr);
}

const std::vector<BrokerLine>& BrokerLogCapture::lines() const
{
    return g_lines;
}

std::vector<std::string> BrokerLogCapture::texts() const
{
    std::vector<std::string> texts;
    for (const BrokerLine& line : g_lines)
        texts.push_back(line.text);
    return texts;
}

} // namespace windows_test
