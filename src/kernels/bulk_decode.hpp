// Bulk decoders: optional fast paths that turn a run of plain decimal tokens
// into values in one call. Each kernel set has one (kernels.hpp); the exact
// token reader stays the reference and takes over wherever a decoder stops.
#pragma once

#include <cstddef>
#include <cstdint>

namespace maxarea {

// Bytes that a decoder may read before `begin` and after `end`; the caller's
// buffer must keep them readable (their contents do not matter).
inline constexpr std::size_t kBulkPaddingBefore = 16;
inline constexpr std::size_t kBulkPaddingAfter = 64;

// The bytes a decoder classifies at once, and the longest stretch that its
// byte step takes before its fast path goes on (decode_driver.hpp).
inline constexpr std::size_t kWindow = 64;

// The most values one window can produce; a decoder stops early rather
// than write past `capacity`.
inline constexpr std::size_t kBulkValuesPerWindow = 32;

// The largest value a decoder takes; a negative token's magnitude may be
// one more.
inline constexpr std::uint64_t kBulkMaxValue = 2147483647;

struct BulkDecodeResult {
  const char* stop;        // first byte not consumed
  std::size_t count;       // values written
  std::uint64_t newlines;  // line feeds in [begin, stop)
};

// Contract of every decoder. `begin` lies between tokens (never inside one).
// From there it skips whitespace and takes tokens of the form [+-]?[0-9]{1,16}
// whose value is in -2147483648..2147483647 and which are followed, before
// `end`, by a whitespace byte. It stops at the start of the first token it
// cannot take (any other byte, a token that may go on past `end`, too long
// or out of range), at `end`, or when `capacity` has less than
// kBulkValuesPerWindow room. It never reports an error: what it leaves is for
// the exact reader.
using BulkDecoder = BulkDecodeResult (*)(const char* begin, const char* end, std::int32_t* out,
                                         std::size_t capacity);

}  // namespace maxarea
