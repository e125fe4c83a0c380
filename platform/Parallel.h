// Spreads independent jobs over the CPUs the process may use (UsableCores).
#pragma once

#include "platform/Cores.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

// Runs job(i) for every i in [0, count), several at a time; returns when all are done. Jobs must
// not depend on one another, so the result never depends on which thread ran which job.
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
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < helpers; ++t) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer threads is only slower; this thread works as well
        }
    }
    work();
}

} // namespace platform
