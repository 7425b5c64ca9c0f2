// Clipboard transfer benchmark: 20 MiB of random bytes and 20 MiB of
// compressible text go from the client's memory clipboard to the server's,
// through the in-process stand-in host, beside zlib's compress2 and
// uncompress of the same bytes alone. Prints medians over several runs.
//
//   vorix_clipboard_bench PATH_TO_libvorix_vchan_clipboard_test.so [runs] [--short]
//
// The channel and zlib alone (buffers reused, as the channel reuses its own)
// run in turn, run by run, after two warm-up rounds; the figures are medians
// with their quartiles, the ratio the median of the run-by-run ratios.
//
// The X11 mode adds the desktop clipboard: two Xvfb displays, a relay with
// the production plug-in on each, 20 MiB of text copied with xclip on one
// and read with xclip on the other, beside the memory clipboards' figure.
//
//   vorix_clipboard_bench PATH_TO_libvorix_vchan_clipboard_test.so RUNS
//                         --x11 PATH_TO_vchan_host_relay PATH_TO_libvorix_vchan_clipboard.so
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/common/bench_figures.h"
#include "halv_clpbd_test.h"
#include "vchan_host/vchan_host_test_control.h"
#ifdef HALV_BENCH_X11
#include "x11_test_support.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
using vchan_host::Half;

constexpr size_t kSize = 20u << 20;

Bytes random_input() {
    std::mt19937 generator(2026);
    Bytes bytes(kSize);
    for (auto &byte : bytes) byte = static_cast<uint8_t>(generator());
    return bytes;
}

Bytes text_input() {
    std::mt19937 generator(1213);
    static const char *words[] = {"clipboard ", "channel ", "desktop ", "remote ", "paste ", "copy ",
                                  "session ", "format ", "text ", "line\r\n"};
    Bytes bytes;
    bytes.reserve(kSize);
    while (bytes.size() < kSize) {
        const char *word = words[generator() % 10];
        for (const char *c = word; *c != '\0' && bytes.size() < kSize; ++c) bytes.push_back(static_cast<uint8_t>(*c));
    }
    return bytes;
}

// zlib alone with its buffers made once and kept, as the channel keeps its
// own: the timed region holds the compression and decompression only.
struct ZlibAlone {
    Bytes compressed, restored;

    double ms(const Bytes &input) {
        compressed.resize(compressBound(input.size()));
        restored.resize(input.size());
        const auto start = Clock::now();
        uLongf compressed_size = compressed.size();
        compress2(compressed.data(), &compressed_size, input.data(), input.size(), Z_DEFAULT_COMPRESSION);
        // The channel sends whichever is smaller; zlib alone does the same work.
        if (compressed_size < input.size()) {
            uLongf restored_size = restored.size();
            uncompress(restored.data(), &restored_size, compressed.data(), compressed_size);
        }
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
};

struct ChannelRun {
    double ms = 0;
    size_t datagrams = 0;
    size_t reallocations = 0;
};

struct Channel {
    explicit Channel(const char *plugin) : host(plugin, settings()) {
        set = host.plugin_function<decltype(&halv_clpbd_test_set_clipboard)>("halv_clpbd_test_set_clipboard");
        wait = host.plugin_function<decltype(&halv_clpbd_test_wait_for_change)>("halv_clpbd_test_wait_for_change");
        count = host.plugin_function<decltype(&halv_clpbd_test_change_count)>("halv_clpbd_test_change_count");
        state = host.plugin_function<decltype(&halv_clpbd_test_handshake_state)>("halv_clpbd_test_handshake_state");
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

    size_t resizes() {
        size_t n = 0;
        for (const auto &line : host.log(Half::server))
            if (line.text.rfind("[RX] Resizing buffer", 0) == 0) ++n;
        return n;
    }

    ChannelRun copy(const Bytes &input) {
        const uint32_t id = 13;
        const void *data = input.data();
        const auto size = static_cast<uint32_t>(input.size());
        const size_t datagrams_before = host.sent_count(Half::client);
        const size_t resizes_before = resizes();
        const uint64_t before = count(1);
        const auto start = Clock::now();
        set(0, &id, &data, &size, 1);
        wait(1, before + 1, 600000);  // past the Clear: the format is there
        ChannelRun run;
        run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        run.datagrams = host.sent_count(Half::client) - datagrams_before;
        run.reallocations = resizes() - resizes_before;
        return run;
    }

    vchan_host::Host host;
    decltype(&halv_clpbd_test_set_clipboard) set;
    decltype(&halv_clpbd_test_wait_for_change) wait;
    decltype(&halv_clpbd_test_change_count) count;
    decltype(&halv_clpbd_test_handshake_state) state;
};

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

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char **argv) {
    const bool brief = bench::short_mode(argc, argv);
    std::vector<char *> kept = bench::without_short_flag(argc, argv);
    argc = static_cast<int>(kept.size()) - 1;
    argv = kept.data();
    if (argc < 2) {
        std::fprintf(stderr, "usage: vorix_clipboard_bench PATH_TO_TEST_PLUGIN [runs] [--short]\n");
        return 2;
    }
    const int runs = brief ? 1 : argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    const int warmup = brief ? 0 : 2;
    const bool x11 = argc > 5 && std::string(argv[3]) == "--x11";
    Channel channel(argv[1]);
    if (!channel.host.loaded()) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], channel.host.load_error().c_str());
        return 1;
    }
    bench::print_machine_load();
    std::printf("%d runs after %d warm-up rounds; medians [quartiles]\n", runs, warmup);
    std::printf("%-8s %26s %8s %26s %20s %10s %8s\n", "input", "channel ms", "MB/s", "zlib alone ms",
                "channel/zlib", "datagrams", "reallocs");
    struct Case {
        const char *name;
        Bytes bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"random", random_input()});
    cases.push_back({"text", text_input()});
    double memory_text_ms = 0;
    ZlibAlone zlib;
    for (Case &c : cases) {
        ChannelRun first{};
        int copies = 0;
        const auto figures = bench::interleave(
            {{"channel",
              [&] {
                  // Each copy must differ from the last, or the clipboards would hold the same bytes.
                  c.bytes[copies % c.bytes.size()] ^= 1;
                  const ChannelRun result = channel.copy(c.bytes);
                  if (copies++ == 0) first = result;
                  return result.ms;
              }},
             {"zlib alone", [&] { return zlib.ms(c.bytes); }}},
            warmup, runs);
        if (figures[0].empty() || figures[1].empty()) return 1;
        const bench::Spread ms = bench::spread_of(figures[0]);
        if (std::string(c.name) == "text") memory_text_ms = ms.median;
        std::printf("%-8s %26s %8.1f %26s %20s %10zu %8zu\n", c.name, bench::describe(ms, "%.1f").c_str(),
                    kSize / 1e6 / (ms.median / 1000), bench::describe(bench::spread_of(figures[1]), "%.1f").c_str(),
                    bench::describe(bench::ratio_spread(figures[0], figures[1]), "%.2f").c_str(), first.datagrams,
                    first.reallocations);
    }
    std::printf("peak RSS: %.1f MiB\n", peak_rss_kib() / 1024.0);
    if (x11) {
#ifdef HALV_BENCH_X11
        const std::vector<double> x11_ms = x11_runs(argv[4], argv[5], with_lf_ends(cases[1].bytes), runs);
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
        Bytes wide = as_utf16(cases[1].bytes);
        std::vector<double> wide_ms;
        for (int run = 0; run < runs; ++run) {
            wide[(run * 2) % wide.size()] ^= 1;
            wide_ms.push_back(channel.copy(wide).ms);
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
