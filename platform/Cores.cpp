#include "platform/Cores.h"

#include "platform/InputFile.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace platform {

namespace {

namespace fs = std::filesystem;

// The CPUs in the calling thread's affinity mask, by number; empty when the system does not tell.
std::vector<int> AffinityCpus() {
    // The mask is asked for in sets of growing size until one holds the kernel's (EINVAL).
    for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) {
            return {};
        }
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        const int rc = sched_getaffinity(0, size, set);
        const int error = errno;
        std::vector<int> allowed;
        for (int cpu = 0; rc == 0 && cpu < cpus; ++cpu) {
            if (CPU_ISSET_S(static_cast<std::size_t>(cpu), size, set)) {
                allowed.push_back(cpu);
            }
        }
        CPU_FREE(set);
        if (rc == 0 || error != EINVAL) {
            return allowed;
        }
    }
    return {};
}

// A small file of /proc or /sys, whole (they tell no size); empty when it cannot be read.
std::string SmallFile(const fs::path& file) {
    InputFile in(file);
    std::string text;
    if (in.OpenError() != 0) {
        return text;
    }
    std::uint8_t chunk[4096];
    for (std::size_t got = 0; in.ReadChunk(chunk, got) == 0 && got > 0;) {
        text.append(reinterpret_cast<const char*>(chunk), got);
    }
    return text;
}

bool HasCpuController(std::string_view controllers) {
    for (std::size_t at = 0; at <= controllers.size();) {
        const std::size_t end = std::min(controllers.find(',', at), controllers.size());
        if (controllers.substr(at, end - at) == "cpu") {
            return true;
        }
        at = end + 1;
    }
    return false;
}

// The least CPU quota of the process's control group and of those above it, which bind it as
// well: version 2's cpu.max, version 1's cpu.cfs_quota_us over cpu.cfs_period_us. nullopt where
// none is set or none can be read.
std::optional<unsigned> CgroupQuotaCores() {
    std::optional<unsigned> least;
    const std::string groups = SmallFile("/proc/self/cgroup");
    for (std::size_t at = 0; at < groups.size();) {
        const std::size_t end = std::min(groups.find('\n', at), groups.size());
        const std::string_view line(groups.data() + at, end - at);
        at = end + 1;
        // "ID:CONTROLLERS:PATH": version 2's line names no controllers; version 1's hierarchy
        // holding "cpu" is mounted under the names of its controllers ("cpu,cpuacct").
        const std::size_t first = line.find(':');
        const std::size_t second = first == line.npos ? line.npos : line.find(':', first + 1);
        if (second == line.npos) {
            continue;
        }
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const bool unified = controllers.empty();
        if (!unified && !HasCpuController(controllers)) {
            continue;
        }
        const fs::path mount = fs::path("/sys/fs/cgroup") / (unified ? "" : controllers);
        // The group, then each above it up to the mount's root: where the path names a group
        // outside the mount (a container without a control group namespace of its own), the
        // root's files are the container's.
        for (fs::path group = fs::path(line.substr(second + 1)).relative_path();;
             group = group.parent_path()) {
            const fs::path dir = mount / group;
            const std::string text = unified ? SmallFile(dir / "cpu.max")
                                             : SmallFile(dir / "cpu.cfs_quota_us") + " " +
                                                   SmallFile(dir / "cpu.cfs_period_us");
            if (const auto cores = QuotaCores(text); cores && (!least || *cores < *least)) {
                least = cores;
            }
            if (group.empty()) {
                break;
            }
        }
    }
    return least;
}

} // namespace

std::optional<unsigned> QuotaCores(std::string_view cpuMax) {
    const auto token = [&cpuMax] {
        const std::size_t from = std::min(cpuMax.find_first_not_of(" \t\n"), cpuMax.size());
        const std::size_t to = std::min(cpuMax.find_first_of(" \t\n", from), cpuMax.size());
        const std::string_view word = cpuMax.substr(from, to - from);
        cpuMax.remove_prefix(to);
        return word;
    };
    const std::string_view quotaText = token(), periodText = token();
    if (quotaText == "max" || !token().empty()) {
        return std::nullopt;
    }
    const auto number = [](std::string_view text, std::int64_t& value) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        return !text.empty() && error == std::errc{} && end == text.data() + text.size();
    };
    std::int64_t quota = 0, period = 0;
    if (!number(quotaText, quota) || !number(periodText, period) || quota < 0 || period <= 0) {
        return std::nullopt;
    }
    const std::int64_t cores = quota / period + (quota % period != 0 ? 1 : 0);
    return static_cast<unsigned>(std::clamp<std::int64_t>(cores, 1, 1 << 20));
}

namespace {

struct Cpus {
    std::vector<int> allowed; // the affinity mask's CPUs
    unsigned usable = 1;      // UsableCores()
};

const Cpus& ProcessCpus() {
    static const Cpus cpus = [] {
        Cpus c;
        c.allowed = AffinityCpus();
        unsigned n = c.allowed.empty() ? std::thread::hardware_concurrency()
                                       : static_cast<unsigned>(c.allowed.size());
        if (const auto quota = CgroupQuotaCores()) {
            n = n == 0 ? *quota : std::min(n, *quota);
        }
        c.usable = std::max(1u, n);
        return c;
    }();
    return cpus;
}

} // namespace

unsigned UsableCores() {
    return ProcessCpus().usable;
}

void KeepToPoolCpu(int home, std::size_t helper) {
    const Cpus& cpus = ProcessCpus();
    if (cpus.allowed.size() != cpus.usable) {
        return; // a quota below the mask: the system spreads the pool over CPUs it finds idle
    }
    const auto at = std::find(cpus.allowed.begin(), cpus.allowed.end(), home);
    const std::size_t first =
        at == cpus.allowed.end() ? 0 : static_cast<std::size_t>(at - cpus.allowed.begin());
    const int cpu = cpus.allowed[(first + helper) % cpus.allowed.size()];
    cpu_set_t* set = CPU_ALLOC(cpu + 1);
    if (set == nullptr) {
        return;
    }
    const std::size_t size = CPU_ALLOC_SIZE(cpu + 1);
    CPU_ZERO_S(size, set);
    CPU_SET_S(static_cast<std::size_t>(cpu), size, set);
    sched_setaffinity(0, size, set); // a refusal leaves the thread where the system puts it
    CPU_FREE(set);
}

} // namespace platform
