#include "tests/in_session/GuiTestSupport.h"

#include "in_session/model/IDisplay.h"
#include "session_base/log/ClientLog.h"
#include "tests/fixtures/home/temporary_home.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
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

namespace {
// The one application of the process, made by the first test that needs it
// and deleted after the last, so that the toolkit's caches go before the
// leak check. Qt Quick cannot start a second application in one process.
// The application's own home, made before it and removed after it: the
// toolkit puts its runtime folder there, not in the shared temporary folder.
std::unique_ptr<halv_test::TemporaryHome> g_application_home;

class ApplicationEnvironment : public ::testing::Environment
{
public:
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete QCoreApplication::instance();
        g_application_home.reset();
    }
};
const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);
}  // namespace

Application::Application()
{
    if (QCoreApplication::instance())
        return;
    if (!g_application_home)
        g_application_home = std::make_unique<halv_test::TemporaryHome>("in_session_gui_home_");
    // Three monitors in a row; the third scales by 2.
    static const std::string screens = g_application_home->path() + "/screens.json";
    // A compositor's platform where the test names one (a Wayland run on a
    // headless compositor); the offscreen monitors above otherwise.
    const char* named = std::getenv("HALV_GUI_TEST_PLATFORM");
    static const std::string platform = named && *named ? std::string(named) : "offscreen:configfile=" + screens;
    std::ofstream(screens) << R"({"windowFrameMargins": false, "screens": [
        {"name": "left", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "dpr": 1},
        {"name": "middle", "x": 1920, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96, "dpr": 1},
        {"name": "right", "x": 3200, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96, "dpr": 2}]})";
    // The application keeps the list for its whole life.
    static std::vector<std::string> arguments = {"in_session_gui_test", "-platform", platform};
    static std::vector<char*> argv;
    static int argc = 3;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    new QApplication(argc, argv.data());
}

Application::~Application()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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

void fill(IDisplay& display, const QRect& rect, uint32_t colour)
{
    auto* pixels = reinterpret_cast<uint32_t*>(display.buffer());
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            pixels[y * display.stride() + x] = colour;
}

}  // namespace gui_test
