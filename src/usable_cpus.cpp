#include "usable_cpus.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <optional>
#include <system_error>
#include <vector>

#include "descriptors.hpp"
#include "retry.hpp"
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

// The kernel's files here are a few lines; a longer one is not what it
// should be, and is read as if it were missing.
constexpr std::size_t kMostFileBytes = std::size_t{64} << 10;

// The whole of a small file of the kernel's, or "" where it cannot be read
// to its end. A read may stop short of the end (procfs gives a page or a
// record at a time), so the file is read until read(2) gives 0.
std::string read_kernel_file(const std::string& path) {
  const OwnDescriptor file(open_own(path.c_str(), O_RDONLY));
  const int fd = file.get();
  if (fd < 0) return {};
  std::string text;
  std::size_t size = 0;
  bool whole = false;
  // Room for one byte past the limit, to tell a file of the limit's size
  // from a longer one.
  while (size <= kMostFileBytes) {
    if (size == text.size()) {
      text.resize(std::min(std::max<std::size_t>(2 * size, 4096), kMostFileBytes + 1));
    }
    const ssize_t got =
        retry_read(fd, [&] { return ::read(fd, text.data() + size, text.size() - size); });
    if (got <= 0) {
      whole = got == 0;
      break;
    }
    size += static_cast<std::size_t>(got);
  }
  if (!whole) return {};
  text.resize(size);
  return text;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space_byte(text.back())) text.remove_suffix(1);
  return text;
}

// The names in a cgroup's path ("/a//b/" gives a and b), or nothing where
// it is not an absolute path of plain names: /proc/self/cgroup shows a
// cgroup outside the root of the process's cgroup namespace with "..", and
// such a cgroup is not under the mount.
std::optional<std::vector<std::string_view>> cgroup_names(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::vector<std::string_view> names;
  while (!path.empty()) {
    const std::size_t slash = std::min(path.find('/'), path.size());
    const std::string_view name = path.substr(0, slash);
    path.remove_prefix(std::min(slash + 1, path.size()));  // at least one byte
    if (name == "." || name == "..") return std::nullopt;
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

// Lowers `cpus` to the quota of the cgroup at `path` under `mount` and of
// each cgroup above it, up to the mount's root; `quota_of` reads one
// directory's quota as "QUOTA PERIOD". A quota may be set at any level, and
// the smallest holds. The directories are taken from the mount's root down,
// a name at a time. A cgroup whose directory is missing is skipped: in a
// container, the mount's root is often the container's own cgroup, and the
// path from the host's root is not there.
template <typename QuotaOf>
unsigned lowered_by_cgroups(unsigned cpus, const std::string& mount, std::string_view path,
                            QuotaOf quota_of) {
  const auto names = cgroup_names(path);
  if (!names) return cpus;
  std::string dir = mount;
  cpus = usable_cpus(cpus, quota_of(dir));
  for (const std::string_view name : *names) {
    dir += '/';
    dir += name;
    // No file under a longer path can be opened.
    if (dir.size() >= PATH_MAX) break;
    cpus = usable_cpus(cpus, quota_of(dir));
  }
  return cpus;
}

// The affinity's CPU count; where it cannot be read, the CPUs online.
unsigned affinity_cpus(CpuMask::GetAffinity get) {
  if (const std::optional<CpuMask> mask = CpuMask::of_this_thread(get)) {
    return static_cast<unsigned>(std::min<std::size_t>(mask->count(), UINT_MAX));
  }
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(std::min<long>(online, UINT_MAX)) : 1;
}

}  // namespace

unsigned usable_cpus(const std::string& root, CpuMask::GetAffinity get) {
  unsigned cpus = affinity_cpus(get);
  const std::string self = read_kernel_file(root + "/proc/self/cgroup");
  const auto exists = [](const std::string& path) { return ::access(path.c_str(), F_OK) == 0; };
  // cgroup v2, mounted alone or beside cgroup v1 as the unified hierarchy.
  for (const char* mount : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
    const std::string dir = root + mount;
    if (!exists(dir + "/cgroup.controllers")) continue;
    cpus = lowered_by_cgroups(cpus, dir, cgroup_path(self, ""), [](const std::string& at) {
      return read_kernel_file(at + "/cpu.max");
    });
  }
  // cgroup v1's cpu controller, whose quota is -1 where none is set.
  for (const char* mount : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
    const std::string dir = root + mount;
    if (!exists(dir + "/cpu.cfs_period_us")) continue;
    cpus = lowered_by_cgroups(cpus, dir, cgroup_path(self, "cpu"), [](const std::string& at) {
      return std::string(trimmed(read_kernel_file(at + "/cpu.cfs_quota_us"))) + " " +
             read_kernel_file(at + "/cpu.cfs_period_us");
    });
    break;  // the two names are often one directory
  }
  return std::max(cpus, 1U);
}

}  // namespace maxarea
