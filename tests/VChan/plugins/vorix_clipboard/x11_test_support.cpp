/*
 * Starts the child processes of the clipboard tests, gathers what they print, and makes small
 * pictures to compare. Apart from the X server, programs go through start_program(), with standard
 * output sent to a pipe or to /dev/null. A one-shot run drains its pipe before it reaps the child;
 * LineProgram gives its pipe to a thread that shares the list of lines and the ended flag with the
 * waiting methods under one lock. A failed start shows as a pid of -1 or an empty display name.
 */
#include "x11_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/fixtures/patience.h"

extern char **environ;

namespace x11_test {

namespace {

// The pointers lead into `strings`, which must outlive the result unchanged. The null ends the
// list for the spawn call, so {"rm", "-rf"} gives three entries.
std::vector<char *> c_strings(const std::vector<std::string> &strings) {
    std::vector<char *> out;
    for (const auto &each : strings) out.push_back(const_cast<char *>(each.c_str()));
    out.push_back(nullptr);
    return out;
}

// Reads from `fd` until end of file; false when it cannot be read.
bool read_all(int fd, Bytes *out, const std::string &what) {
    halv_test::WaitReport waiting(what);
    for (;;) {
        waiting.now_and_then();
        pollfd descriptor{fd, POLLIN, 0};
        // The poll sleeps no longer than until_next() gives, so a silent program still brings the
        // loop round to now_and_then().
        const int ready = poll(&descriptor, 1, static_cast<int>(waiting.until_next().count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false;
        if (ready == 0) continue;
        unsigned char buffer[65536];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // Once all writers have closed, read() gives 0, the good end. What was read before an
        // error stays in `out`.
        if (got <= 0) return got == 0;
        out->insert(out->end(), buffer, buffer + got);
    }
}

}  // namespace

Xvfb::Xvfb() {
    // Plain pipe(), without close-on-exec: the server must inherit the write end under the number
    // passed in `fd`.
    int report[2];
    if (pipe(report) != 0) return;
    const pid_t parent = getpid();
    const std::string fd = std::to_string(report[1]);
    m_pid = fork();
    if (m_pid == 0) {
        // The server must not outlive a test that crashes.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Had the parent died between fork() and prctl(), the death signal would never come.
        if (getppid() != parent) _exit(1);
        close(report[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        dup2(null, STDOUT_FILENO);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24",
               static_cast<char *>(nullptr));
        // Reached only when Xvfb could not be started; the parent then reads end of file at once
        // and the display name stays empty.
        _exit(127);
    }
    // While this process held a write end, the read below would never see end of file.
    close(report[1]);
    if (m_pid < 0) {
        close(report[0]);
        return;
    }
    // The server writes its display number once it accepts connections.
    Bytes number;
    // This returns at end of file, not at the newline, so it counts on the server closing the
    // descriptor after its report.
    read_all(report[0], &number, "Xvfb to report its display number");
    close(report[0]);
    std::string text(number.begin(), number.end());
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    // A report of "99" and a newline becomes ":99".
    if (!text.empty()) m_display = ":" + text;
}

Xvfb::~Xvfb() { stop_program(m_pid); }

// Without the Wayland desktop a test may run on: the plug-in would share
// that desktop's clipboard through data control instead of the X server's.
std::vector<std::string> environment_with_display(const std::string &display) {
    std::vector<std::string> out;
    // The compared prefixes include the equals sign, so a variable whose name merely starts with
    // DISPLAY is kept.
    for (char **entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "DISPLAY=", 8) != 0 && std::strncmp(*entry, "WAYLAND_DISPLAY=", 16) != 0)
            out.emplace_back(*entry);
    if (!display.empty()) out.push_back("DISPLAY=" + display);
    return out;
}

pid_t start_program(const std::vector<std::string> &argv, const std::vector<std::string> &environment, int stdout_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made by dup2 is not close-on-exec, so it survives in the child while the O_CLOEXEC
    // pipe ends of the callers vanish there.
    if (stdout_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    auto args = c_strings(argv);
    auto env = c_strings(environment);
    pid_t pid = -1;
    // The content of `pid` is unspecified after a failed spawn, hence the reset to -1.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits without limit for the program to act on SIGTERM. Pids of 0 and below are kept from kill(),
// which would take them for groups of processes.
void stop_program(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

Bytes run_program(const std::vector<std::string> &argv, const std::string &display, int *status) {
    int output[2];
    Bytes out;
    *status = -1;
    if (pipe2(output, O_CLOEXEC) != 0) return out;
    const pid_t pid = start_program(argv, environment_with_display(display), output[1]);
    close(output[1]);
    // The output is drained before waitpid(): a program that prints more than the pipe holds would
    // otherwise block in its write and never end.
    const bool ended = pid > 0 && read_all(output[0], &out, "\"" + argv.front() + "\" to end its output");
    close(output[0]);
    if (pid <= 0) return out;
    // Nobody drains the pipe after a failed read, so the program is killed to let waitpid()
    // return.
    if (!ended) kill(pid, SIGKILL);
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    // A program ended by a signal has no exit status and leaves -1 as well.
    if (ended && WIFEXITED(wait_status)) *status = WEXITSTATUS(wait_status);
    return out;
}

TempFolder::TempFolder() {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/halv_x11_test_XXXXXX";
    // mkdtemp() writes the chosen name over the X's in place. On failure m_path stays empty and
    // the destructor removes nothing.
    if (mkdtemp(&pattern[0]) != nullptr) m_path = pattern;
}

TempFolder::~TempFolder() {
    if (m_path.empty()) return;
    int status = 0;
    run_program({"rm", "-rf", m_path}, "", &status);
}

std::string TempFolder::write(const std::string &name, const Bytes &bytes) const {
    const std::string path = m_path + "/" + name;
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

XclipCopy::XclipCopy(const std::string &display, const std::string &target, const std::string &file) {
    // With -quiet xclip stays in the foreground, so m_pid is the process that owns the selection
    // and stopping it gives the selection up.
    m_pid = start_program({"xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i", file},
                         environment_with_display(display));
}

XclipCopy::~XclipCopy() { stop_program(m_pid); }

Bytes xclip_paste(const std::string &display, const std::string &target, bool *ok) {
    int status = 0;
    Bytes out = run_program({"xclip", "-selection", "clipboard", "-t", target, "-o"}, display, &status);
    if (ok != nullptr) *ok = status == 0;
    return out;
}

std::vector<std::string> xclip_targets(const std::string &display) {
    const Bytes listing = xclip_paste(display, "TARGETS");
    std::vector<std::string> targets;
    std::istringstream lines(std::string(listing.begin(), listing.end()));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) targets.push_back(line);
    return targets;
}

LineProgram::LineProgram(const std::vector<std::string> &argv, const std::vector<std::string> &environment) {
    // Without a slash rfind() gives npos, and npos + 1 wraps to 0, which keeps the whole name.
    if (!argv.empty()) m_name = argv.front().substr(argv.front().rfind('/') + 1);
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) return;
    m_pid = start_program(argv, environment, output[1]);
    close(output[1]);
    // Set before the thread starts, since read_loop() reads it without the lock. If the program
    // did not start, the pipe has no writer left and the thread ends at once, which frees later
    // waits.
    m_output = output[0];
    m_reader = std::thread(&LineProgram::read_loop, this);
}

LineProgram::~LineProgram() {
    if (m_pid > 0) {
        // The order matters: the kill closes the program's end of the pipe, the reader then sees
        // end of file and can be joined, and only then is its descriptor closed.
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_reader.joinable()) m_reader.join();
    if (m_output >= 0) close(m_output);
}

void LineProgram::read_loop() {
    std::string pending;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(m_output, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pending.append(buffer, static_cast<size_t>(got));
        std::lock_guard<std::mutex> hold(m_lock);
        // A line may be split over reads: "ab\ncd" then "e\n" gives "ab" at first and "cde" after
        // the second read.
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            m_lines.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
        m_grew.notify_all();
    }
    std::lock_guard<std::mutex> hold(m_lock);
    // Set under the lock, so a waiter cannot check the flag and then miss the wake-up.
    m_ended = true;
    m_grew.notify_all();
}

// Counts lines, not occurrences: a line holding the text twice counts once.
size_t LineProgram::count(const std::string &text) const {
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<size_t>(std::count_if(
        m_lines.begin(), m_lines.end(), [&](const std::string &line) { return line.find(text) != std::string::npos; }));
}

bool LineProgram::wait_for(const std::string &text, size_t times) const {
    // Runs with m_lock already held; calling count() here would lock the same mutex twice.
    const auto seen = [&] {
        return static_cast<size_t>(std::count_if(m_lines.begin(), m_lines.end(), [&](const std::string &line) {
            return line.find(text) != std::string::npos;
        }));
    };
    std::unique_lock<std::mutex> hold(m_lock);
    halv_test::wait_patiently(
        m_grew, hold, [&] { return seen() >= times || m_ended; },
        std::to_string(times) + " line(s) with \"" + text + "\" from " + m_name + " (" + std::to_string(m_pid) + ")");
    // Counted again because the wait also ends with the program, whose last lines may still have
    // reached the number.
    return seen() >= times;
}

std::string LineProgram::first_line_starting(const std::string &prefix) const {
    std::unique_lock<std::mutex> hold(m_lock);
    std::string found;
    halv_test::wait_patiently(
        m_grew, hold,
        [&] {
            // Each wake-up searches from the first line, so a line that came before the call is
            // found too.
            for (const auto &line : m_lines)
                if (line.rfind(prefix, 0) == 0) {
                    found = line;
                    return true;
                }
            return m_ended;
        },
        "a line starting \"" + prefix + "\" from " + m_name + " (" + std::to_string(m_pid) + ")");
    return found;
}

int LineProgram::stop() {
    if (m_pid <= 0) return -1;
    kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
    // The pid has been reaped and may be reused, so the destructor must not signal it.
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> LineProgram::lines() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_lines;
}

QImage test_picture(bool alpha) {
    // Pixel (0, 0) is (20, 30, 200) and pixel (2, 1) is (140, 100, 110), so the channels differ
    // within a pixel too.
    QImage picture(3, 2, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) picture.setPixel(x, y, qRgb(20 + 60 * x, 30 + 70 * y, 200 - 40 * x - 10 * y));
    return picture;
}

Bytes encoded(const QImage &image, const char *format) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return Bytes(data.begin(), data.end());
}

QImage decoded(const Bytes &file) { return QImage::fromData(file.data(), static_cast<int>(file.size())); }

// Alpha is forced to opaque on both sides, so only colour counts. A null image, as from a failed
// decode, equals nothing, not even another null image.
bool same_pixels(const QImage &a, const QImage &b) {
    if (a.isNull() || b.isNull() || a.size() != b.size()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) | 0xFF000000u) != (b.pixel(x, y) | 0xFF000000u)) return false;
    return true;
}

}  // namespace x11_test
