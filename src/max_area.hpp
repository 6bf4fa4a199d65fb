// The maximum-area pass: a count, then that many pairs of sides; the answer
// is the largest product of a pair, and never below 0.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "kernels/largest_area.hpp"
#include "token_reader.hpp"

namespace maxarea {

// Which token the pass was reading when the input let it down.
struct PassFailure {
  enum class Reading : std::uint8_t { count, first_side, second_side };
  Reading reading = Reading::count;
  std::int64_t rectangle = 0;  // 1-based, for the sides
  std::int32_t count = 0;
  ReadFailure read;
};

// What a pass gives, the streaming pass or the file pass: the answer, or the
// failure that stopped it.
struct PassResult {
  std::int64_t smax = 0;
  std::optional<PassFailure> failure;
};

// The pass's rule, in the input's token indices (from 0): token 0 is the
// count n, and pair i (from 1) is tokens 2i - 1 and 2i.

// The tokens a pass with count `n` takes: the count, and 2n sides when n > 0.
constexpr std::uint64_t tokens_for_count(std::int32_t n) {
  return n <= 0 ? 1 : 2 * static_cast<std::uint64_t>(n) + 1;
}

// Whether token `t` is the second side of a pair.
constexpr bool is_second_side(std::uint64_t t) { return t != 0 && t % 2 == 0; }

// Whether an input that ends after `taken` tokens, fewer than the count
// asks for, is still a success: it ends right after a complete pair.
constexpr bool may_end_after(std::uint64_t taken) { return taken >= 3 && !is_second_side(taken); }

// The failure of the read of token `t`, in a pass with count `n`: the
// count itself for t = 0, else the first or second side of a rectangle.
PassFailure failure_at(std::uint64_t t, std::int32_t n, const ReadFailure& read);

// Where a run of sides read in pairs stands: the tokens taken, the last of
// them, and the largest area of the pairs (a, b) in it, never below 0; with
// `across`, also of the pairs that straddle them, (b, a') of one pair's
// second side and the next one's first.
struct Pairs {
  std::uint64_t tokens = 0;
  std::int32_t last = 0;
  std::int64_t smax = 0;
  std::int64_t across = 0;
};

// The pass's loop, shared by the streaming pass and the file pass's chunks
// so that both pair the tokens alike: reads pairs of sides (a, b) until `p`
// has taken `limit` tokens (its last pair a single side where that is odd)
// or a read does not return ok, whose status it returns. Each pair read one
// side at a time is followed, in one step, by the whole pairs that the
// reader has decoded already. A chunk does not know whether its tokens
// start a pair, so it counts both ways (kAcross), starting from a token it
// has read itself (p.tokens > 0). before_read(t) is called before each read
// of token t.
template <bool kAcross, class BeforeRead>
ReadStatus read_pairs(TokenReader& in, Pairs& p, std::uint64_t limit, LargestArea largest_area,
                      BeforeRead before_read) {
  std::uint64_t i = p.tokens;
  std::int32_t last = p.last;
  std::int64_t smax = p.smax;
  std::int64_t across = p.across;
  ReadStatus status = ReadStatus::ok;
  while (limit - i >= 2) {
    std::int32_t a = 0;
    std::int32_t b = 0;
    before_read(i);
    if (status = in.next(a); status != ReadStatus::ok) break;
    if constexpr (kAcross) across = std::max(across, std::int64_t{last} * a);
    last = a;
    ++i;
    before_read(i);
    if (status = in.next(b); status != ReadStatus::ok) break;
    last = b;
    ++i;
    const std::int64_t s = std::int64_t{a} * b;
    if (s > smax) smax = s;
    const std::span<const std::int32_t> sides = in.take_decoded_pairs((limit - i) / 2);
    if (!sides.empty()) {
      smax = std::max(smax, largest_area(sides));
      if constexpr (kAcross) {
        across = std::max({across, std::int64_t{b} * sides[0], largest_area(sides.subspan(1))});
      }
      last = sides.back();
      i += sides.size();
    }
  }
  if (status == ReadStatus::ok && i < limit) {
    std::int32_t a = 0;
    before_read(i);
    if (status = in.next(a); status == ReadStatus::ok) {
      if constexpr (kAcross) across = std::max(across, std::int64_t{last} * a);
      last = a;
      ++i;
    }
  }
  p = {i, last, smax, across};
  return status;
}

// `largest_area` takes the pairs that the reader has decoded ahead in one
// step; every implementation gives the same answer.
PassResult max_area(TokenReader& in, LargestArea largest_area);

}  // namespace maxarea
