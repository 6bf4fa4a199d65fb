#include "max_area.hpp"

#include <algorithm>
#include <span>

namespace maxarea {

// Areas are exact 64-bit products of 32-bit sides. The tokens are counted
// in 64 bits, so that a count of 2147483647 ends, and the pass ends early
// when the input does, right after a complete pair.
PassResult max_area(TokenReader& in, LargestArea largest_area) {
  using Reading = PassFailure::Reading;
  std::int32_t n = 0;
  if (in.next(n) != ReadStatus::ok) return {0, PassFailure{Reading::count, 0, 0, in.failure()}};

  Pairs p;
  const std::uint64_t sides = n <= 0 ? 0 : 2 * static_cast<std::uint64_t>(n);
  const ReadStatus status = read_pairs<false>(in, p, sides, largest_area, [](std::uint64_t) {});
  const bool paired = p.tokens % 2 == 0;
  if (status == ReadStatus::ok || (status == ReadStatus::end_of_input && paired && p.tokens > 0)) {
    return {p.smax, std::nullopt};
  }
  const auto i = static_cast<std::int64_t>(p.tokens / 2 + 1);
  return {0, PassFailure{paired ? Reading::first_side : Reading::second_side, i, n, in.failure()}};
}

}  // namespace maxarea
