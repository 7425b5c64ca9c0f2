// CI driver of the clipboard channel fuzz target under the sanitizer build:
// the seeds, then reproducible mutations of them (a fixed generator seed).
// A crash or sanitizer report ends the process and fails the test.
//
//   fuzz_clipboard_channel [--mutations N] [--write-seeds DIR] [FILE...]
// With files (findings of a libFuzzer run) only those inputs run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <fstream>
#include <iterator>
#include <random>

#include "tests/fuzz/mutation_count.h"
#include "tests/fuzz/clipboard_fuzz_seeds.h"
#include "tests/fuzz/seed_files.h"

namespace {

void run(const std::string &input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.data()), input.size());
}

// Flipped, overwritten, inserted, removed, repeated or spliced bytes, and
// the header words a peer is most likely to get wrong set to edge values.
std::string mutate(const std::vector<std::string> &seeds, std::mt19937 &random) {
    std::string input = seeds[random() % seeds.size()];
    const int steps = 1 + static_cast<int>(random() % 4);
    for (int step = 0; step < steps; ++step) {
        const size_t at = input.empty() ? 0 : random() % input.size();
        switch (random() % 7) {
        case 0:
            if (!input.empty()) input[at] = static_cast<char>(input[at] ^ (1u << (random() % 8)));
            break;
        case 1:
            if (!input.empty()) input[at] = static_cast<char>(random());
            break;
        case 2:
            input.insert(at, 1 + random() % 8, static_cast<char>(random()));
            break;
        case 3:
            if (!input.empty()) input.erase(at, 1 + random() % std::min<size_t>(64, input.size() - at));
            break;
        case 4: {
            const std::string &other = seeds[random() % seeds.size()];
            const size_t from = other.empty() ? 0 : random() % other.size();
            input.insert(at, other.substr(from, random() % 512));
            break;
        }
        case 5:
            if (at + 4 <= input.size()) {
                static const uint32_t edges[] = {0, 1, 2, 3, 4, 7, 8, 255, 3071, 3072, 3073, 0x1400000, 0xFFFFFFFF};
                const uint32_t value = edges[random() % (sizeof edges / sizeof edges[0])];
                for (int i = 0; i < 4; ++i) input[at + i] = static_cast<char>(value >> (8 * i));
            }
            break;
        default:
            input += input.substr(at, random() % 256);
            break;
        }
    }
    return input;
}

int run_files(const std::vector<std::string> &files) {
    for (const std::string &path : files) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        run(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        std::printf("%s ran\n", path.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    long mutations = 20000;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mutations") == 0) {
            const std::optional<long> count = halv_fuzz::mutation_count(argv[0], i + 1 < argc ? argv[++i] : nullptr);
            if (!count)
                return 2;
            mutations = *count;
        }
        else if (std::strcmp(argv[i], "--write-seeds") == 0 && i + 1 < argc)
            return halv_fuzz::write_seed_files(argv[++i], clipboard_fuzz_seeds()) ? 0 : 1;
        else
            files.push_back(argv[i]);
    }
    if (!files.empty()) return run_files(files);
    const std::vector<std::string> seeds = clipboard_fuzz_seeds();
    for (const std::string &seed : seeds) run(seed);
    std::mt19937 random(20261213);
    for (long i = 0; i < mutations; ++i) run(mutate(seeds, random));
    std::printf("%zu seeds and %ld mutations ran\n", seeds.size(), mutations);
    return 0;
}
