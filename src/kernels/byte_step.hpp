// The decoders' byte step: the contract of bulk_decode.hpp byte by byte,
// for the stretches that a fast path cannot decide (a sign it does not take,
// a bad byte, a token that may be too long or out of range, the last bytes
// before the end). One copy, compiled for the baseline target, serves every
// decoder through the driver (decode_driver.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace maxarea {

struct ByteStep {
  const char* at;          // where it stopped, or the token it left for later
  std::size_t count;       // values written
  std::uint64_t newlines;  // line feeds in [from, at)
  bool stopped;            // false: `at` is a token at or past `limit`
};

// Takes tokens from `p` (between tokens, or at the start of one) until one
// cannot be taken, or `room` values are written, or the next token starts at
// or after `limit`.
ByteStep decode_bytes(const char* p, const char* end, const char* limit, std::int32_t* out,
                      std::size_t room) noexcept;

}  // namespace maxarea
