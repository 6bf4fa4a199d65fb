#include "kernels/decode_driver.hpp"

#include "kernels/byte_step.hpp"
#include "token_bytes.hpp"

namespace maxarea {
namespace {

// Where a fast path stopped at `window`, which a token may run into: the
// start of that token, its sign included (every sign a fast path takes
// starts a token), or `window` itself; never before `from`.
const char* token_start(const char* from, const char* window) noexcept {
  const char* token = window;
  while (token > from && is_digit_byte(token[-1])) --token;
  if (token > from && (token[-1] == '-' || token[-1] == '+')) --token;
  return token;
}

}  // namespace

BulkDecodeResult decode_bulk(const FastPath& path, void* state, const char* begin, const char* end,
                             std::int32_t* out, std::size_t capacity) noexcept {
  std::size_t count = 0;
  std::uint64_t newlines = 0;
  const char* at = begin;
  // The stretch of the next byte step; none: the fast path's turn.
  const char* limit =
      !path.takes_token_at_begin && at < end && is_digit_byte(*at) ? at + 1 : nullptr;
  for (;;) {
    if (limit == nullptr) {
      const FastRun run = path.run(state, at, end, out + count, out + capacity);
      count = static_cast<std::size_t>(run.out - out);
      newlines += run.newlines;
      at = token_start(at, run.window);
      if (capacity - count < kBulkValuesPerWindow) return {at, count, newlines};
      // A window the fast path cannot take (a byte or a sign it does not
      // take, a token it cannot decide), or the last bytes: from the token
      // that runs into it, for one window at most.
      limit = static_cast<std::size_t>(end - run.window) >= kWindow ? run.window + kWindow : end;
    }
    const ByteStep step = decode_bytes(at, end, limit, out + count, capacity - count);
    count += step.count;
    newlines += step.newlines;
    at = step.at;
    if (step.stopped) return {at, count, newlines};
    limit = nullptr;
  }
}

}  // namespace maxarea
