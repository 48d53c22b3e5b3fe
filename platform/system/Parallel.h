#pragma once
// Work shared between the processor's cores: RunParallel calls Work(i) for
// every i of 0..Count-1, each exactly once, on up to Threads threads (the
// calling thread is one of them) and returns when all are done. Work must
// not depend on the order the calls run in. The first exception a call
// raises passes on to the caller once every thread has stopped; calls not
// yet started are then skipped. The threads it adds come out of the cores
// the process has left: work shared out inside work already shared out
// (a picture reduced by one of two threads making transitions) takes only
// the idle cores, and none when they are all busy.
#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// The threads worth using for Requested (0: one per processor core).
inline int ParallelThreads(int Requested = 0) {
    if (Requested > 0) return Requested;
    return std::max(1, int(std::thread::hardware_concurrency()));
}

// The threads to start for Work units: Requested when above 0; otherwise
// as many cores as can each have at least PerThread units (starting a thread
// costs more than a little work).
inline int ThreadsFor(long long Work, int Requested, long long PerThread) {
    if (Requested > 0) return Requested;
    const long long useful = PerThread > 0 ? Work / PerThread : Work;
    return int(std::max(1LL, std::min<long long>(ParallelThreads(Requested), useful)));
}

namespace parallel_detail {
// The threads RunParallel has added and not yet stopped, process-wide.
inline std::atomic<int> AddedThreads{0};

// Up to Wanted threads more, as many as the cores beyond the ones at work
// allow; give them back with ReleaseThreads.
inline int ReserveThreads(int Wanted) {
    const int spare = ParallelThreads() - 1;
    int added = AddedThreads.load();
    for (;;) {
        const int take = std::max(0, std::min(Wanted, spare - added));
        if (take == 0 || AddedThreads.compare_exchange_weak(added, added + take)) return take;
    }
}
inline void ReleaseThreads(int Count) {
    AddedThreads -= Count;
}
} // namespace parallel_detail

template <class TWork> void RunParallel(int Count, int Threads, TWork&& Work) {
    const int added =
        parallel_detail::ReserveThreads(std::min(ParallelThreads(Threads), Count) - 1);
    struct TRelease {
        int Count;
        ~TRelease() { parallel_detail::ReleaseThreads(Count); }
    } release{added};
    Threads = 1 + added;
    if (Threads <= 1) {
        for (int i = 0; i < Count; ++i)
            Work(i);
        return;
    }
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex errorLock;
    const auto run = [&] {
        for (int i; !failed && (i = next++) < Count;) {
            try {
                Work(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(errorLock);
                if (!error) error = std::current_exception();
                failed = true;
            }
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(std::size_t(Threads - 1));
    for (int t = 1; t < Threads; ++t)
        helpers.emplace_back(run);
    run();
    for (std::thread& h : helpers)
        h.join();
    if (error) std::rethrow_exception(error);
}
