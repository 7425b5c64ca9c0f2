// CI driver for a fuzz target under the ordinary sanitizer build: runs the
// target over its seeds, over the hostile inputs, and over a fixed set of
// reproducible mutations. A crash or sanitizer report ends the process and
// fails the test; so does an exception that escapes the target.
//
//   fuzz_<target> [--mutations N] [--part K/N] [--write-seeds DIR] [FILE...]
// With files (findings of a libFuzzer run) only those inputs run. With
// --part K/N only every Nth input of the whole sequence runs, starting at the
// Kth: the N parts together run exactly what one run without it does, so a
// slow target's replay can be several tests that CTest runs side by side.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <fstream>
#include <iterator>
#include <vector>
#include <random>
#include <string>

#include "tests/fuzz/mutation_count.h"
#include "tests/fuzz/replay_part.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/hostile_inputs.h"
#include "tests/fuzz/seed_files.h"

namespace {

void run(const std::string& input)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

// Runs the inputs of one part; counts every input offered, so that each part
// takes its own share of one sequence.
class PartRunner
{
public:
    explicit PartRunner(halv_fuzz::ReplayPart part) : m_part(part) {}

    void offer(const std::string& input)
    {
        if (m_offered++ % m_part.count == m_part.index)
            run(input);
    }

private:
    halv_fuzz::ReplayPart m_part;
    long m_offered = 0;
};

int run_files(const std::vector<std::string>& files)
{
    for (const std::string& path : files) {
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

int main(int argc, char** argv)
{
    long mutations = 3000;
    halv_fuzz::ReplayPart part;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mutations") == 0) {
            const std::optional<long> count = halv_fuzz::mutation_count(argv[0], i + 1 < argc ? argv[++i] : nullptr);
            if (!count)
                return 2;
            mutations = *count;
        }
        else if (std::strcmp(argv[i], "--part") == 0) {
            const std::optional<halv_fuzz::ReplayPart> named =
                halv_fuzz::replay_part(argv[0], i + 1 < argc ? argv[++i] : nullptr);
            if (!named)
                return 2;
            part = *named;
        }
        else if (std::strcmp(argv[i], "--write-seeds") == 0 && i + 1 < argc)
            return halv_fuzz::write_seed_files(argv[++i], halv_fuzz::seeds()) ? 0 : 1;
        else
            files.push_back(argv[i]);
    }
    if (!files.empty())
        return run_files(files);
    PartRunner runner(part);
    const std::vector<std::string> seeds = halv_fuzz::seeds();
    for (const std::string& seed : seeds)
        runner.offer(seed);
    const std::vector<std::string> hostile = halv_fuzz::hostile_inputs(seeds);
    for (const std::string& input : hostile)
        runner.offer(input);
    std::mt19937 random(20261213);  // fixed: every run tries the same inputs
    for (long i = 0; i < mutations; ++i)
        runner.offer(halv_fuzz::mutate(seeds, random));
    std::printf("part %ld of %ld: of %zu seeds, %zu hostile inputs and %ld mutations\n", part.index + 1, part.count,
                seeds.size(), hostile.size(), mutations);
    return 0;
}
