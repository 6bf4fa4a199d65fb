// The portable step of the pass: the reference every other step is checked
// against.
#include <cstddef>

#include "kernels/kernels.hpp"

namespace maxarea::portable {

std::int64_t largest_area(std::span<const std::int32_t> sides) noexcept {
  std::int64_t largest = 0;
  for (std::size_t k = 0; k + 1 < sides.size(); k += 2) {
    const std::int64_t area = std::int64_t{sides[k]} * sides[k + 1];
    if (area > largest) largest = area;
  }
  return largest;
}

}  // namespace maxarea::portable
