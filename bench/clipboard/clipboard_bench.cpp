// Clipboard transfer benchmark: text and an image of 1 to 256 MiB go from
// the client's memory clipboard to the server's, through the in-process
// stand-in host, beside zlib's compress2 and uncompress of the same bytes
// alone. Prints the curve: per size, medians with quartiles, and each half's
// peak memory.
//
//   vorix_clipboard_bench PATH_TO_libvorix_vchan_clipboard_test.so [runs] [--sizes 1,20,32,100,128] [--short]
//
// Past the default inflate limit (128 MiB) the halves run with the largest
// a policy may set, 256 MiB. A body whose zlib form is past what one message
// may carry (20 MiB) is not sent: its row says so instead of a time, and a
// more compact input of its kind runs in its place (text: 64 log-like lines
// in random order; image: the screenshot without its photo's noise).
//
// At each size the channel and zlib alone (buffers reused, as a caller of
// zlib would) run in turn, run by run, after warm-up rounds; the figures are
// medians with their quartiles, the ratio the median of the run-by-run ratios.
// Beside the times, the process's minor page faults per transfer (both
// halves, the host and the test clipboards' copies) and per zlib-alone run:
// what fresh memory each took. The channel keeps the large blocks of a
// transfer (within its bound) for the next one.
//
// "kept MiB" is what each half (sending/receiving) keeps between transfers
// once the size's timed transfers are done: its small blocks and body block.
//
// Memory is one transfer per size and input after the timed ones, in a
// process of its own with a fresh channel (the program run again with
// --memory-child): the timed process's channel keeps the large blocks of its
// transfers, so a settled transfer there takes none fresh and the blocks it
// uses are invisible to the heap's hooks. The fresh channel takes every block
// a transfer needs, which is what each half holds at its peak: the large heap
// blocks (256 KiB and up) each half's thread holds at once (the sending
// half's transmit thread, the first to take one; the receiving half's
// receive thread), counted by the pages they had in memory, and the growth
// of the whole process's peak resident memory (VmHWM, reset before). The
// receiving half's figure includes the copy its test clipboard keeps.
//
// The X11 mode adds the desktop clipboard: two Xvfb displays, a relay with
// the production plug-in on each, 20 MiB of text copied with xclip on one
// and read with xclip on the other, beside the memory clipboards' figure.
//
//   vorix_clipboard_bench PATH_TO_libvorix_vchan_clipboard_test.so RUNS
//                         --x11 PATH_TO_vchan_host_relay PATH_TO_libvorix_vchan_clipboard.so
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/common/bench_figures.h"
#include "bench/common/memory_events.h"
#include "halv_clpbd_test.h"
#include "heap_by_thread.h"
#include "vchan_host/vchan_host_test_control.h"
#ifdef HALV_BENCH_X11
#include "x11_test_support.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
using vchan_host::Half;

constexpr size_t kMiB = 1u << 20;
// The halves' inflate limit unless a policy sets another.
constexpr size_t kDefaultLimit = size_t(128) << 20;
constexpr uint32_t kFormatText = 13;
constexpr uint32_t kFormatImage = 8;
constexpr size_t kLargestMessage = 0x1400000;
constexpr uint32_t kLargestLimit = 256u << 20;

Bytes text_input(size_t size) {
    std::mt19937 generator(1213);
    static const char *words[] = {"clipboard ", "channel ", "desktop ", "remote ", "paste ", "copy ",
                                  "session ", "format ", "text ", "line\r\n"};
    Bytes bytes;
    bytes.reserve(size);
    while (bytes.size() < size) {
        const char *word = words[generator() % 10];
        for (const char *c = word; *c != '\0' && bytes.size() < size; ++c) bytes.push_back(static_cast<uint8_t>(*c));
    }
    return bytes;
}

// Log-like text: 64 lines of eight words, repeated in random order. zlib
// shrinks it about twentyfold, so that 256 MiB of it fits one message.
Bytes lines_input(size_t size) {
    std::mt19937 generator(1214);
    static const char *words[] = {"clipboard ", "channel ", "desktop ", "remote ", "paste ",
                                  "copy ",      "session ", "format ",  "text "};
    std::vector<std::string> lines(64);
    for (std::string &line : lines) {
        for (int i = 0; i < 8; ++i) line += words[generator() % 9];
        line += "line\r\n";
    }
    Bytes bytes;
    bytes.reserve(size);
    while (bytes.size() < size) {
        const std::string &line = lines[generator() % lines.size()];
        bytes.insert(bytes.end(), line.begin(), line.begin() + std::min(line.size(), size - bytes.size()));
    }
    return bytes;
}

void put_u32(uint8_t *at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A screenshot-like 32 bpp bitmap in the channel's image form (a 40-byte
// header, then the rows): window-sized fields of flat colour, a gradient,
// and rows of glyph-like noise, in about `size` bytes; the gradient is
// photo-like (noise in its low bits) unless `smooth`.
Bytes screen_input(size_t size, bool smooth) {
    constexpr uint32_t kWidth = 1024;
    const auto height = static_cast<uint32_t>((size - 40) / (kWidth * 4));
    Bytes bytes(40 + size_t(kWidth) * height * 4);
    put_u32(&bytes[0], 40);
    put_u32(&bytes[4], kWidth);
    put_u32(&bytes[8], height);
    put_u32(&bytes[12], 1u | 32u << 16);
    put_u32(&bytes[20], kWidth * height * 4);
    std::mt19937 generator(77);
    uint8_t *pixel = &bytes[40];
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x, pixel += 4) {
            const uint32_t field = (x / 256 + (y / 192) * 3) % 4;
            uint32_t colour = 0xF0F0F0;
            if (field == 1) colour = 0x2050A0;
            // A photo-like gradient: its low bits are noise.
            if (field == 2) colour = (x & 0xFF) * 0x010101u ^ (smooth ? 0 : generator() & 0x010101u);
            if (field == 3 && y % 16 < 11 && x % 256 > 8 && generator() % 3 == 0) colour = 0x101010;
            put_u32(pixel, colour | 0xFF000000u);
        }
    }
    return bytes;
}

Bytes image_input(size_t size) { return screen_input(size, false); }
// A desktop screenshot without a photo: zlib shrinks it enough for 256 MiB
// to fit one message.
Bytes flat_image_input(size_t size) { return screen_input(size, true); }

// zlib alone with its buffers made once and kept, as the channel keeps its
// own: the timed region holds the compression and decompression only.
struct ZlibAlone {
    Bytes compressed, restored;
    size_t last_compressed = 0;

    double ms(const Bytes &input) {
        compressed.resize(compressBound(input.size()));
        restored.resize(input.size());
        const auto start = Clock::now();
        uLongf compressed_size = compressed.size();
        compress2(compressed.data(), &compressed_size, input.data(), input.size(), Z_DEFAULT_COMPRESSION);
        last_compressed = compressed_size;
        // The channel sends whichever is smaller; zlib alone does the same work.
        if (compressed_size < input.size()) {
            uLongf restored_size = restored.size();
            uncompress(restored.data(), &restored_size, compressed.data(), compressed_size);
        }
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
};

struct Channel {
    explicit Channel(const char *plugin) : host(plugin, settings()) {
        if (!host.loaded()) return;
        set = host.plugin_function<decltype(&halv_clpbd_test_set_clipboard)>("halv_clpbd_test_set_clipboard");
        wait = host.plugin_function<decltype(&halv_clpbd_test_wait_for_change)>("halv_clpbd_test_wait_for_change");
        count = host.plugin_function<decltype(&halv_clpbd_test_change_count)>("halv_clpbd_test_change_count");
        state = host.plugin_function<decltype(&halv_clpbd_test_handshake_state)>("halv_clpbd_test_handshake_state");
        read = host.plugin_function<decltype(&halv_clpbd_test_read_format)>("halv_clpbd_test_read_format");
        limit = host.plugin_function<decltype(&halv_clpbd_test_set_decompressed_limit)>(
            "halv_clpbd_test_set_decompressed_limit");
        kept = host.plugin_function<decltype(&halv_clpbd_test_kept_bytes)>("halv_clpbd_test_kept_bytes");
        host.init(Half::client);
        host.init(Half::server);
        host.connect();
        host.wait_until([&] { return state(0) == 5 && state(1) == 5; });
        host.wait_for_log(Half::client, "Finished sending clipboard data");
    }
    static vchan_host::HostSettings settings() {
        vchan_host::HostSettings s;
        s.capture_datagrams = false;
        s.echo_log = std::getenv("HALV_BENCH_ECHO_LOG") != nullptr;
        return s;
    }

    // Milliseconds from the copy on the client to the format on the server's
    // clipboard; negative when it did not arrive.
    double copy(const Bytes &input, uint32_t format) {
        const void *data = input.data();
        const auto size = static_cast<uint32_t>(input.size());
        const uint64_t before = count(1);
        const auto start = Clock::now();
        set(0, &format, &data, &size, 1);
        // Past the Clear: the format is there.
        if (wait(1, before + 1, 600000) <= before + 1) return -1;
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

    bool server_holds(const Bytes &input, uint32_t format) {
        Bytes held(input.size());
        uint32_t size = 0;
        return read(1, format, held.data(), static_cast<uint32_t>(held.size()), &size) == 1 && size == input.size() &&
               held == input;
    }

    size_t datagrams() const { return host.sent_count(Half::client); }

    vchan_host::Host host;
    decltype(&halv_clpbd_test_set_clipboard) set;
    decltype(&halv_clpbd_test_wait_for_change) wait;
    decltype(&halv_clpbd_test_change_count) count;
    decltype(&halv_clpbd_test_handshake_state) state;
    decltype(&halv_clpbd_test_read_format) read;
    decltype(&halv_clpbd_test_set_decompressed_limit) limit;
    decltype(&halv_clpbd_test_kept_bytes) kept = nullptr;

    // What each half keeps between transfers, in MiB: "sending/receiving".
    std::string kept_mib() const {
        if (kept == nullptr) return "-";
        char text[32];
        std::snprintf(text, sizeof text, "%.0f/%.0f", double(kept(0)) / kMiB, double(kept(1)) / kMiB);
        return text;
    }
};

// Peak memory of one transfer, in bytes.
struct Memory {
    uint64_t sending = 0;    // the sending half's large blocks
    uint64_t receiving = 0;  // the receiving half's, its clipboard's copy included
    uint64_t process = 0;    // growth of VmHWM: both halves, the host and the clipboards
    bool arrived = false;
};

Memory measure_memory(Channel &channel, Bytes &input, uint32_t format) {
    input[input.size() / 2] ^= 1;
    // Writing 5 there starts the peak resident figure again from now.
    bench::reset_peak_resident();
    const uint64_t resident = static_cast<uint64_t>(bench::resident_kib()) * 1024;
    heap_by_thread::start();
    Memory memory;
    const bool copied = channel.copy(input, format) >= 0;
    const uint64_t peak = static_cast<uint64_t>(bench::status_kib("VmHWM:")) * 1024;
    memory.process = peak > resident ? peak - resident : 0;
    memory.arrived = copied && channel.server_holds(input, format);
    // The first thread to take a large block is the sender's: the bench's own
    // thread only copies the input onto the client's clipboard, the receiver
    // starts when the first datagram arrives.
    std::vector<heap_by_thread::ThreadPeak> peaks = heap_by_thread::since_start();
    const long main_thread = static_cast<long>(getpid());
    peaks.erase(std::remove_if(peaks.begin(), peaks.end(),
                               [&](const heap_by_thread::ThreadPeak &p) { return p.thread == main_thread; }),
                peaks.end());
    if (!peaks.empty()) memory.sending = peaks[0].peak;
    for (size_t i = 1; i < peaks.size(); ++i) memory.receiving += peaks[i].peak;
    return memory;
}

#ifdef HALV_BENCH_X11
// Copy on the client's display until the whole text reads back on the server's.
std::vector<double> x11_runs(const char *relay, const char *plugin, Bytes text, int runs) {
    using x11_test::LineProgram;
    x11_test::Xvfb client_display, server_display;
    x11_test::TempFolder folder;
    std::vector<double> ms;
    if (!client_display.running() || !server_display.running()) return ms;
    LineProgram server({relay, "--half", "server", "--plugin", plugin, "--listen", "127.0.0.1:0"},
                       x11_test::environment_with_display(server_display.display()));
    const std::string listening = server.first_line_starting("listening on 127.0.0.1:");
    LineProgram client({relay, "--half", "client", "--plugin", plugin, "--connect",
                        "127.0.0.1:" + listening.substr(listening.rfind(':') + 1)},
                       x11_test::environment_with_display(client_display.display()));
    if (!client.wait_for("[TX] No supported formats on the clipboard")) return ms;
    for (int run = 0; run < runs; ++run) {
        text[run % text.size()] ^= 1;
        const std::string file = folder.write("text", text);
        const size_t added = server.count("Added to clipboard with result 1");
        const auto start = Clock::now();
        x11_test::XclipCopy copy(client_display.display(), "UTF8_STRING", file);
        server.wait_for("Added to clipboard with result 1", added + 1);
        const Bytes read = x11_test::xclip_paste(server_display.display(), "UTF8_STRING");
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (read != text) std::fprintf(stderr, "x11: the text read back differs\n");
    }
    client.stop();
    server.stop();
    return ms;
}

// The channel's text form of ASCII text: UTF-16LE and a NUL unit.
Bytes as_utf16(const Bytes &ascii) {
    Bytes out;
    out.reserve(ascii.size() * 2 + 2);
    for (unsigned char c : ascii) out.push_back(c), out.push_back(0);
    out.push_back(0), out.push_back(0);
    return out;
}

// X11 text has LF line ends; the channel's text has CR LF.
Bytes with_lf_ends(Bytes text) {
    Bytes out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out.push_back(text[i]);
    return out;
}
#endif

struct Case {
    const char *name;
    uint32_t format;
    Bytes (*make)(size_t);
};

std::vector<size_t> parse_sizes(const char *list) {
    std::vector<size_t> sizes;
    for (const char *at = list; *at != '\0';) {
        char *end = nullptr;
        const unsigned long mib = std::strtoul(at, &end, 10);
        if (end == at) break;
        if (mib > 0 && mib <= 256) sizes.push_back(mib * kMiB);
        at = *end == ',' ? end + 1 : end;
    }
    return sizes;
}

const char *option(int argc, char **argv, const char *name) {
    for (int i = 2; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    return nullptr;
}

std::string times_body(uint64_t bytes, size_t body) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2fx", double(bytes) / double(body));
    return text;
}

// The memory of one transfer through a fresh channel, in this program run
// again as a child; nothing arrived when the child gave no figures.
Memory memory_in_fresh_channel(const char *plugin, const Case &c, size_t size) {
    Memory memory;
    const std::string command = "'" + bench::own_program("vorix_clipboard_bench") + "' '" + plugin +
                                "' --memory-child " + c.name + " " + std::to_string(size);
    FILE *child = popen(command.c_str(), "r");
    if (child == nullptr) return memory;
    char line[256];
    unsigned long long sending = 0, receiving = 0, process = 0;
    int arrived = 0;
    while (std::fgets(line, sizeof line, child))
        if (std::sscanf(line, "MEMORY %llu %llu %llu %d", &sending, &receiving, &process, &arrived) == 4) {
            memory.sending = sending;
            memory.receiving = receiving;
            memory.process = process;
            memory.arrived = arrived == 1;
        }
    if (pclose(child) != 0) memory.arrived = false;
    return memory;
}

// The child's side: a fresh channel, a small transfer to settle the handshake
// and the halves' threads (it takes no large block), then the measured one.
int memory_child(const char *plugin, const Case &c, size_t size) {
    Channel channel(plugin);
    if (!channel.host.loaded()) return 1;
    if (size > kDefaultLimit) channel.limit(kLargestLimit);
    Bytes warm = c.make(64 * 1024);
    if (channel.copy(warm, c.format) < 0) return 1;
    Bytes input = c.make(size);
    const Memory memory = measure_memory(channel, input, c.format);
    std::printf("MEMORY %llu %llu %llu %d\n", static_cast<unsigned long long>(memory.sending),
                static_cast<unsigned long long>(memory.receiving), static_cast<unsigned long long>(memory.process),
                memory.arrived ? 1 : 0);
    return 0;
}

// One row of the curve: the timed rounds, then the memory of one transfer.
bool run_size(Channel &channel, ZlibAlone &zlib, const Case &c, size_t size, int warmup, int runs,
              const char *plugin, bool *sent) {
    *sent = true;
    Bytes input = c.make(size);
    // The channel sends a body in one message: one whose zlib form is past
    // what a message may carry stays where it is.
    zlib.ms(input);
    if (zlib.last_compressed >= kLargestMessage) {
        std::printf("%-6s %4zu not sent: its zlib form is %.1f MiB, past the %zu MiB one message may carry\n", c.name,
                    size / kMiB, double(zlib.last_compressed) / kMiB, kLargestMessage / kMiB);
        std::fflush(stdout);
        *sent = false;
        return true;
    }
    int copies = 0;
    const size_t datagrams_before = channel.datagrams();
    std::vector<double> channel_faults, zlib_faults;
    const auto figures = bench::interleave(
        {{"channel",
          [&] {
              // Each copy must differ from the last, or the clipboards would hold the same bytes.
              input[copies++ % input.size()] ^= 1;
              const long faults = bench::minor_faults();
              const double ms = channel.copy(input, c.format);
              channel_faults.push_back(double(bench::minor_faults() - faults));
              return ms;
          }},
         {"zlib alone",
          [&] {
              const long faults = bench::minor_faults();
              const double ms = zlib.ms(input);
              zlib_faults.push_back(double(bench::minor_faults() - faults));
              return ms;
          }}},
        warmup, runs);
    // Warm-up rounds count out.
    channel_faults.erase(channel_faults.begin(), channel_faults.end() - std::min(channel_faults.size(), figures[0].size()));
    zlib_faults.erase(zlib_faults.begin(), zlib_faults.end() - std::min(zlib_faults.size(), figures[1].size()));
    if (figures[0].empty() || figures[1].empty()) return false;
    const size_t datagrams = (channel.datagrams() - datagrams_before) / static_cast<size_t>(copies);
    const Memory memory = memory_in_fresh_channel(plugin, c, size);
    if (!memory.arrived) {
        std::fprintf(stderr, "%s %zu MiB: through a fresh channel, the server's clipboard does not hold what was copied\n", c.name,
                     size / kMiB);
        return false;
    }
    const bench::Spread ms = bench::spread_of(figures[0]);
    std::printf("%-6s %4zu %24s %7.1f %24s %19s %20s %9.0f %9zu %8s %8s %8s %9s %6.2f\n", c.name, size / kMiB,
                bench::describe(ms, "%.1f").c_str(), size / 1e6 / (ms.median / 1000),
                bench::describe(bench::spread_of(figures[1]), "%.1f").c_str(),
                bench::describe(bench::ratio_spread(figures[0], figures[1]), "%.2f").c_str(),
                bench::describe(bench::spread_of(channel_faults), "%.0f").c_str(),
                bench::spread_of(zlib_faults).median, datagrams,
                times_body(memory.sending, input.size()).c_str(), times_body(memory.receiving, input.size()).c_str(),
                times_body(memory.process, input.size()).c_str(), channel.kept_mib().c_str(), bench::load_average());
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    const bool brief = bench::short_mode(argc, argv);
    std::vector<char *> kept = bench::without_short_flag(argc, argv);
    argc = static_cast<int>(kept.size()) - 1;
    argv = kept.data();
    if (argc < 2) {
        std::fprintf(stderr, "usage: vorix_clipboard_bench PATH_TO_TEST_PLUGIN [runs] [--sizes 1,20,32,100,128] "
                             "[--short]\n");
        return 2;
    }
    // Text and an image at every size; where one's zlib form is past what a
    // message carries, a more compact input of its kind (log-like lines, a
    // screenshot without a photo) in its place.
    const Case cases[] = {{"text", kFormatText, text_input},
                          {"image", kFormatImage, image_input},
                          {"lines", kFormatText, lines_input},
                          {"flat", kFormatImage, flat_image_input}};
    const char *memory_case = option(argc, argv, "--memory-child");
    if (memory_case != nullptr && argc > 4) {
        for (const Case &c : cases)
            if (std::strcmp(c.name, memory_case) == 0)
                return memory_child(argv[1], c, static_cast<size_t>(std::strtoull(argv[4], nullptr, 10)));
        return 2;
    }
    const int runs = brief ? 1 : argc > 2 && argv[2][0] != '-' ? std::max(1, std::atoi(argv[2])) : 7;
    const char *sizes_option = option(argc, argv, "--sizes");
    const std::vector<size_t> sizes = parse_sizes(sizes_option != nullptr ? sizes_option
                                                  : brief                 ? "1"
                                                                          : "1,20,32,100,128");
    const char *x11_relay = option(argc, argv, "--x11");
    const bool x11 = x11_relay != nullptr && argc > 5;
    Channel channel(argv[1]);
    if (!channel.host.loaded()) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], channel.host.load_error().c_str());
        return 1;
    }
    if (!sizes.empty() && *std::max_element(sizes.begin(), sizes.end()) > kDefaultLimit) channel.limit(kLargestLimit);
    bench::print_machine_load();
    std::printf("%d runs after warm-up rounds (2 up to 32 MiB, 1 past it); medians [quartiles]; memory: peak of one "
                "transfer, times the body\n",
                runs);
    std::printf("%-6s %4s %24s %7s %24s %19s %20s %9s %9s %8s %8s %8s %9s %6s\n", "input", "MiB", "channel ms",
                "MB/s", "zlib alone ms", "channel/zlib", "channel faults", "zlib flt", "datagrams", "sending", "receive",
                "process", "kept MiB", "load");
    ZlibAlone zlib;
    for (size_t size : sizes) {
        const int warmup = brief ? 0 : size <= 32 * kMiB ? 2 : 1;
        for (size_t i = 0; i < 2; ++i) {
            bool sent = true;
            if (!run_size(channel, zlib, cases[i], size, warmup, runs, argv[1], &sent)) return 1;
            if (!sent && !run_size(channel, zlib, cases[i + 2], size, warmup, runs, argv[1], &sent)) return 1;
        }
        // zlib alone's buffers follow the size; a smaller size must not run in larger ones.
        zlib = ZlibAlone();
    }
    bench::print_machine_load("at the end");
    if (x11) {
#ifdef HALV_BENCH_X11
        Bytes text = text_input(20 * kMiB);
        double memory_text_ms = 0;
        {
            std::vector<double> ms;
            for (int run = 0; run < runs; ++run) {
                text[run % text.size()] ^= 1;
                ms.push_back(channel.copy(text, kFormatText));
            }
            memory_text_ms = bench::percentile(ms, 0.5);
        }
        const std::vector<double> x11_ms = x11_runs(x11_relay, argv[argc - 1], with_lf_ends(text), runs);
        if (x11_ms.empty()) {
            std::fprintf(stderr, "x11: the displays or relays did not start\n");
            return 1;
        }
        const double ms = bench::percentile(x11_ms, 0.5);
        std::printf("x11 text: %.1fms from an xclip copy on one display to its read on the other; "
                    "memory clipboards %.1fms; ratio %.2f\n",
                    ms, memory_text_ms, ms / memory_text_ms);
        // The channel carries text as UTF-16, twice the bytes: the same body
        // between the memory clipboards shows what the desktops add.
        Bytes wide = as_utf16(text);
        std::vector<double> wide_ms;
        for (int run = 0; run < runs; ++run) {
            wide[(run * 2) % wide.size()] ^= 1;
            wide_ms.push_back(channel.copy(wide, kFormatText));
        }
        std::printf("the same text as UTF-16 between the memory clipboards: %.1fms; ratio %.2f\n",
                    bench::percentile(wide_ms, 0.5), ms / bench::percentile(wide_ms, 0.5));
#else
        std::fprintf(stderr, "built without the X11 mode (it needs the tests' X11 support)\n");
        return 2;
#endif
    }
    return 0;
}
