// The portable step of the pass: the reference every other step is checked
// against. Two running maxima, over the even and the odd pairs, so that
// each compare waits on the one two pairs back rather than the last.
#include <algorithm>
#include <cstddef>

#include "kernels/kernels.hpp"

namespace maxarea::portable {

std::int64_t largest_area(std::span<const std::int32_t> sides) noexcept {
  std::int64_t even = 0;
  std::int64_t odd = 0;
  std::size_t k = 0;
  for (; k + 3 < sides.size(); k += 4) {
    even = std::max(even, std::int64_t{sides[k]} * sides[k + 1]);
    odd = std::max(odd, std::int64_t{sides[k + 2]} * sides[k + 3]);
  }
  if (k + 1 < sides.size()) even = std::max(even, std::int64_t{sides[k]} * sides[k + 1]);
  return std::max(even, odd);
}

}  // namespace maxarea::portable
