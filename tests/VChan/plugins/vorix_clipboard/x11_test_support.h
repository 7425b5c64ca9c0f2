// What the X11 clipboard tests run against: an Xvfb server of their own,
// xclip as the other application, and programs with a display of their
// choosing, their output read line by line.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QImage;

namespace x11_test {

using Bytes = std::vector<unsigned char>;

inline Bytes bytes_of(const std::string &text) { return Bytes(text.begin(), text.end()); }

// A 3 x 2 picture whose pixels differ by position, so that swapped rows,
// columns or channels show; files of it, and files read back.
QImage test_picture(bool alpha = false);
Bytes encoded(const QImage &image, const char *format);
QImage decoded(const Bytes &file);
bool same_pixels(const QImage &a, const QImage &b);

// An Xvfb that picks a free display number itself and reports it (-displayfd),
// so parallel tests never collide; it ends with the test process.
class Xvfb {
public:
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb &) = delete;
    Xvfb &operator=(const Xvfb &) = delete;

    bool running() const { return !m_display.empty(); }
    const std::string &display() const { return m_display; }  // ":N"

private:
    pid_t m_pid = -1;
    std::string m_display;
};

// The environment of this process with DISPLAY set (or removed when empty).
std::vector<std::string> environment_with_display(const std::string &display);

// Starts a program (found on PATH) with the environment; its standard output
// goes to `stdout_fd` when given, else to /dev/null.
pid_t start_program(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
                    int stdout_fd = -1);
// Runs a program to its end and returns its standard output; `status` gets
// its exit status (-1 when its output could not be read). There is no time
// limit: a program that goes on says so now and then on standard error.
Bytes run_program(const std::vector<std::string> &argv, const std::string &display, int *status);
void stop_program(pid_t pid);

// A file in a folder of the test's own, removed with it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    std::string write(const std::string &name, const Bytes &bytes) const;

private:
    std::string m_path;
};

// `xclip -i` holding CLIPBOARD in the foreground until another client takes
// it or the test ends.
class XclipCopy {
public:
    XclipCopy(const std::string &display, const std::string &target, const std::string &file);
    ~XclipCopy();

private:
    pid_t m_pid = -1;
};

// `xclip -o`: what the owner of CLIPBOARD gives for the target; empty and
// `ok` false when xclip failed.
Bytes xclip_paste(const std::string &display, const std::string &target, bool *ok = nullptr);
std::vector<std::string> xclip_targets(const std::string &display);

// A running program whose standard output is gathered line by line.
class LineProgram {
public:
    LineProgram(const std::vector<std::string> &argv, const std::vector<std::string> &environment);
    ~LineProgram();

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    size_t count(const std::string &text) const;
    // Waits until `text` has appeared in `times` lines; false when the
    // program ended before. No time limit: a wait that goes on says now and
    // then what it waits for.
    bool wait_for(const std::string &text, size_t times = 1) const;
    // The first line with this start, waited for; empty when the program
    // ended without one.
    std::string first_line_starting(const std::string &prefix) const;
    int stop();
    std::vector<std::string> lines() const;

private:
    void read_loop();

    pid_t m_pid = -1;
    std::string m_name;  // for what a wait that goes on says
    int m_output = -1;
    std::thread m_reader;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_grew;
    std::vector<std::string> m_lines;
    bool m_ended = false;
};

}  // namespace x11_test
