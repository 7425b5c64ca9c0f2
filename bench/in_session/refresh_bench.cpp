// Refresh-to-paint latency of a session window: the stand-in session library
// and its host run in this process and pump the test pattern into the decode
// buffer of a real DisplayWindow, as whole frames and as 64 x 64 tiles, at
// 1920 x 1080 and 3840 x 2160. Printed per load: the latency from a refresh
// report to the end of the flush to the screen of the paint that shows it
// (p50, p99) and its p50 as a multiple of a bare QPainter::drawImage of the
// same frame (measured right before the load, in the same process, one draw
// per frame interval as the paints come, with the same draws back to back
// and a memcpy beside it),
// frames/s sent by the host and painted (a frame counts once the paint that
// shows its last rectangle is flushed), paints/s, and the CPU of the GUI
// thread, of the host's picture thread (the stand-in's own cost: drawing the
// test pattern and calling the client's refresh callback) and of the process
// (getrusage), in cores.
//
//   refresh_bench [seconds per load] [--short] [--only TEXT]   (default 5)
//
// --only runs the loads whose name holds TEXT (e.g. "3840x2160 64x64").
// With REFRESH_BENCH_PARTS set, each load also prints the median [quartiles]
// and p99 of the latency and of its parts, the wait split at the queued call
// reaching the GUI thread and at the update request that paints (which, on
// xcb, waits for the X server before the paint), and the time the GUI and
// host threads spent runnable but not running (the kernel's schedstat).
// Runs offscreen, and again on xcb when DISPLAY is set; each platform in a
// process of its own (one application per process).

// Before Qt, whose `emit` keyword would take the host's member of that name.
#include "stand_in/vorix_session/host/standin_host.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/common/bench_figures.h"
#include "tests/fixtures/home/temporary_home.h"
#include "in_session/model/IndirectDisplay.h"
#include "in_session/view/BufferWidget.h"
#include "in_session/view/DisplayWindow.h"
#include "in_session/view/OverlayController.h"
#include "in_session/view/PerformanceIndicatorContext.h"
#include "in_session/view/SessionBranding.h"
#include "in_session/view/thread_sched_attributes.h"
#include "vorix_client.h"
#include "vorix_client_test_control.h"

namespace
{
using bench::percentile;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kFrameIntervalMs = 16;  // the pump's whole milliseconds: 62.5 Hz
constexpr double kWarmUpSeconds = 1.0;

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double cpu_seconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double process_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The CPU clock of the host's picture thread, which runs every refresh
// callback; taken at its first callback.
std::atomic<bool> g_hostClockKnown{false};
clockid_t g_hostClock{};
std::atomic<pid_t> g_hostThread{0};

void noteHostThread()
{
    if (g_hostClockKnown.load(std::memory_order_acquire))
        return;
    clockid_t clock{};
    if (pthread_getcpuclockid(pthread_self(), &clock) == 0) {
        g_hostClock = clock;
        g_hostThread.store(pid_t(syscall(SYS_gettid)), std::memory_order_relaxed);
        g_hostClockKnown.store(true, std::memory_order_release);
    }
}

// Seconds a thread has spent runnable but waiting for a core.
double runDelaySeconds(pid_t thread)
{
    if (thread == 0)
        return 0;
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/schedstat");
    double onCpu = 0;
    double waiting = 0;
    in >> onCpu >> waiting;
    return in ? waiting / 1e9 : 0;
}

// REFRESH_BENCH_SLICE_US asks the kernel for another slice for the GUI
// thread (sched_setattr's runtime for a fair task) than the 1 ms the session
// window asks for, set again once the window is made; 0 is the kernel's
// default slice, the client as it was before its window asked. With
// REFRESH_BENCH_SLICE_ALL set, an experiment: before the toolkit starts, so
// that every thread started later (Qt's X event reader, the host's) inherits
// it, the GUI thread then taking the window's.
void askForSlice(bool beforeToolkit)
{
    if ((std::getenv("REFRESH_BENCH_SLICE_ALL") != nullptr) != beforeToolkit)
        return;
    const char* micros = std::getenv("REFRESH_BENCH_SLICE_US");
    if (micros == nullptr || std::atoi(micros) < 0)
        return;
    SchedAttributes attributes{};
    attributes.runtime = uint64_t(std::atoi(micros)) * 1000;
    const bool set = write_sched_attributes(0, attributes);
    std::printf("slice %s us for %s: %s\n", micros, beforeToolkit ? "every thread" : "the GUI thread",
                set ? "set" : std::strerror(errno));
}

double hostCpuSeconds()
{
    return g_hostClockKnown.load(std::memory_order_acquire) ? cpu_seconds(g_hostClock) : 0;
}

// Notes when each refresh arrives and when the paint that shows it has been
// flushed to the screen: Qt paints and flushes within one event (an update
// request or an expose), so a paint counts as shown once the outermost event
// that ran it has returned (see FlushStampingApplication).
class StampingBufferWidget : public BufferWidget
{
public:
    void setFrameSize(int width, int height)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_frameWidth = width;
        m_frameHeight = height;
    }

    void displayRefreshed(int x, int y, int w, int h) override
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Every frame of these loads starts at the origin and ends at
            // the far corner.
            const bool last = x + w == m_frameWidth && y + h == m_frameHeight;
            m_pending.push_back(Refresh{Clock::now(), last});
            m_framesSent += x == 0 && y == 0;
        }
        BufferWidget::displayRefreshed(x, y, w, h);
    }

    // The GUI thread starts handling the queued call that hands it the
    // refreshed region, or an update request that paints.
    void callDelivered()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_callAt = Clock::now();
    }
    void updateRequested()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_updateAt = Clock::now();
    }

    void restart()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_pending.clear();
        m_toCall.clear();
        m_callToUpdate.clear();
        m_updateToPaint.clear();
        m_latencies.clear();
        m_waits.clear();
        m_paintTimes.clear();
        m_flushTimes.clear();
        m_painted.clear();
        m_framesSent = 0;
        m_framesPainted = 0;
        m_paints = 0;
    }

    std::vector<double> latencies() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_latencies;
    }
    // Per refresh: from the report to the start of the paint that shows it.
    std::vector<double> waits() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_waits;
    }
    // Per paint: the paint event itself, and from its end to the end of the
    // event that flushed it.
    std::vector<double> paintTimes() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_paintTimes;
    }
    std::vector<double> flushTimes() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_flushTimes;
    }
    // Per refresh: to the queued call that handed it over. Per paint: from
    // that call to the update request, and from the update request to the
    // paint of the buffer.
    std::vector<double> toCall() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_toCall;
    }
    std::vector<double> callToUpdate() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_callToUpdate;
    }
    std::vector<double> updateToPaint() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_updateToPaint;
    }
    long framesSent() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_framesSent;
    }
    long paints() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_paints;
    }
    long framesPainted() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_framesPainted;
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const Clock::time_point start = Clock::now();
        BufferWidget::paintEvent(event);
        const Clock::time_point end = Clock::now();
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_paints;
        m_paintTimes.push_back(milliseconds(end - start));
        m_paintEnd = end;
        // A refresh that came in while painting waits for the next paint.
        size_t shown = 0;
        if (m_updateAt != Clock::time_point() && m_updateAt <= start) {
            m_updateToPaint.push_back(milliseconds(start - m_updateAt));
            if (m_callAt != Clock::time_point() && m_callAt <= m_updateAt)
                m_callToUpdate.push_back(milliseconds(m_updateAt - m_callAt));
        }
        while (shown < m_pending.size() && m_pending[shown].at <= start) {
            if (m_callAt != Clock::time_point() && m_pending[shown].at <= m_callAt)
                m_toCall.push_back(milliseconds(m_callAt - m_pending[shown].at));
            m_waits.push_back(milliseconds(start - m_pending[shown].at));
            m_painted.push_back(m_pending[shown++]);
        }
        m_pending.erase(m_pending.begin(), m_pending.begin() + long(shown));
    }

public:
    // The event that painted has returned: its flush to the screen is done.
    void flushed()
    {
        const Clock::time_point end = Clock::now();
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_paintEnd != Clock::time_point()) {
            m_flushTimes.push_back(milliseconds(end - m_paintEnd));
            m_paintEnd = Clock::time_point();
        }
        for (const Refresh& refreshed : m_painted) {
            m_latencies.push_back(milliseconds(end - refreshed.at));
            m_framesPainted += refreshed.lastOfFrame;
        }
        m_painted.clear();
    }

private:
    struct Refresh {
        Clock::time_point at;
        bool lastOfFrame;
    };

    mutable std::mutex m_lock;
    std::vector<Refresh> m_pending;
    std::vector<Refresh> m_painted;  // painted, not yet flushed
    Clock::time_point m_paintEnd;    // of the paint not yet flushed
    std::vector<double> m_latencies;
    std::vector<double> m_waits;
    std::vector<double> m_paintTimes;
    std::vector<double> m_flushTimes;
    std::vector<double> m_toCall;
    std::vector<double> m_callToUpdate;
    std::vector<double> m_updateToPaint;
    Clock::time_point m_callAt;
    Clock::time_point m_updateAt;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    long m_framesSent = 0;
    long m_framesPainted = 0;
    long m_paints = 0;
};

StampingBufferWidget* g_stamping = nullptr;

// Tells the measured widget when the outermost event it was painted in has
// returned, which is when the backing store has been flushed.
class FlushStampingApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (g_stamping != nullptr) {
            if (event->type() == QEvent::MetaCall && receiver == g_stamping)
                g_stamping->callDelivered();
            else if (event->type() == QEvent::UpdateRequest)
                g_stamping->updateRequested();
        }
        ++m_depth;
        const bool result = QApplication::notify(receiver, event);
        if (--m_depth == 0 && g_stamping != nullptr)
            g_stamping->flushed();
        return result;
    }

private:
    int m_depth = 0;
};

class Session
{
public:
    Session()
    {
        sVORIX_TEST_TIMINGS timings{};
        Vorix_Test_GetTimings(&timings);
        timings.frame_interval_ms = kFrameIntervalMs;
        timings.performance_period_ms = 0;
        Vorix_Test_SetTimings(&timings);
        Vorix_Initialize(nullptr);
        Vorix_Register_Connection_CallbackV2(&Session::onState, this);
        sHALV_VORIX_CLIENT_TARGET target{};
        std::snprintf(target.ip_address, sizeof target.ip_address, "127.0.0.1");
        std::snprintf(target.port, sizeof target.port, "%u", unsigned(m_host.port()));
        std::snprintf(target.connect_tag, sizeof target.connect_tag, "bench");
        sHALV_VORIX_CLIENT_ALT_TARGETS alternates{};
        sHALV_VORIX_CLIENT_GATEWAY_TICKET ticket{};
        Vorix_Connect(&target, &alternates, &ticket, false);
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return m_state != eHALV_VORIX_CLIENT_STATE_UNCONNECTED; });
    }
    ~Session() { Vorix_Exit(); }

    bool connected() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_state == eHALV_VORIX_CLIENT_STATE_CONNECTED;
    }

private:
    static void onState(eHALV_VORIX_CLIENT_CONNECT_STATE state, eHALV_DISCONNECT_CAUSE, void* context)
    {
        auto* self = static_cast<Session*>(context);
        std::lock_guard<std::mutex> lock(self->m_lock);
        self->m_state = state;
        self->m_changed.notify_all();
    }

    vorix_standin::StandInHost m_host;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    eHALV_VORIX_CLIENT_CONNECT_STATE m_state = eHALV_VORIX_CLIENT_STATE_UNCONNECTED;
};

void onRefresh(int, int x, int y, int w, int h, void* context)
{
    noteHostThread();
    static_cast<IDisplay*>(context)->refresh(x, y, w, h);
}

void runEventsFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

struct Load
{
    int width;
    int height;
    eVORIX_TEST_PUMP_MODE mode;
    const char* name;
};

// A bare drawImage's p50 per frame width, the latest first.
struct BareDraw {
    int width;
    double p50;
    double freshP50;  // from a frame another thread has just written
};
std::vector<BareDraw> g_bareDraws;

BareDraw bareDraw(int width)
{
    for (const BareDraw& bare : g_bareDraws)
        if (bare.width == width)
            return bare;
    return BareDraw{width, 0, 0};
}

void measure(const Load& load, double seconds)
{
    auto display = std::make_shared<IndirectDisplay>(load.width, load.height, DisplayIdentifier{0, 0});
    OverlayController overlay;
    PerformanceIndicatorContext performance;
    const std::shared_ptr<const SessionBranding> branding = SessionBranding::plain("Refresh bench");
    auto* buffer = new StampingBufferWidget();
    buffer->setFrameSize(load.width, load.height);
    g_stamping = buffer;
    auto* window = new DisplayWindow("Refresh bench", "Refresh bench", *branding, overlay, performance, buffer);
    askForSlice(false);
    window->move(0, 0);
    window->resize(load.width, load.height);
    window->show();
    window->setDisplay(display, 0);
    QCoreApplication::processEvents();
    // Make the whole buffer visible: the window grows by what its menus and
    // frame take.
    const QRect visible = window->visibleRect();
    window->resize(window->width() + std::max(0, buffer->width() - visible.width()),
                   window->height() + std::max(0, buffer->height() - visible.height()));
    QCoreApplication::processEvents();
    const QRect shown = window->visibleRect().intersected(QRect(buffer->mapTo(window, QPoint(0, 0)), buffer->size()));
    const double shownShare = double(shown.width()) * shown.height() / (double(buffer->width()) * buffer->height());

    Vorix_Test_SetPumpMode(load.mode);
    Vorix_Display_SetDisplayBufferV2(0, display->buffer(), load.width, load.height, 0, &onRefresh, display.get());
    runEventsFor(kWarmUpSeconds);

    buffer->restart();
    const pid_t guiThread = pid_t(syscall(SYS_gettid));
    const double guiDelayBefore = runDelaySeconds(guiThread);
    const double hostDelayBefore = runDelaySeconds(g_hostThread.load(std::memory_order_relaxed));
    const double guiBefore = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    const double hostBefore = hostCpuSeconds();
    const double processBefore = process_cpu_seconds();
    const Clock::time_point start = Clock::now();
    runEventsFor(seconds);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double gui = (cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - guiBefore) / wall;
    const double host = (hostCpuSeconds() - hostBefore) / wall;
    const double process = (process_cpu_seconds() - processBefore) / wall;
    const double guiDelay = (runDelaySeconds(guiThread) - guiDelayBefore) / wall;
    const double hostDelay = (runDelaySeconds(g_hostThread.load(std::memory_order_relaxed)) - hostDelayBefore) / wall;
    const long framesPainted = buffer->framesPainted();

    Vorix_Display_ClearDisplayBuffer(0);
    QCoreApplication::processEvents();
    const std::vector<double> latencies = buffer->latencies();
    const std::vector<double> waits = buffer->waits();
    const std::vector<double> paintTimes = buffer->paintTimes();
    const std::vector<double> flushTimes = buffer->flushTimes();
    const std::vector<double> toCall = buffer->toCall();
    const std::vector<double> callToUpdate = buffer->callToUpdate();
    const std::vector<double> updateToPaint = buffer->updateToPaint();
    const long sent = buffer->framesSent();
    const long paints = buffer->paints();
    g_stamping = nullptr;
    window->setDisplay(nullptr, -1);
    delete window;
    QCoreApplication::processEvents();

    if (latencies.empty()) {
        std::printf("%-24s no paint showed a refresh\n", load.name);
        return;
    }
    const double p50 = percentile(latencies, 0.5);
    const BareDraw bare = bareDraw(load.width);
    std::printf("%-24s refresh-to-screen p50 %6.2f ms (%.2fx bare drawImage, %.2fx of a fresh frame)  p99 %6.2f ms  (%zu refreshes)  "
                "frames/s sent %5.1f  painted %5.1f  paints/s %6.1f  CPU: GUI thread %.2f, host thread %.2f, "
                "process %.2f cores  shown %.0f%%  (p50 of the parts: wait for the paint %.2f, paint %.2f, "
                "flush %.2f ms)\n",
                load.name, p50, bare.p50 > 0 ? p50 / bare.p50 : 0.0, bare.freshP50 > 0 ? p50 / bare.freshP50 : 0.0,
                percentile(latencies, 0.99), latencies.size(),
                sent / wall, framesPainted / wall, paints / wall, gui, host, process, shownShare * 100,
                percentile(waits, 0.5), percentile(paintTimes, 0.5), percentile(flushTimes, 0.5));
    if (std::getenv("REFRESH_BENCH_PARTS")) {
        const auto part = [](const std::vector<double>& values) {
            char p99[32];
            std::snprintf(p99, sizeof p99, " p99 %.2f", percentile(values, 0.99));
            return bench::describe(bench::spread_of(values), "%.2f") + p99;
        };
        std::printf("   latency %s  wait %s  paint %s  flush %s\n", part(latencies).c_str(), part(waits).c_str(),
                    part(paintTimes).c_str(), part(flushTimes).c_str());
        std::printf("   wait: to the queued call %s, call to update request %s, update request to paint %s; "
                    "runnable but not running: GUI thread %.1f ms/s, host thread %.1f ms/s\n",
                    part(toCall).c_str(), part(callToUpdate).c_str(), part(updateToPaint).c_str(), guiDelay * 1000,
                    hostDelay * 1000);
    }
}

// The same frame with nothing but a painter, and with nothing but memcpy.
void measureBare(int width, int height)
{
    QImage source(width, height, QImage::Format_RGB32);
    source.fill(Qt::darkCyan);
    QImage target(width, height, QImage::Format_RGB32);
    constexpr int kRounds = 60;
    const auto drawOnce = [&source, &target] {
        const Clock::time_point start = Clock::now();
        QPainter painter(&target);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPoint(0, 0), source);
        painter.end();
        return milliseconds(Clock::now() - start);
    };
    // One draw per frame interval, the thread asleep in between, as a paint
    // runs: beside busy loops the scheduler treats a thread that draws back
    // to back as one that holds its core, and cuts into about half of its
    // draws, which made the baseline jump between two values run by run.
    std::vector<double> draws;
    Clock::time_point next = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        next += std::chrono::milliseconds(kFrameIntervalMs);
        std::this_thread::sleep_until(next);
        draws.push_back(drawOnce());
    }
    std::vector<double> backToBack;
    for (int i = 0; i < kRounds; ++i)
        backToBack.push_back(drawOnce());
    // The same, each time from a frame another thread has just written, as
    // the host writes the decode buffer before it reports a refresh.
    std::vector<double> freshDraws;
    for (int i = 0; i < kRounds; ++i) {
        std::thread writer([&source, i] {
            auto* pixels = reinterpret_cast<uint32_t*>(source.bits());
            std::fill(pixels, pixels + source.sizeInBytes() / 4, 0xff000000u | uint32_t(i));
        });
        writer.join();
        const Clock::time_point start = Clock::now();
        QPainter painter(&target);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPoint(0, 0), source);
        painter.end();
        freshDraws.push_back(milliseconds(Clock::now() - start));
    }
    const size_t bytes = size_t(width) * height * 4;
    std::vector<uint8_t> from(bytes, 1);
    std::vector<uint8_t> to(bytes, 0);
    std::vector<double> copies;
    for (int i = 0; i < kRounds; ++i) {
        from[size_t(i)] = uint8_t(i);
        const Clock::time_point start = Clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        copies.push_back(milliseconds(Clock::now() - start));
    }
    const double medianCopy = percentile(copies, 0.5);
    g_bareDraws.insert(g_bareDraws.begin(), BareDraw{width, percentile(draws, 0.5), percentile(freshDraws, 0.5)});
    std::printf("%-24s bare drawImage p50 %6.2f ms  p99 %6.2f ms   back to back p50 %6.2f ms   of a fresh frame p50 "
                "%6.2f ms   memcpy p50 %6.2f ms (%.1f GB/s)  [%u]\n",
                (std::to_string(width) + "x" + std::to_string(height)).c_str(), percentile(draws, 0.5),
                percentile(draws, 0.99), percentile(backToBack, 0.5), percentile(freshDraws, 0.5), medianCopy,
                bytes / (medianCopy / 1000) / 1e9, unsigned(to[7]));
}

// The offscreen platform's screens file: one screen large enough for the
// largest frame.
std::string offscreenScreensFile()
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/refresh_bench_screens_" +
                             std::to_string(getpid()) + ".json";
    std::ofstream(path) << R"({"screens": [{"name": "uhd", "x": 0, "y": 0, "width": 3840, "height": 2160,)"
                        << R"( "logicalDpi": 96, "dpr": 1}]})";
    return path;
}

int runPlatform(const std::string& platform, double seconds, const std::string& only)
{
    const std::string screens = platform == "offscreen" ? offscreenScreensFile() : std::string();
    std::string qpa = screens.empty() ? platform : "offscreen:configfile=" + screens;
    std::vector<std::string> arguments = {"refresh_bench", "-platform", qpa};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int argc = int(arguments.size());
    askForSlice(true);
    FlushStampingApplication app(argc, argv.data());
    // The platform has read its screens as it started.
    if (!screens.empty())
        std::remove(screens.c_str());
    bench::print_machine_load();
    askForSlice(false);

    std::printf("== platform %s, pump every %u ms, %.0f s per load\n", platform.c_str(), kFrameIntervalMs, seconds);
    Session session;
    if (!session.connected()) {
        std::printf("the stand-in host did not take the session\n");
        return 1;
    }
    const Load loads[] = {
        {1920, 1080, VORIX_TEST_PUMP_FULL_FRAMES, "1920x1080 full frames"},
        {1920, 1080, VORIX_TEST_PUMP_TILES, "1920x1080 64x64 tiles"},
        {3840, 2160, VORIX_TEST_PUMP_FULL_FRAMES, "3840x2160 full frames"},
        {3840, 2160, VORIX_TEST_PUMP_TILES, "3840x2160 64x64 tiles"},
    };
    // The bare draw right before each load: on a machine whose load changes
    // from second to second, its neighbour in time is its fair comparison.
    for (const Load& load : loads)
        if (std::string(load.name).find(only) != std::string::npos) {
            measureBare(load.width, load.height);
            measure(load, seconds);
        }
    std::fflush(stdout);
    return 0;
}

// Each platform in a child: Qt starts one application per process.
int runChild(const char* self, const std::string& platform, const std::string& seconds, const std::string& only)
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        execl(self, self, seconds.c_str(), platform.c_str(), "--only", only.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // A throw-away home for every run: the toolkit's settings and runtime
    // folder go there, not to the user's or the shared temporary folder.
    const halv_test::TemporaryHome home("refresh_bench_");
    const bool brief = bench::short_mode(argc, argv);
    std::vector<char*> kept = bench::without_short_flag(argc, argv);
    // "--only TEXT" anywhere; the rest keep their places.
    std::string only;
    std::vector<char*> positional;
    for (size_t i = 0; kept[i] != nullptr; ++i) {
        if (std::strcmp(kept[i], "--only") == 0 && kept[i + 1] != nullptr)
            only = kept[++i];
        else
            positional.push_back(kept[i]);
    }
    argc = int(positional.size());
    const std::string seconds = brief ? "0.2" : argc > 1 ? positional[1] : "5";
    if (argc > 2)
        return runPlatform(positional[2], std::atof(seconds.c_str()), only);
    int result = runChild("/proc/self/exe", "offscreen", seconds, only);
    if (std::getenv("DISPLAY") && *std::getenv("DISPLAY"))
        result |= runChild("/proc/self/exe", "xcb", seconds, only);
    return result;
}
