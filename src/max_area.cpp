#include "max_area.hpp"

#include <algorithm>
#include <span>

namespace maxarea {

// Areas are exact 64-bit products of 32-bit sides. The counter is 64-bit so
// that a count of 2147483647 ends, and the pass ends early when the input
// does, right after a complete pair. After each pair read one side at a
// time, the pairs that the reader has decoded already go in one step.
PassResult max_area(TokenReader& in, LargestArea largest_area) {
  using Reading = PassFailure::Reading;
  auto failed = [&in](Reading reading, std::int64_t i, std::int32_t n) {
    return PassResult{0, PassFailure{reading, i, n, in.failure()}};
  };

  std::int32_t n = 0;
  if (in.next(n) != ReadStatus::ok) return failed(Reading::count, 0, 0);

  std::int64_t smax = 0;
  for (std::int64_t i = 1; i <= n; ++i) {
    std::int32_t a = 0;
    std::int32_t b = 0;
    if (const ReadStatus status = in.next(a); status != ReadStatus::ok) {
      if (status == ReadStatus::end_of_input && i > 1) break;
      return failed(Reading::first_side, i, n);
    }
    if (in.next(b) != ReadStatus::ok) return failed(Reading::second_side, i, n);
    const std::int64_t s = std::int64_t{a} * b;
    if (s > smax) smax = s;
    // Then every whole pair that the reader has decoded already, at once.
    const std::span<const std::int32_t> sides =
        in.take_decoded_pairs(static_cast<std::uint64_t>(n - i));
    if (!sides.empty()) {
      smax = std::max(smax, largest_area(sides));
      i += static_cast<std::int64_t>(sides.size() / 2);
    }
  }
  return PassResult{smax, std::nullopt};
}

}  // namespace maxarea
