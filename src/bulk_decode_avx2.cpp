// The AVX2 decoder. Each 64-byte window is classified into bit masks
// (digits, whitespace, line feeds, anything else); the token boundaries are
// then walked with bit operations, and each token is converted from one
// 16-byte load with multiply-adds, so the cost does not depend on its length.
// This file is compiled for AVX2 and BMI2 and only called on CPUs that have
// them.
#include <immintrin.h>

#include <array>
#include <bit>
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
constexpr std::size_t kMaxRun = 64;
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

constexpr std::uint64_t below(unsigned bit) { return bit >= 64 ? ~0ULL : (1ULL << bit) - 1; }

constexpr std::uint64_t ones(std::uint64_t bits) {
  return static_cast<std::uint64_t>(std::popcount(bits));
}

}  // namespace

BulkDecodeResult bulk_decode_avx2(const char* begin, const char* end, std::int32_t* out,
                                  std::size_t capacity) noexcept {
  constexpr unsigned kMaxLength = 16;
  constexpr unsigned kGroup = 8;
  constexpr std::uint64_t kMaxValue = 2147483647;

  const char* window = begin;
  std::size_t count = 0;
  std::uint64_t newlines = 0;

  // Each window starts between tokens, or at the first digit of a token that
  // the previous window could not finish.
  while (window < end && capacity - count >= kBulkValuesPerBlock) {
    const WindowMasks masks = classify(window);
    const auto available = static_cast<std::size_t>(end - window);
    const std::uint64_t valid = available >= 64 ? ~0ULL : below(static_cast<unsigned>(available));
    const std::uint64_t other = ~(masks.digit | masks.space) | ~valid;
    const std::uint64_t before_other = (other & (0 - other)) - 1;  // all ones if none
    const std::uint64_t newline = masks.newline & valid;

    const std::uint64_t digits = masks.digit & before_other;
    const std::uint64_t run_starts = digits & ~(digits << 1);
    // A token is complete when whitespace follows it inside the window; at
    // most the last run of digits is not.
    const std::uint64_t ends = digits & ((masks.space & valid) >> 1);
    const std::uint64_t starts = _bzhi_u64(run_starts, 64 - static_cast<unsigned>(_lzcnt_u64(ends)));
    const auto complete = static_cast<unsigned>(std::popcount(ends));

    // Tokens go in groups of eight, so that the loop's trip count rarely
    // changes from one window to the next; slots past the last complete
    // token read harmless bytes and are overwritten later. Values and
    // lengths less one are OR-ed together (both limits are all ones below a
    // power of two, so the OR passes a limit when one of them does), and only
    // when one is too large
    // is the window walked again to find the first such token.
    std::uint64_t next_start = starts;
    std::uint64_t next_end = ends;
    std::uint64_t values_seen = 0;
    std::uint64_t lengths_seen = 0;
    for (unsigned group = 0; group < complete; group += kGroup) {
#pragma GCC unroll 8
      for (unsigned k = 0; k < kGroup; ++k) {
        const auto first = static_cast<unsigned>(_tzcnt_u64(next_start));
        const auto last = static_cast<unsigned>(_tzcnt_u64(next_end));
        const unsigned length = last - first + 1;
        const std::uint64_t value = convert(window + last, length);
        values_seen |= value;
        lengths_seen |= length - 1;
        out[count + group + k] = static_cast<std::int32_t>(value);
        next_start = _blsr_u64(next_start);
        next_end = _blsr_u64(next_end);
      }
    }
    if (values_seen > kMaxValue || lengths_seen >= kMaxLength) [[unlikely]] {
      next_start = starts;
      next_end = ends;
      for (std::size_t k = 0;; ++k) {
        const auto first = static_cast<unsigned>(_tzcnt_u64(next_start));
        const auto last = static_cast<unsigned>(_tzcnt_u64(next_end));
        const unsigned length = last - first + 1;
        if (length > kMaxLength || convert(window + last, length) > kMaxValue) {
          return {window + first, count + k, newlines + ones(newline & below(first))};
        }
        next_start = _blsr_u64(next_start);
        next_end = _blsr_u64(next_end);
      }
    }
    count += complete;

    if (starts != run_starts) {
      // The last run of digits is unfinished: either something other than
      // whitespace follows it, or it goes on into the next window.
      const auto first = static_cast<unsigned>(_tzcnt_u64(run_starts & ~starts));
      newlines += ones(newline & below(first));
      if (other != 0 || first == 0) return {window + first, count, newlines};
      window += first;
      continue;
    }
    if (other != 0) {
      const auto first_other = static_cast<unsigned>(std::countr_zero(other));
      return {window + first_other, count, newlines + ones(newline & before_other)};
    }
    newlines += ones(newline);
    window += 64;
  }
  return {window, count, newlines};
}

}  // namespace maxarea
