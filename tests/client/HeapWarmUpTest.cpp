#include "client/heap_warm_up.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <alloca.h>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kWarmUp = std::size_t(4) << 20;
constexpr std::size_t kWorkerHeap = std::size_t(256) << 10;

// The minor faults of the process (RUSAGE_SELF) or of the calling thread
// (RUSAGE_THREAD).
long minor_faults(int who)
{
    struct rusage usage {};
    getrusage(who, &usage);
    return usage.ru_minflt;
}

// Writes `small` fresh blocks of 256 bytes into `blocks`, then one of `large`
// bytes, and frees them all; returns the minor faults the writing took, as
// `who` counts them.
long faults_writing_blocks(std::vector<char*>& blocks, int small, std::size_t large, int who)
{
    const long before = minor_faults(who);
    for (int i = 0; i < small; ++i) {
        blocks.push_back(static_cast<char*>(std::malloc(256)));
        std::memset(blocks.back(), 1, 256);
    }
    char* const last = static_cast<char*>(std::malloc(large));
    std::memset(last, 1, large);
    const long faults = minor_faults(who) - before;
    std::free(last);
    for (char* block : blocks)
        std::free(block);
    blocks.clear();
    return faults;
}

// Kernels before 5.14 refuse to populate a range; the warm-up then does
// nothing, by design.
bool kernel_populates()
{
    const std::size_t size = std::size_t(sysconf(_SC_PAGESIZE));
    void* page = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        return false;
    const bool populated = madvise(page, size, MADV_POPULATE_WRITE) == 0;
    munmap(page, size);
    return populated;
}

struct Outcome
{
    std::size_t made = 0;
    long faults = 0;
};

// What a sign-in does to the heap, in the proportions the client's showed:
// a few MiB of small blocks written, then a window's image of 1.8 MiB.
Outcome sign_in_like(bool warm)
{
    Outcome outcome;
    std::vector<char*> blocks;
    blocks.reserve(8000);
    if (warm)
        outcome.made = warm_heap_top(kWarmUp);
    outcome.faults = faults_writing_blocks(blocks, 8000, 784 * 600 * 4, RUSAGE_SELF);
    return outcome;
}

// The heap's state is the process's: each case runs in a child of its own,
// which starts no thread but those `work` starts and joins, and ends with
// _exit.
template <class Work>
Outcome in_fresh_process(Work work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const Outcome outcome = work();
        const ssize_t written = write(fds[1], &outcome, sizeof outcome);
        _exit(written == sizeof outcome ? 0 : 1);
    }
    close(fds[1]);
    Outcome outcome;
    const bool read_whole = read(fds[0], &outcome, sizeof outcome) == sizeof outcome;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(read_whole && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return outcome;
}

TEST(HeapWarmUpTest, TheWorkAfterwardsFindsItsHeapResident)
{
    if (!kernel_populates())
        GTEST_SKIP() << "this kernel cannot populate a range in one call";
    const Outcome cold = in_fresh_process([] { return sign_in_like(false); });
    const Outcome warm = in_fresh_process([] { return sign_in_like(true); });
    // The control: without the warm-up the same work faults its pages in
    // (about 500 for the small blocks and 460 for the image).
    EXPECT_GT(cold.faults, 600);
    EXPECT_GE(warm.made, kWarmUp * 3 / 4);
    EXPECT_LT(warm.faults, 64) << "cold: " << cold.faults;
}

__attribute__((noinline)) void use_stack(std::size_t bytes)
{
    volatile char* area = static_cast<volatile char*>(alloca(bytes));
    for (std::size_t i = 0; i < bytes; i += 256)
        area[i] = 1;
}

// What the keep-alive worker does with fresh memory in a sign-in: replies
// read into small blocks, a TLS record buffer, a few KiB of stack. The
// faults are the thread's own.
long worker_like_faults()
{
    const long before = minor_faults(RUSAGE_THREAD);
    use_stack(8 << 10);
    std::vector<char*> blocks;
    blocks.reserve(200);
    const long stack_and_list = minor_faults(RUSAGE_THREAD) - before;
    return stack_and_list + faults_writing_blocks(blocks, 200, 33 << 10, RUSAGE_THREAD);
}

// The client's warm-up (the main heap, then the next thread's when `warm`),
// then a new thread's work.
Outcome next_thread_after(bool warm)
{
    Outcome outcome;
    warm_heap_top(kWarmUp);
    if (warm)
        outcome.made = warm_next_thread(kWorkerHeap);
    std::thread worker([&outcome] { outcome.faults = worker_like_faults(); });
    worker.join();
    return outcome;
}

TEST(HeapWarmUpTest, TheNextThreadFindsItsHeapAndStackResident)
{
    if (!kernel_populates())
        GTEST_SKIP() << "this kernel cannot populate a range in one call";
    const Outcome cold = in_fresh_process([] { return next_thread_after(false); });
    const Outcome warm = in_fresh_process([] { return next_thread_after(true); });
    // The control: a new thread's heap and stack fault in page by page
    // (about 12 pages of small blocks, 9 of the record, 2 of stack).
    EXPECT_GT(cold.faults, 16);
    EXPECT_EQ(warm.made, kWorkerHeap);
    EXPECT_LT(warm.faults, 4) << "cold: " << cold.faults;
}

TEST(HeapWarmUpTest, OnAnotherThreadItLeavesTheMainHeapAlone)
{
    const std::size_t arena_before = mallinfo2().arena;
    std::size_t made = 1;
    std::thread other([&made] { made = warm_heap_top(kWarmUp); });
    other.join();
    EXPECT_EQ(made, 0u);
    EXPECT_LT(mallinfo2().arena, arena_before + kWarmUp / 2);
    std::thread another([&made] { made = warm_next_thread(kWorkerHeap); });
    another.join();
    EXPECT_EQ(made, 0u);
}

}  // namespace
