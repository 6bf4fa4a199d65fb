// A set of CPUs sized for the kernel's possible CPUs, however many there are:
// a cpu_set_t holds 1024, and sched_getaffinity(2) fails with EINVAL where
// the kernel may have more, so the mask grows until the kernel takes it.
#pragma once

#include <sched.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace maxarea {

class CpuMask {
 public:
  // sched_getaffinity(2)'s shape; tests stand in for the kernel with it.
  using GetAffinity = int (*)(pid_t, std::size_t, cpu_set_t*);

  // An empty set with room for CPUs 0 to `cpus` - 1 at least: the room is
  // rounded up to whole words of the mask, as the kernel reads and writes it.
  explicit CpuMask(std::size_t cpus);

  // A moved-from mask is an empty one with no room.
  CpuMask(CpuMask&& other) noexcept;
  CpuMask& operator=(CpuMask&& other) noexcept;
  ~CpuMask() = default;

  // The calling thread's affinity, or nothing where it cannot be read.
  static std::optional<CpuMask> of_this_thread(GetAffinity get = ::sched_getaffinity);

  void add(std::size_t cpu);  // a CPU beyond the room is left out
  [[nodiscard]] bool has(std::size_t cpu) const;
  [[nodiscard]] std::size_t count() const;
  [[nodiscard]] std::vector<std::size_t> cpus() const;  // ascending

  // For the calls that take a mask and its size in bytes.
  [[nodiscard]] const cpu_set_t* set() const { return set_.get(); }
  [[nodiscard]] std::size_t bytes() const { return bytes_; }

 private:
  struct Free {
    void operator()(cpu_set_t* set) const { CPU_FREE(set); }
  };
  std::size_t bytes_;
  std::size_t room_;  // CPUs it can hold: every bit of its bytes
  std::unique_ptr<cpu_set_t, Free> set_;
};

}  // namespace maxarea
