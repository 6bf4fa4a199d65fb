// The NEON step of the pass: four pairs to a pair of registers, a
// de-interleaving load putting the first sides in one and the second sides
// in the other, and vmull_s32 giving the exact 64-bit areas, two to a
// register; NEON has no 64-bit maximum, so a compare and a select keep the
// running one.
#include <arm_neon.h>

#include <algorithm>
#include <cstddef>

#include "kernels/kernels.hpp"

namespace maxarea::neon {
namespace {

[[gnu::always_inline]] inline int64x2_t max64(int64x2_t x, int64x2_t y) {
  return vbslq_s64(vcgtq_s64(y, x), y, x);
}

}  // namespace

std::int64_t largest_area(std::span<const std::int32_t> sides) noexcept {
  const std::int32_t* p = sides.data();
  std::size_t left = sides.size() & ~std::size_t{1};
  // Two running maxima, so that one compare-and-select need not wait on the
  // one before. They start at 0, the answer when every area is lower.
  int64x2_t best = vdupq_n_s64(0);
  int64x2_t other = vdupq_n_s64(0);
  for (; left >= 8; left -= 8, p += 8) {
    const int32x4x2_t pairs = vld2q_s32(p);  // a0 a1 a2 a3, b0 b1 b2 b3
    best = max64(best, vmull_s32(vget_low_s32(pairs.val[0]), vget_low_s32(pairs.val[1])));
    other = max64(other, vmull_high_s32(pairs.val[0], pairs.val[1]));
  }
  best = max64(best, other);
  std::int64_t largest = std::max(vgetq_lane_s64(best, 0), vgetq_lane_s64(best, 1));
  // The last pairs, fewer than four.
  for (; left != 0; left -= 2, p += 2) largest = std::max(largest, std::int64_t{p[0]} * p[1]);
  return largest;
}

}  // namespace maxarea::neon
