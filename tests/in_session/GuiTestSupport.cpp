#include "tests/in_session/GuiTestSupport.h"

#include "session_base/log/ClientLog.h"

#include <QApplication>

#include <mutex>

namespace gui_test {
namespace {
std::mutex g_logLock;
std::vector<std::string> g_lines;

void collect(uint32_t, uint32_t, int32_t, const char* line)
{
    std::lock_guard<std::mutex> lock(g_logLock);
    g_lines.emplace_back(line);
}
}  // namespace

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "in_session_gui_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QApplication(argc, argv);
}

LogCapture::LogCapture()
{
    clear();
    set_client_log_sink(collect);
}

LogCapture::~LogCapture()
{
    set_client_log_sink(nullptr);
}

std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(g_logLock);
    return g_lines;
}

size_t LogCapture::count(const std::string& text) const
{
    size_t found = 0;
    for (const std::string& line : lines())
        found += line.find(text) != std::string::npos;
    return found;
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(g_logLock);
    g_lines.clear();
}

}  // namespace gui_test
