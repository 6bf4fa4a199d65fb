/*
 * Decodes decimal tokens one at a time: each round skips whitespace, tests the stop conditions,
 * then checks a whole token before writing it, so a refused token leaves nothing in `out`.
 */
#include "kernels/byte_step.hpp"

#include "kernels/bulk_decode.hpp"
#include "token_bytes.hpp"

namespace maxarea {

ByteStep decode_bytes(const char* p, const char* end, const char* limit, std::int32_t* out,
                      std::size_t room) noexcept {
  constexpr std::size_t kMaxDigits = 16;
  std::size_t count = 0;
  std::uint64_t newlines = 0;
  for (;;) {
    while (p < end && is_space_byte(*p)) newlines += static_cast<std::uint64_t>(*p++ == '\n');
    if (p == end || count == room) return {p, count, newlines, true};
    // Tested after the whitespace skip, so `p` is a token's first byte here.
    if (p >= limit) return {p, count, newlines, false};
    const bool negative = *p == '-';
    const char* digits = negative || *p == '+' ? p + 1 : p;
    const char* q = digits;
    // At most 17 digits accumulate, which 64 bits hold without overflow.
    std::uint64_t value = 0;
    // One digit past the longest token is enough to know it is too long.
    while (q < end && is_digit_byte(*q) && static_cast<std::size_t>(q - digits) <= kMaxDigits) {
      value = value * 10 + static_cast<std::uint64_t>(*q - '0');
      ++q;
    }
    const auto length = static_cast<std::size_t>(q - digits);
    // A token touching `end` is refused, as more digits may follow; 2147483648 passes only with a
    // minus sign.
    if (length == 0 || length > kMaxDigits || q == end || !is_space_byte(*q) ||
        value > kBulkMaxValue + (negative ? 1 : 0)) {
      return {p, count, newlines, true};
    }
    out[count++] = static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(value)
                                                      : static_cast<std::int64_t>(value));
    p = q;
  }
}

}  // namespace maxarea
