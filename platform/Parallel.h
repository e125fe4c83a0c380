// Spreads independent jobs over the CPUs the process may use.
#pragma once

#include "platform/Cores.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

// How many ParallelFor pools are running, in every thread of the process.
inline std::atomic<unsigned> poolsRunning{0};

// Runs job(i) for every i in [0, count), several at a time; returns when all are done. Jobs must
// not depend on one another, so the result never depends on which thread ran which job. Threads
// pull the next job as they finish one: many small jobs keep every core busy to the end, where a
// few big ones leave cores idle while the last of them runs.
template <typename Job> void ParallelFor(std::size_t count, const Job& job) {
    std::atomic<std::size_t> next{0};
    // Never inlined: the calling thread then works in a frame of its own, as the helpers do.
    // Inlined, it kept its working values beside the caller's locals, which the jobs read by
    // reference, and each of its writes took their cache line from the other threads: on two
    // cores to-equirect's rows took twice the CPU time, on the caller's thread and the helper's.
    auto work = [&]() __attribute__((noinline)) {
        for (std::size_t i = next++; i < count; i = next++) {
            job(i);
        }
    };
    const std::size_t cores = UsableCores();
    const std::size_t helpers = std::min(cores, count) - (count == 0 ? 0 : 1);
    const int home = sched_getcpu();
    // Helpers are kept to CPUs of their own (KeepToPoolCpu) only while their pool runs alone:
    // pools running at once (a batch's files, each with its own) count from the same CPUs, and
    // pinned they would share them while others idle; the system spreads a second pool's.
    struct Running {
        const bool alone = poolsRunning.fetch_add(1) == 0;
        ~Running() { poolsRunning.fetch_sub(1); }
    } running; // ends after the helpers are joined
    const bool pin = running.alone;
    std::vector<std::jthread> threads;
    for (std::size_t t = 1; t <= helpers; ++t) {
        try {
            threads.emplace_back([&work, home, t, pin] {
                if (pin) {
                    KeepToPoolCpu(home, t);
                }
                work();
            });
        } catch (const std::system_error&) {
            break; // fewer threads is only slower; this thread works as well
        }
    }
    work();
}

} // namespace platform
