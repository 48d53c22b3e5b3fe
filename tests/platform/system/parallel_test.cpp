// Work shared between the cores: every item runs once, and work shared out
// inside work already shared out never puts more threads to work than there
// are cores.
#include "platform/system/Parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

TEST(RunParallel, WorkInsideWorkTakesOnlyTheIdleCores) {
    constexpr int Outer = 16, Inner = 40;
    std::vector<std::atomic<int>> runs(Outer * Inner);
    std::atomic<int> atWork{0}, most{0};
    RunParallel(Outer, 0, [&](int i) {
        RunParallel(Inner, 0, [&](int k) {
            const int now = ++atWork;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            ++runs[std::size_t(i * Inner + k)];
            --atWork;
        });
    });
    EXPECT_TRUE(std::all_of(runs.begin(), runs.end(), [](const auto& n) { return n == 1; }));
    EXPECT_LE(most.load(), ParallelThreads());
    // The threads it took are given back: a later call may use every core.
    EXPECT_EQ(parallel_detail::AddedThreads.load(), 0);
}
