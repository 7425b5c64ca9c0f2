// What memory costs on this machine, page by page: a page touched for the
// first time (the kernel finds, zeroes and maps it), the same page touched
// again while it is in memory, and giving a block back (munmap, with its
// flush of every processor's address cache), beside a second block made
// resident by the kernel in one call (madvise MADV_POPULATE_WRITE) before it
// is touched. The figures behind the rules that a buffer serving every
// transfer is kept rather than taken fresh, and that the heap a sign-in
// takes is made resident while the first page waits.
//
//   fresh_page_bench [rounds] [--mib 8] [--short]
//
// Each round maps a block, touches one byte a page (fresh), touches them all
// again (resident), and unmaps it; then maps another, populates it and
// touches it. They take turns within the round. Prints medians with
// quartiles per page (µs) and per block (ms), and the machine's load.
#include <sys/mman.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/common/bench_figures.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Touches one byte of every page; the sum keeps the compiler from leaving
// out the reads.
unsigned touch(unsigned char *block, size_t size, size_t page) {
    unsigned sum = 0;
    for (size_t at = 0; at < size; at += page) {
        block[at] = static_cast<unsigned char>(block[at] + 1);
        sum += block[at];
    }
    return sum;
}

}  // namespace

int main(int argc, char **argv) {
    const bool brief = bench::short_mode(argc, argv);
    std::vector<char *> kept = bench::without_short_flag(argc, argv);
    argc = static_cast<int>(kept.size()) - 1;
    argv = kept.data();
    int rounds = brief ? 1 : 9;
    size_t mib = 8;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mib") == 0 && i + 1 < argc)
            mib = static_cast<size_t>(std::max(1, std::atoi(argv[++i])));
        else if (argv[i][0] != '-')
            rounds = std::max(1, std::atoi(argv[i]));
    }
    const size_t size = mib << 20;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const double pages = double(size / page);
    bench::print_machine_load();
    std::vector<double> fresh_us, resident_us, unmap_ms, populate_us, populated_touch_us;
    bool populates = true;
    unsigned sum = 0;
    for (int round = 0; round <= rounds; ++round) {  // round 0 warms up
        void *mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            std::perror("mmap");
            return 1;
        }
        auto *block = static_cast<unsigned char *>(mapped);
        auto start = Clock::now();
        sum += touch(block, size, page);
        const double fresh = ms_since(start);
        start = Clock::now();
        sum += touch(block, size, page);
        const double resident = ms_since(start);
        start = Clock::now();
        munmap(mapped, size);
        const double unmap = ms_since(start);
        double populate = 0, populated_touch = 0;
        if (populates) {
            void *other = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (other == MAP_FAILED) {
                std::perror("mmap");
                return 1;
            }
            start = Clock::now();
            populates = madvise(other, size, MADV_POPULATE_WRITE) == 0;  // kernels before 5.14 refuse it
            populate = ms_since(start);
            start = Clock::now();
            sum += touch(static_cast<unsigned char *>(other), size, page);
            populated_touch = ms_since(start);
            munmap(other, size);
        }
        if (round == 0) continue;
        fresh_us.push_back(fresh * 1000 / pages);
        resident_us.push_back(resident * 1000 / pages);
        unmap_ms.push_back(unmap);
        if (populates) {
            populate_us.push_back(populate * 1000 / pages);
            populated_touch_us.push_back(populated_touch * 1000 / pages);
        }
    }
    std::printf("%d rounds of %zu MiB (%zu pages of %zu bytes), median [quartiles]\n", rounds, mib,
                size / page, page);
    std::printf("  page touched for the first time   %24s us\n",
                bench::describe(bench::spread_of(fresh_us), "%.2f").c_str());
    std::printf("  page touched again, in memory     %24s us\n",
                bench::describe(bench::spread_of(resident_us), "%.3f").c_str());
    std::printf("  munmap of the block               %24s ms\n",
                bench::describe(bench::spread_of(unmap_ms), "%.2f").c_str());
    if (populate_us.empty()) {
        std::printf("  populating in one call: not offered by this kernel\n");
    } else {
        std::printf("  page populated in one call        %24s us\n",
                    bench::describe(bench::spread_of(populate_us), "%.2f").c_str());
        std::printf("  populated page touched            %24s us\n",
                    bench::describe(bench::spread_of(populated_touch_us), "%.3f").c_str());
    }
    bench::print_machine_load("at the end");
    return sum == 1 ? 2 : 0;  // never 1 in practice; keeps the sum alive
}
