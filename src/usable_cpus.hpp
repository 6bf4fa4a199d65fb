// How many CPUs this process may keep busy at once: its affinity, lowered to
// the CPU quotas of its cgroups. The file pass starts a worker for each, and
// the streaming reader reads ahead on a second thread only where there is
// a second CPU to run it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cpu_mask.hpp"

namespace maxarea {

// How many CPUs the process may use: the affinity count, lowered to the
// cgroup quota in `cpu_max` ("QUOTA PERIOD", as cgroup v2's cpu.max holds
// it, with "max" or -1 for none), rounded up. Text that does not parse
// leaves the affinity count.
unsigned usable_cpus(unsigned affinity, std::string_view cpu_max);

// The path of this process's cgroup in one hierarchy, from the text of
// /proc/self/cgroup: cgroup v2's for an empty `controller`, else that of the
// cgroup v1 hierarchy that holds `controller`. Empty where there is none.
std::string cgroup_path(std::string_view proc_self_cgroup, std::string_view controller);

// The same for this process: its affinity as `get` reads it (the CPUs
// online where it cannot be read), lowered to the smallest quota of its
// cgroup and of every cgroup above it, in cgroup v2 and in cgroup v1's cpu
// controller, as far as they are mounted where systemd mounts them. The
// files are read under `root`: "" for the system's own, a tree of a test's.
unsigned usable_cpus(const std::string& root = "", CpuMask::GetAffinity get = ::sched_getaffinity);

// How many CPUs the process may use, found once, when first asked: both
// passes may ask, and the answer reads several files of the kernel's.
class CpuCount {
 public:
  unsigned get() {
    if (!cpus_) cpus_ = usable_cpus();
    return *cpus_;
  }

 private:
  std::optional<unsigned> cpus_;
};

}  // namespace maxarea
