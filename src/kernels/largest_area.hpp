// The largest area of a run of pairs of sides that are already decoded: the
// inner step of the pass, taken many pairs at a time. Each kernel set has
// one (kernels.hpp); the portable loop is the reference.
#pragma once

#include <cstdint>
#include <span>

namespace maxarea {

// `sides` holds a1, b1, a2, b2, ...; the result is the largest exact product
// a * b of its pairs, or 0 when that is lower or there is no pair. An odd
// last value is not a pair and is ignored.
using LargestArea = std::int64_t (*)(std::span<const std::int32_t> sides);

}  // namespace maxarea
