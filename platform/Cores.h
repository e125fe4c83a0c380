// The CPUs this process may use, which its pools of threads are sized by.
#pragma once

#include <optional>
#include <string_view>

namespace platform {

// How many CPUs the process may run on: those its affinity mask allows (taskset, a cpuset), fewer
// where its control group's CPU quota grants less time than that (a container given two CPUs'
// time on a larger machine); at least 1. Worked out on the first call, by the calling thread's
// mask, and kept.
unsigned UsableCores();

// The CPUs' worth of time a control group's quota grants, rounded up to whole CPUs, from the
// text of its cpu.max: "QUOTA PERIOD" in microseconds, "max PERIOD" where no quota is set. A
// negative quota is none as well (cpu.cfs_quota_us's -1, given with its period after a space).
// nullopt for no quota or for text that is no such line.
std::optional<unsigned> QuotaCores(std::string_view cpuMax);

} // namespace platform
