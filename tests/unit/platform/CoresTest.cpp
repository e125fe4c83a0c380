#include "platform/Cores.h"
#include "platform/Parallel.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

TEST(Cores, QuotaOfACpuMaxLine) {
    const struct {
        const char* text;
        std::optional<unsigned> cores;
    } rows[] = {
        {"max 100000\n", std::nullopt},
        {"150000 100000\n", 2u},
        {"50000 100000\n", 1u},
        {"200000 100000\n", 2u},
        {"100000 100000", 1u},
        {"1000 100000\n", 1u},
        // Version 1's two files, their texts joined by a space: -1 is no quota.
        {"-1\n 100000\n", std::nullopt},
        {"250000\n 100000\n", 3u},
        {"", std::nullopt},
        {"max", std::nullopt},
        {"150000\n", std::nullopt},
        {"150000 0\n", std::nullopt},
        {"150000 100000 7\n", std::nullopt},
        {"15x0000 100000\n", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(platform::QuotaCores(row.text), row.cores) << '"' << row.text << '"';
    }
}

// The first `count` CPUs of the calling thread's mask.
std::vector<int> FirstCpus(std::size_t count) {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < count; ++cpu) {
            if (CPU_ISSET(cpu, &set)) {
                cpus.push_back(cpu);
            }
        }
    }
    return cpus;
}

// A process held to one or two CPUs (taskset) works out that many: in a child of its own, which
// restricts its mask before anything asks, as a process started under taskset does.
TEST(Cores, UsableCoresAreThoseOfTheAffinityMask) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (FirstCpus(2).size() < 2) {
        GTEST_SKIP() << "the process may run on one CPU only";
    }
    for (const std::size_t count : {1u, 2u}) {
        const std::vector<int> cpus = FirstCpus(count);
        EXPECT_EXIT(
            {
                cpu_set_t set;
                CPU_ZERO(&set);
                for (const int cpu : cpus) {
                    CPU_SET(cpu, &set);
                }
                if (sched_setaffinity(0, sizeof set, &set) != 0) {
                    std::_Exit(100);
                }
                std::_Exit(static_cast<int>(platform::UsableCores()));
            },
            // A quota of the control group may leave fewer: the parent's own count tells.
            [count](int status) {
                const auto expected =
                    static_cast<int>(std::min<unsigned>(count, platform::UsableCores()));
                return WIFEXITED(status) && WEXITSTATUS(status) == expected;
            },
            "")
            << count << " CPUs";
    }
}

// How many CPUs the calling thread may run on.
int ThreadCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

// A pool running alone keeps each helper to a CPU of its own; a pool started while another runs
// leaves its helpers to the system, which spreads them beside the first pool's.
TEST(Cores, OnlyAPoolRunningAloneKeepsItsHelpersToCpus) {
    const int mask = ThreadCpus();
    if (platform::UsableCores() < 2 || static_cast<int>(platform::UsableCores()) != mask) {
        GTEST_SKIP() << "needs two CPUs or more and no quota below the mask";
    }
    std::mutex m;
    std::vector<int> first, second; // the CPUs each helper of either pool may run on
    const std::thread::id caller = std::this_thread::get_id();
    platform::ParallelFor(2, [&](std::size_t) {
        if (std::this_thread::get_id() != caller) {
            const std::lock_guard lock(m);
            first.push_back(ThreadCpus());
            return;
        }
        std::thread([&] {
            const std::thread::id own = std::this_thread::get_id();
            platform::ParallelFor(64, [&](std::size_t) {
                if (std::this_thread::get_id() != own) {
                    const std::lock_guard lock(m);
                    second.push_back(ThreadCpus());
                }
            });
        }).join();
    });
    for (const int cpus : first) {
        EXPECT_EQ(cpus, 1);
    }
    for (const int cpus : second) {
        EXPECT_EQ(cpus, mask);
    }
}

} // namespace
