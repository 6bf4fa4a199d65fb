// The loop that every bulk decoder shares: its fast path takes what it can,
// the byte step (byte_step.hpp) takes the token that runs into where the
// fast path stopped and what follows, for one window at most, and the fast
// path goes on after it. One copy, compiled for the baseline target, serves
// every decoder: each decoder's fast path, compiled for its own target, is
// called through a pointer, once a run of windows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/bulk_decode.hpp"

namespace maxarea {

// Where a fast run stopped: where the room runs out (fewer than
// kBulkValuesPerWindow values fit), before the last bytes (fewer than
// kWindow before `end`), or at a window that the fast path cannot take.
struct FastRun {
  const char* window;      // the first byte not taken; a token that runs into it is left
  std::int32_t* out;       // past the last value written
  std::uint64_t newlines;  // line feeds before `window`
};

// The bytes a decoder reads before `begin` and from `end` on, which the
// caller's padding keeps readable.
struct Reach {
  std::size_t before;
  std::size_t after;
};

constexpr bool within_padding(Reach reach) {
  return reach.before <= kBulkPaddingBefore && reach.after <= kBulkPaddingAfter;
}

// A decoder's fast path, and what the driver needs to know of it.
struct FastPath {
  // Takes what it can from `at`, which lies between tokens, writing values
  // from `out` on while kBulkValuesPerWindow of them fit before `out_end`.
  // `state` is the decoder's own, the same object for every run of a call.
  FastRun (*run)(void* state, const char* at, const char* end, std::int32_t* out,
                 const std::int32_t* out_end) noexcept;
  // False when a token at `begin` is left to the byte step: a path that
  // finds where a token starts by reading back from its last digit would
  // take digits before `begin` for the token's own, and one that reads the
  // byte before a token for its sign would read padding.
  bool takes_token_at_begin;
  Reach reach;
};

// A decoder (bulk_decode.hpp) made of `path` and the byte step.
BulkDecodeResult decode_bulk(const FastPath& path, void* state, const char* begin, const char* end,
                             std::int32_t* out, std::size_t capacity) noexcept;

// How many windows from `window` a fast path can take with no check of the
// room or of the input between them, at most `most`: 0 when fewer than
// kBulkValuesPerWindow values fit before `out_end` or fewer than kWindow
// bytes are left before `end`.
constexpr std::size_t windows_that_fit(const char* window, const char* end, const std::int32_t* out,
                                       const std::int32_t* out_end, std::size_t most) {
  const auto room = static_cast<std::size_t>(out_end - out) / kBulkValuesPerWindow;
  const auto left = static_cast<std::size_t>(end - window) / kWindow;
  const std::size_t fit = room < left ? room : left;
  return fit < most ? fit : most;
}

}  // namespace maxarea
