#include "max_area.hpp"

#include <algorithm>
#include <span>

namespace maxarea {

PassFailure failure_at(std::uint64_t t, std::int32_t n, const ReadFailure& read) {
  using Reading = PassFailure::Reading;
  if (t == 0) return {Reading::count, 0, 0, read};
  const auto rectangle = static_cast<std::int64_t>((t + 1) / 2);
  return {is_second_side(t) ? Reading::second_side : Reading::first_side, rectangle, n, read};
}

// Areas are exact 64-bit products of 32-bit sides. The tokens are counted
// in 64 bits, so that a count of 2147483647 ends, and the pass ends early
// when the input does, right after a complete pair.
PassResult max_area(TokenReader& in, LargestArea largest_area) {
  std::int32_t n = 0;
  if (in.next(n) != ReadStatus::ok) return {0, failure_at(0, 0, in.failure())};

  Pairs p{1, n, 0, 0};
  const ReadStatus status =
      read_pairs<false>(in, p, tokens_for_count(n), largest_area, [](std::uint64_t) {});
  if (status == ReadStatus::ok || (status == ReadStatus::end_of_input && may_end_after(p.tokens))) {
    return {p.smax, std::nullopt};
  }
  return {0, failure_at(p.tokens, n, in.failure())};
}

}  // namespace maxarea
