// The CPUs this process may use, which its pools of threads are sized by.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace platform {

// How many CPUs the process may run on: those its affinity mask allows (taskset, a cpuset), fewer
// where its control group's CPU quota grants less time than that (a container given two CPUs'
// time on a larger machine); at least 1. Worked out on the first call, by the calling thread's
// mask, and kept.
unsigned UsableCores();

// Keeps the calling thread, helper `helper` (1, 2, ...) of a pool started from CPU `home`
// (sched_getcpu's), to a CPU of its own: the `helper`-th of the process's mask after `home`, so
// that the pool's threads run one a CPU from their first job on. Some schedulers put new threads
// beside the thread that started them and spread them out only tens of milliseconds later: two
// threads on two CPUs then shared one for most of a 60 ms job. Does nothing where a quota
// leaves the process fewer CPUs than its mask holds, which the system spreads the pool over.
void KeepToPoolCpu(int home, std::size_t helper);

// The CPUs' worth of time a control group's quota grants, rounded up to whole CPUs, from the
// text of its cpu.max: "QUOTA PERIOD" in microseconds, "max PERIOD" where no quota is set. A
// negative quota is none as well (cpu.cfs_quota_us's -1, given with its period after a space).
// nullopt for no quota or for text that is no such line.
std::optional<unsigned> QuotaCores(std::string_view cpuMax);

} // namespace platform
