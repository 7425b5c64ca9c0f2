// Two vchan_host_relay processes, one per half, carry the handshake of the
// production plug-in over TCP on 127.0.0.1, and both end cleanly on SIGTERM.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

// Runs the relay program as child processes and judges it by its standard output and exit code.
// RelayProcess spawns a child with its output on a pipe; wait_for_line reads that pipe up to a
// wanted line, and stop ends the child and returns its exit code. Lines passed over while waiting
// are used up, so a test must ask for the lines of one process in the order they are printed. The
// environ declaration lets the child inherit the test's environment.
extern char **environ;

namespace {

constexpr auto kSafetyBound = std::chrono::seconds(60);

class RelayProcess {
public:
    explicit RelayProcess(const std::vector<std::string> &arguments) {
        int pipe_ends[2];
        if (pipe(pipe_ends) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
        std::vector<char *> argv;
        // These pointers lead into the caller's strings, which outlive the spawn call; the null
        // entry added next ends the list.
        for (const auto &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The child must hold the last write end. Were this copy kept open, read would not report
        // the end of output when the child exits.
        close(pipe_ends[1]);
        m_output = pipe_ends[0];
    }

    ~RelayProcess() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_output >= 0) close(m_output);
    }

    bool started() const { return m_pid > 0; }

    // Reads output until a line starts with `prefix`; returns that line.
    std::string wait_for_line(const std::string &prefix) {
        const auto give_up = std::chrono::steady_clock::now() + kSafetyBound;
        for (;;) {
            // Buffered lines are searched before the pipe is polled, because one read can bring
            // several lines and a later call needs the rest.
            for (size_t end; (end = m_pending.find('\n')) != std::string::npos;) {
                std::string line = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
                m_lines.push_back(line);
                if (line.rfind(prefix, 0) == 0) return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                give_up - std::chrono::steady_clock::now());
            if (left.count() <= 0) return {};
            pollfd descriptor{m_output, POLLIN, 0};
            if (poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) return {};
            char buffer[4096];
            const ssize_t got = read(m_output, buffer, sizeof buffer);
            if (got <= 0) return {};
            m_pending.append(buffer, static_cast<size_t>(got));
        }
    }

    // Needs a started child, because kill with a pid of -1 addresses a whole set of processes. A
    // child that dies of the signal gives -1, so a result of 0 means it exited normally.
    int stop() {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::vector<std::string> &lines() const { return m_lines; }

private:
    pid_t m_pid = -1;
    int m_output = -1;
    std::string m_pending;
    std::vector<std::string> m_lines;
};

TEST(VchanHostRelay, CarriesTheHandshakeBetweenTwoProcesses) {
    RelayProcess server({VCHAN_HOST_RELAY, "--half", "server", "--plugin", VORIX_CLIPBOARD_PLUGIN, "--listen",
                         "127.0.0.1:0"});
    ASSERT_TRUE(server.started());
    const std::string listening = server.wait_for_line("listening on 127.0.0.1:");
    ASSERT_FALSE(listening.empty());
    // Port 0 lets the system choose, so the real port is read back: a line ending in ":40123"
    // gives "40123".
    const std::string port = listening.substr(listening.rfind(':') + 1);
    RelayProcess client({VCHAN_HOST_RELAY, "--half", "client", "--plugin", VORIX_CLIPBOARD_PLUGIN, "--connect",
                         "127.0.0.1:" + port});
    ASSERT_TRUE(client.started());

    EXPECT_FALSE(server.wait_for_line("[server] 3 0 [TX] Sent INVITE_OK direction 1").empty());
    EXPECT_FALSE(client.wait_for_line("[client] 2 0 [RX] Clipboard redirect direction: [1]").empty());
    EXPECT_FALSE(client.wait_for_line("[client] 2 0 [TX] No supported formats on the clipboard").empty());

    EXPECT_EQ(0, client.stop());
    EXPECT_FALSE(server.wait_for_line("plug-in unloaded").empty());
    EXPECT_EQ(0, server.stop());
}

TEST(VchanHostRelay, RefusesAnIncompleteCommandLine) {
    RelayProcess relay({VCHAN_HOST_RELAY, "--half", "client", "--plugin", VORIX_CLIPBOARD_PLUGIN});
    ASSERT_TRUE(relay.started());
    EXPECT_TRUE(relay.wait_for_line("never").empty());  // ends without a word on standard output
    // The end of output came from the child's own exit, so the signal changes nothing and waitpid
    // still collects its code.
    EXPECT_EQ(2, relay.stop());
}

}  // namespace
