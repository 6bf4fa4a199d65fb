/*
 * Finds the largest product over consecutive pairs, through a function chosen by CPU.
 */
#include "largest_area.hpp"

#include <cstddef>

#if MAXAREA_HAVE_AVX2
#include "avx2_target.hpp"
#endif

namespace maxarea {

std::int64_t largest_area_portable(std::span<const std::int32_t> sides) noexcept {
  std::int64_t largest = 0;
  // An unpaired last side is ignored; size() - 1 would wrap on an empty span.
  for (std::size_t k = 0; k + 1 < sides.size(); k += 2) {
    // Widened first: 65536 * 65536 overflows 32 bits.
    const std::int64_t area = std::int64_t{sides[k]} * sides[k + 1];
    if (area > largest) largest = area;
  }
  return largest;
}

LargestArea select_largest_area() noexcept {
#if MAXAREA_HAVE_AVX2
  if (cpu_runs_avx2_units()) return largest_area_avx2;
#endif
  return largest_area_portable;
}

}  // namespace maxarea
