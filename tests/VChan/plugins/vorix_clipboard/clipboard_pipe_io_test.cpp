// The pipes of the Wayland clipboard, with another program's end played by
// this test: reads end at the pipe's end, the size bound, the stall and
// total limits or a stop, whatever the other end does; writes never block
// and a reader gone is an error, not a signal.
#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <string>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "clipboard_pipe_io.h"

namespace {

using bytes = std::vector<unsigned char>;

bytes pattern(size_t size) {
    bytes out(size);
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<unsigned char>(i * 7 + i / 251);
    return out;
}

// Another program's end that stays open: it writes until told to stop or
// until the reader goes.
struct Writer {
    int fds[2] = {-1, -1};
    std::atomic<bool> done{false};
    std::thread thread;

    Writer() { EXPECT_EQ(0, pipe2(fds, O_CLOEXEC)); }
    void start(std::function<void(int, std::atomic<bool> &)> body) {
        thread = std::thread([this, body] { body(fds[1], done); });
    }
    ~Writer() {
        done = true;
        if (fds[0] >= 0) close(fds[0]);
        if (thread.joinable()) thread.join();
        close(fds[1]);
    }
};

void write_all(int fd, const bytes &data) {
    size_t at = 0;
    while (at < data.size()) {
        const ssize_t put = write(fd, data.data() + at, data.size() - at);
        if (put <= 0) return;
        at += static_cast<size_t>(put);
    }
}

class PipeRead : public ::testing::Test {
protected:
    void SetUp() override { signal(SIGPIPE, SIG_IGN); }
};

TEST_F(PipeRead, TakesTheWholeContentUpToTheEndOfThePipe) {
    const bytes content = pattern(700 * 1024);
    int fds[2];
    ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
    std::thread writer([&content, fd = fds[1]] {
        write_all(fd, content);
        close(fd);
    });
    bytes got;
    const halv_pipe_limits limits{1u << 20, 600000, 600000};
    EXPECT_EQ(halv_pipe_read::ok, halv_pipe_read_all(fds[0], -1, limits, &got));
    writer.join();
    close(fds[0]);
    EXPECT_EQ(content, got);
}

struct StuckCase {
    const char *name;
    halv_pipe_limits limits;
    bool trickle;          // a byte every few milliseconds, never an end
    bool stop;             // the stop descriptor is readable
    size_t first;          // bytes written before anything else
    halv_pipe_read expected;
};

class PipeReadBounds : public ::testing::TestWithParam<StuckCase> {
protected:
    void SetUp() override { signal(SIGPIPE, SIG_IGN); }
};

// A writer that never closes its end, or sends more than allowed, or
// trickles for ever: the read ends anyway, with the bound that ended it.
TEST_P(PipeReadBounds, EndsTheReadWithTheBoundPassed) {
    const StuckCase &c = GetParam();
    Writer writer;
    const bool trickle = c.trickle;
    const size_t first = c.first;
    writer.start([trickle, first](int fd, std::atomic<bool> &done) {
        write_all(fd, pattern(first));
        while (trickle && !done) {
            const unsigned char one = 1;
            if (write(fd, &one, 1) != 1) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const int stop = eventfd(c.stop ? 1 : 0, EFD_CLOEXEC);
    bytes got;
    EXPECT_EQ(c.expected, halv_pipe_read_all(writer.fds[0], stop, c.limits, &got)) << c.name;
    if (c.expected == halv_pipe_read::too_large) {
        EXPECT_TRUE(got.empty());
    }
    close(stop);
}

// Each case's other limits are hang guards: the bound it names ends it long before.
INSTANTIATE_TEST_SUITE_P(
    Cases, PipeReadBounds,
    ::testing::Values(
        StuckCase{"silent and never closed", {1u << 20, 50, 60000}, false, false, 10, halv_pipe_read::too_slow},
        StuckCase{"trickling for ever", {1u << 20, 60000, 200}, true, false, 0, halv_pipe_read::too_slow},
        StuckCase{"past the size bound", {4096, 30000, 60000}, false, false, 4097, halv_pipe_read::too_large},
        StuckCase{"stopped", {1u << 20, 60000, 60000}, false, true, 0, halv_pipe_read::stopped}),
    [](const ::testing::TestParamInfo<StuckCase> &info) {
        std::string name = info.param.name;
        for (char &each : name)
            if (!std::isalnum(static_cast<unsigned char>(each))) each = '_';
        return name;
    });

// The writer's side: the pipe takes what it can, the rest waits for the
// reader; a reader gone ends the transfer with no SIGPIPE delivered.
TEST(PipeWrite, WritesWhatThePipeTakesAndFailsOnceTheReaderIsGone) {
    sigset_t pipe_signal, previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    ASSERT_EQ(0, pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous));
    signal(SIGPIPE, SIG_DFL);
    int fds[2];
    ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
    halv_pipe_transfer transfer;
    transfer.fd = fds[1];
    transfer.bytes = std::make_shared<const bytes>(pattern(1u << 20));
    halv_pipe_transfer_begin(&transfer, 1000);
    EXPECT_EQ(halv_pipe_write::more, halv_pipe_write_some(&transfer, 1000));
    EXPECT_GT(transfer.written, 0u);
    EXPECT_LT(transfer.written, transfer.bytes->size());
    close(fds[0]);
    EXPECT_EQ(halv_pipe_write::failed, halv_pipe_write_some(&transfer, 1000));
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    close(fds[1]);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace
