// The maximum-area pass: a count, then that many pairs of sides; the answer
// is the largest product of a pair, and never below 0.
#pragma once

#include <cstdint>
#include <optional>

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

struct PassResult {
  std::int64_t smax = 0;
  std::optional<PassFailure> failure;
};

// `largest_area` takes the pairs that the reader has decoded ahead in one
// step; every implementation gives the same answer.
PassResult max_area(TokenReader& in, LargestArea largest_area);

}  // namespace maxarea
