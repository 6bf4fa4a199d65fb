#include "cpu_mask.hpp"

#include <cerrno>
#include <climits>
#include <new>
#include <utility>

namespace maxarea {
namespace {

// Where a kernel still refuses a mask of this many CPUs, the error is not
// the mask's size.
constexpr std::size_t kMostCpus = std::size_t{1} << 20;

}  // namespace

// CPU_ALLOC(0) would ask malloc for 0 bytes, which may give a null pointer:
// even an empty mask has one word.
CpuMask::CpuMask(std::size_t cpus)
    : bytes_(CPU_ALLOC_SIZE(cpus == 0 ? 1 : cpus)),
      room_(bytes_ * CHAR_BIT),
      set_(CPU_ALLOC(room_)) {
  if (!set_) throw std::bad_alloc();
  CPU_ZERO_S(bytes_, set_.get());
}

CpuMask::CpuMask(CpuMask&& other) noexcept
    : bytes_(std::exchange(other.bytes_, 0)),
      room_(std::exchange(other.room_, 0)),
      set_(std::move(other.set_)) {}

CpuMask& CpuMask::operator=(CpuMask&& other) noexcept {
  bytes_ = std::exchange(other.bytes_, 0);
  room_ = std::exchange(other.room_, 0);
  set_ = std::move(other.set_);
  return *this;
}

std::optional<CpuMask> CpuMask::of_this_thread(GetAffinity get) {
  for (std::size_t cpus = CPU_SETSIZE; cpus <= kMostCpus; cpus *= 2) {
    CpuMask mask(cpus);
    if (get(0, mask.bytes_, mask.set_.get()) == 0) return mask;
    if (errno != EINVAL) return std::nullopt;
  }
  return std::nullopt;
}

void CpuMask::add(std::size_t cpu) {
  if (cpu < room_) CPU_SET_S(cpu, bytes_, set_.get());
}

bool CpuMask::has(std::size_t cpu) const {
  return cpu < room_ && CPU_ISSET_S(cpu, bytes_, set_.get());
}

std::size_t CpuMask::count() const {
  return room_ == 0 ? 0 : static_cast<std::size_t>(CPU_COUNT_S(bytes_, set_.get()));
}

std::vector<std::size_t> CpuMask::cpus() const {
  std::vector<std::size_t> list;
  for (std::size_t cpu = 0; cpu < room_; ++cpu) {
    if (has(cpu)) list.push_back(cpu);
  }
  return list;
}

}  // namespace maxarea
