#include "usable_cpus.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <system_error>

#include "token_bytes.hpp"

namespace maxarea {

unsigned usable_cpus(unsigned affinity, std::string_view cpu_max) {
  const unsigned cpus = std::max(affinity, 1U);
  const std::size_t space = cpu_max.find(' ');
  if (space == std::string_view::npos) return cpus;
  const std::string_view quota_text = cpu_max.substr(0, space);
  std::string_view period_text = cpu_max.substr(space + 1);
  while (!period_text.empty() && is_space_byte(period_text.back())) period_text.remove_suffix(1);
  std::uint64_t quota = 0;
  std::uint64_t period = 0;
  const auto parse = [](std::string_view text, std::uint64_t& value) {
    const char* last = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), last, value);
    return error == std::errc{} && ptr == last;
  };
  if (quota_text == "-1") return cpus;  // cgroup v1's "no quota"
  if (!parse(quota_text, quota) || !parse(period_text, period) || period == 0) return cpus;
  // Rounded up without adding to the quota, which may be as large as its type.
  const std::uint64_t quota_cpus =
      std::max<std::uint64_t>(1, quota / period + static_cast<std::uint64_t>(quota % period != 0));
  return static_cast<unsigned>(std::min<std::uint64_t>(cpus, quota_cpus));
}

std::string cgroup_path(std::string_view proc_self_cgroup, std::string_view controller) {
  // Lines of "ID:CONTROLLERS:PATH"; cgroup v2's has the ID 0 and no controllers.
  while (!proc_self_cgroup.empty()) {
    const std::size_t line_end = std::min(proc_self_cgroup.find('\n'), proc_self_cgroup.size());
    const std::string_view line = proc_self_cgroup.substr(0, line_end);
    proc_self_cgroup.remove_prefix(std::min(line_end + 1, proc_self_cgroup.size()));
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view id = line.substr(0, first);
    std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);
    if (controller.empty()) {
      if (id == "0" && controllers.empty()) return std::string(path);
      continue;
    }
    while (!controllers.empty()) {
      const std::size_t comma = std::min(controllers.find(','), controllers.size());
      if (controllers.substr(0, comma) == controller) return std::string(path);
      controllers.remove_prefix(std::min(comma + 1, controllers.size()));
    }
  }
  return {};
}

namespace {

// The start of a small file of the kernel's, or "" where it cannot be read.
std::string read_small_file(const std::string& path) {
  std::array<char, 256> text{};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const ssize_t got = ::read(fd, text.data(), text.size());
  ::close(fd);
  return {text.data(), got > 0 ? static_cast<std::size_t>(got) : 0};
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space_byte(text.back())) text.remove_suffix(1);
  return text;
}

// Lowers `cpus` to the quota of the cgroup at `path` under `mount` and of
// each cgroup above it; `quota_of` reads one directory's quota as
// "QUOTA PERIOD". A quota may be set at any level, and the smallest holds.
template <typename QuotaOf>
unsigned lowered_by_cgroups(unsigned cpus, const std::string& mount, std::string path,
                            QuotaOf quota_of) {
  if (path.empty() || path.front() != '/') return cpus;
  for (;;) {
    const std::string dir = path == "/" ? mount : mount + path;
    cpus = usable_cpus(cpus, quota_of(dir));
    if (path == "/") return cpus;
    const std::size_t slash = path.rfind('/');
    path.resize(slash == 0 ? 1 : slash);
  }
}

}  // namespace

unsigned usable_cpus() {
  unsigned cpus = 1;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cpus = static_cast<unsigned>(CPU_COUNT(&set));
  const std::string self = read_small_file("/proc/self/cgroup");
  // cgroup v2, mounted alone or beside cgroup v1 as the unified hierarchy.
  for (const char* mount : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
    if (::access((std::string(mount) + "/cgroup.controllers").c_str(), F_OK) != 0) continue;
    cpus = lowered_by_cgroups(cpus, mount, cgroup_path(self, ""), [](const std::string& dir) {
      return read_small_file(dir + "/cpu.max");
    });
  }
  // cgroup v1's cpu controller, whose quota is -1 where none is set.
  for (const char* mount : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
    if (::access((std::string(mount) + "/cpu.cfs_period_us").c_str(), F_OK) != 0) continue;
    cpus = lowered_by_cgroups(cpus, mount, cgroup_path(self, "cpu"), [](const std::string& dir) {
      return std::string(trimmed(read_small_file(dir + "/cpu.cfs_quota_us"))) + " " +
             read_small_file(dir + "/cpu.cfs_period_us");
    });
    break;  // the two names are often one directory
  }
  return std::max(cpus, 1U);
}

}  // namespace maxarea
