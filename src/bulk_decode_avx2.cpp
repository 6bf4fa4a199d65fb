// The AVX2 decoder. Each 64-byte window is classified into bit masks
// (digits, whitespace, line feeds, anything else); the token boundaries are
// then walked with bit operations, and each token is converted from one
// 16-byte load with multiply-adds, so the cost does not depend on its length.
// This file is compiled for AVX2 and BMI2 and only called on CPUs that have
// them.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <cstdint>

#include "bulk_decode.hpp"

namespace maxarea {
namespace {

struct WindowMasks {
  std::uint64_t digit;
  std::uint64_t space;
  std::uint64_t newline;
};

std::uint64_t join(__m256i low, __m256i high) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
         (std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32);
}

__m256i is_digit(__m256i bytes) {
  const __m256i offset = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(offset, _mm256_set1_epi8(9)), offset);
}

// Space, or one of \t \n \v \f \r (9..13).
__m256i is_space(__m256i bytes) {
  const __m256i offset = _mm256_sub_epi8(bytes, _mm256_set1_epi8('\t'));
  const __m256i control = _mm256_cmpeq_epi8(_mm256_min_epu8(offset, _mm256_set1_epi8(4)), offset);
  return _mm256_or_si256(control, _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(' ')));
}

WindowMasks classify(const char* window) {
  // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast)
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + 32));
  // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
  const __m256i line_feed = _mm256_set1_epi8('\n');
  return {join(is_digit(low), is_digit(high)), join(is_space(low), is_space(high)),
          join(_mm256_cmpeq_epi8(low, line_feed), _mm256_cmpeq_epi8(high, line_feed))};
}

// Sixteen zero bytes then 0x0f: loaded from offset `length`, it keeps the
// low nibble of the last min(length, 16) lanes and clears the rest.
constexpr unsigned kMaxRun = 64;
alignas(64) constexpr auto kTailNibbles = [] {
  std::array<std::uint8_t, 16 + kMaxRun + 16> table{};
  for (std::size_t i = 16; i < table.size(); ++i) table[i] = 0x0f;
  return table;
}();

// The value of the last min(length, 16) digits of the run that ends at
// `last`; `length` is 1..64.
std::uint64_t convert(const char* last, unsigned length) {
  // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast)
  const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last - 15));
  const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kTailNibbles.data() + length));
  // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
  __m128i v = _mm_and_si128(raw, keep);
  v = _mm_maddubs_epi16(v, _mm_setr_epi8(10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1));
  v = _mm_madd_epi16(v, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
  v = _mm_packus_epi32(v, v);
  v = _mm_madd_epi16(v, _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1));
  const auto halves = static_cast<std::uint64_t>(_mm_cvtsi128_si64(v));
  return (halves & 0xffffffffU) * 100'000'000U + (halves >> 32);
}

constexpr bool is_space_byte(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr std::uint64_t below(unsigned bit) { return bit >= 64 ? ~0ULL : (1ULL << bit) - 1; }

constexpr std::uint64_t ones(std::uint64_t bits) {
  return static_cast<std::uint64_t>(std::popcount(bits));
}

// Walks the tokens of one window in order: the start and the last digit of
// each, from the two masks, the carried token first. Past the last token it
// gives last digit 64 and length 1, which read harmless bytes.
class TokenWalk {
 public:
  TokenWalk(std::uint64_t starts, std::uint64_t ends, bool carried, int carried_first)
      : next_start_(carried ? starts : _blsr_u64(starts)),
        next_end_(ends),
        first_(carried ? carried_first : static_cast<int>(_tzcnt_u64(starts))) {}

  // The token's last digit, relative to the window, and its length.
  struct Token {
    int last;
    unsigned length;
  };

  Token next() {
    const auto last = static_cast<int>(_tzcnt_u64(next_end_));
    const Token token{last, static_cast<unsigned>(last - first_ + 1)};
    next_end_ = _blsr_u64(next_end_);
    first_ = static_cast<int>(_tzcnt_u64(next_start_));
    next_start_ = _blsr_u64(next_start_);
    return token;
  }

  [[nodiscard]] int first() const { return first_; }

 private:
  std::uint64_t next_start_;
  std::uint64_t next_end_;
  int first_;
};

// Tokens go in groups of eight, so that the loop's trip count rarely changes
// from one window to the next; slots past the last complete token are
// overwritten later.
constexpr unsigned kGroup = 8;
constexpr unsigned kMaxShort = 8;
constexpr unsigned kMaxLong = 16;
constexpr std::uint64_t kMaxValue = 2147483647;

// Converts `count` tokens of at most eight digits, two per 128-bit
// register. Only the last digit of each is needed: eight bytes ending there
// are loaded, and the run of digits at their end is the token, since
// whitespace comes before it (or, for the carried token, its own digits).
void short_tokens(const char* window, std::uint64_t ends, unsigned count, std::int32_t* out) {
  std::uint64_t next_end = ends;
  for (unsigned group = 0; group < count; group += kGroup) {
#pragma GCC unroll 4
    for (unsigned k = 0; k < kGroup; k += 2) {
      const auto a = static_cast<unsigned>(_tzcnt_u64(next_end));
      next_end = _blsr_u64(next_end);
      const auto b = static_cast<unsigned>(_tzcnt_u64(next_end));
      next_end = _blsr_u64(next_end);
      // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast)
      __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(window + a - 7));
      v = _mm_castpd_si128(
          _mm_loadh_pd(_mm_castsi128_pd(v), reinterpret_cast<const double*>(window + b - 7)));
      // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
      const __m128i offset = _mm_sub_epi8(v, _mm_set1_epi8('0'));
      const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(9)), offset);
      // A byte belongs to the token when no byte after it in its half is
      // anything but a digit.
      __m128i outside = _mm_xor_si128(digit, _mm_set1_epi8(-1));
      outside = _mm_or_si128(outside, _mm_srli_epi64(outside, 8));
      outside = _mm_or_si128(outside, _mm_srli_epi64(outside, 16));
      outside = _mm_or_si128(outside, _mm_srli_epi64(outside, 32));
      v = _mm_andnot_si128(outside, offset);
      v = _mm_maddubs_epi16(v, _mm_setr_epi8(10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1));
      v = _mm_madd_epi16(v, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
      v = _mm_packus_epi32(v, v);
      v = _mm_madd_epi16(v, _mm_setr_epi16(10000, 1, 10000, 1, 0, 0, 0, 0));
      // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + group + k), v);
    }
  }
}

// Converts `count` tokens of at most sixteen digits, two per 256-bit
// register, one in each 128-bit lane, found the same way from their last
// digits. False, with nothing decided, if one of them is too large.
bool medium_tokens(const char* window, std::uint64_t ends, unsigned count, std::int32_t* out) {
  std::uint64_t next_end = ends;
  __m256i values_seen = _mm256_setzero_si256();
  for (unsigned group = 0; group < count; group += kGroup) {
#pragma GCC unroll 4
    for (unsigned k = 0; k < kGroup; k += 2) {
      const auto a = static_cast<unsigned>(_tzcnt_u64(next_end));
      next_end = _blsr_u64(next_end);
      const auto b = static_cast<unsigned>(_tzcnt_u64(next_end));
      next_end = _blsr_u64(next_end);
      // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast)
      __m256i v = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(window + a - 15)));
      v = _mm256_inserti128_si256(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + b - 15)), 1);
      // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
      const __m256i offset = _mm256_sub_epi8(v, _mm256_set1_epi8('0'));
      const __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(offset, _mm256_set1_epi8(9)), offset);
      __m256i outside = _mm256_xor_si256(digit, _mm256_set1_epi8(-1));
      outside = _mm256_or_si256(outside, _mm256_srli_si256(outside, 1));
      outside = _mm256_or_si256(outside, _mm256_srli_si256(outside, 2));
      outside = _mm256_or_si256(outside, _mm256_srli_si256(outside, 4));
      outside = _mm256_or_si256(outside, _mm256_srli_si256(outside, 8));
      v = _mm256_andnot_si256(outside, offset);
      v = _mm256_maddubs_epi16(v, _mm256_setr_epi8(10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1,
                                                   10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1));
      v = _mm256_madd_epi16(v, _mm256_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1, 100, 1, 100, 1, 100, 1, 100, 1));
      v = _mm256_packus_epi32(v, v);
      v = _mm256_madd_epi16(v, _mm256_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1, 10000, 1, 10000,
                                                 1, 10000, 1, 10000, 1));
      // Each lane now holds its first eight digits' value, then the last
      // eight's: value = first * 10^8 + last, in 64 bits.
      const __m256i value = _mm256_add_epi64(_mm256_mul_epu32(v, _mm256_set1_epi64x(100'000'000)),
                                             _mm256_srli_epi64(v, 32));
      values_seen = _mm256_or_si256(values_seen, value);
      const __m256i packed = _mm256_permutevar8x32_epi32(value, _mm256_setr_epi32(0, 4, 0, 4, 0, 4, 0, 4));
      // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + group + k), _mm256_castsi256_si128(packed));
    }
  }
  return _mm256_testz_si256(values_seen, _mm256_set1_epi64x(static_cast<long long>(~kMaxValue))) != 0;
}

// Converts `count` tokens of any length, one per register. Returns `count`,
// or the index of the first token that is too long or too large.
unsigned long_tokens(const char* window, TokenWalk walk, unsigned count, std::int32_t* out) {
  // OR-ed values and lengths less one pass their limits (all ones below a
  // power of two) when one of them does; only then is the window walked
  // again to find which.
  const TokenWalk start = walk;
  std::uint64_t values_seen = 0;
  unsigned lengths_seen = 0;
  for (unsigned group = 0; group < count; group += kGroup) {
#pragma GCC unroll 8
    for (unsigned k = 0; k < kGroup; ++k) {
      const TokenWalk::Token token = walk.next();
      const std::uint64_t value = convert(window + token.last, std::min(token.length, kMaxRun));
      values_seen |= value;
      lengths_seen |= token.length - 1;
      out[group + k] = static_cast<std::int32_t>(value);
    }
  }
  if (values_seen <= kMaxValue && lengths_seen < kMaxLong) [[likely]] return count;
  walk = start;
  for (unsigned k = 0;; ++k) {
    const TokenWalk::Token token = walk.next();
    if (token.length > kMaxLong || convert(window + token.last, token.length) > kMaxValue) return k;
  }
}

}  // namespace

BulkDecodeResult bulk_decode_avx2(const char* begin, const char* end, std::int32_t* out,
                                  std::size_t capacity) noexcept {
  const char* window = begin;
  std::size_t count = 0;
  std::uint64_t newlines = 0;
  // A run of digits that reaches the end of a window is carried into the
  // next one: `carry` is 1 and `pending` is where the run began.
  std::uint64_t carry = 0;
  const char* pending = begin;

  // Windows advance by a fixed 64 bytes, so that classifying one does not
  // wait on the tokens of the one before.
  for (;;) {
    if (window >= end || capacity - count < kBulkValuesPerBlock) {
      return {carry != 0 ? pending : window, count, newlines};
    }
    const WindowMasks masks = classify(window);
    const auto available = static_cast<std::size_t>(end - window);
    const std::uint64_t valid = available >= 64 ? ~0ULL : below(static_cast<unsigned>(available));
    const bool space_after = available > 64 && is_space_byte(window[64]);

    const std::uint64_t other = ~(masks.digit | masks.space) | ~valid;
    const std::uint64_t before_other = (other & (0 - other)) - 1;  // all ones if none
    const std::uint64_t newline = masks.newline & valid;
    const std::uint64_t digits = masks.digit & before_other;
    const std::uint64_t space = masks.space & valid;

    // Runs of digits that begin here; the carried run has no start bit.
    const std::uint64_t starts = digits & ~((digits << 1) | carry);
    // The last digit of each complete token: whitespace follows it.
    const std::uint64_t ends = digits & ((space >> 1) | (std::uint64_t{space_after} << 63));
    const auto complete = static_cast<unsigned>(std::popcount(ends));
    const bool carried = (carry & digits) != 0;
    // Starts of complete tokens only: none above the last complete end.
    const unsigned past_last_end = 64 - static_cast<unsigned>(_lzcnt_u64(ends));
    const int carried_first = static_cast<int>(pending - window);  // negative

    // The cheapest path that fits the longest token: runs of digits inside
    // the window, and the carried token, which began before it.
    const std::uint64_t pairs = digits & (digits >> 1);
    const std::uint64_t fours = pairs & (pairs >> 2);
    const std::uint64_t eights = fours & (fours >> 4);
    const bool nine_run = (eights & (digits >> 8)) != 0;
    const bool seventeen_run = (eights & (eights >> 8) & (digits >> 16)) != 0;
    const int carried_length =
        carried ? static_cast<int>(_tzcnt_u64(ends)) - carried_first + 1 : 0;
    if (!nine_run && carried_length <= static_cast<int>(kMaxShort)) {
      short_tokens(window, ends, complete, out + count);
    } else if (!seventeen_run && carried_length <= static_cast<int>(kMaxLong) &&
               medium_tokens(window, ends, complete, out + count)) {
    } else {
      const TokenWalk walk(_bzhi_u64(starts, past_last_end), ends, carried, carried_first);
      const unsigned taken = long_tokens(window, walk, complete, out + count);
      if (taken != complete) [[unlikely]] {
        TokenWalk find = walk;
        for (unsigned k = 0; k < taken; ++k) find.next();
        const int first = find.first();
        const auto before = static_cast<unsigned>(std::max(first, 0));
        return {window + first, count + taken, newlines + ones(newline & below(before))};
      }
    }
    count += complete;

    // Digits above the last complete token belong to an unfinished run: it
    // begins at the start bit above that token, or it is the carried run
    // (also unfinished when this window does not begin with a digit).
    const std::uint64_t above_last_end = ~_bzhi_u64(~0ULL, past_last_end);
    const std::uint64_t tail_starts = starts & above_last_end;
    const bool unfinished = (digits & above_last_end) != 0 || (carry != 0 && !carried);
    const char* unfinished_start = tail_starts != 0 ? window + _tzcnt_u64(tail_starts) : pending;

    if (other != 0) {
      // Something other than whitespace or a digit: stop before the token it
      // touches, or at it.
      const char* stop = unfinished ? unfinished_start : window + _tzcnt_u64(other);
      const auto before = static_cast<unsigned>(std::max<std::ptrdiff_t>(stop - window, 0));
      return {stop, count, newlines + ones(newline & below(before))};
    }
    newlines += ones(newline);
    carry = unfinished ? 1 : 0;
    pending = unfinished ? unfinished_start : pending;
    window += 64;
  }
}

}  // namespace maxarea
