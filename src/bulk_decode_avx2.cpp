// The AVX2 decoder. Each 64-byte window is classified into bit masks
// (digits, whitespace, line feeds); the last digit of every token is found
// from them, and each token is converted from a load that ends there, four
// short tokens or two medium ones to a register, so that the cost does not
// depend on its length. Any window that is not plain tokens and whitespace
// (or the end of the input, or a token that may be out of range) goes to a
// plain byte-by-byte loop, which applies the contract exactly and stops.
// This file is compiled for AVX2 and BMI2 and only called on CPUs that have
// them.
#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "bulk_decode.hpp"

namespace maxarea {
namespace {

constexpr std::uint64_t kMaxValue = 2147483647;
constexpr std::size_t kMaxDigits = 16;
constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};

constexpr bool is_space_byte(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool is_digit_byte(char c) { return c >= '0' && c <= '9'; }

// ---------------------------------------------------------------------------
// The exact loop: the contract byte by byte. It runs at most a window at a
// time, where the wide path cannot decide.

struct ExactStep {
  const char* at;          // where it stopped, or the token it left for later
  std::size_t count;       // values written
  std::uint64_t newlines;  // line feeds in [from, at)
  bool stopped;            // false: `at` is a token at or past `limit`
};

// Takes tokens from `p` (between tokens, or at the first digit of one) until
// one cannot be taken, or `room` values are written, or the next token
// starts at or after `limit`.
[[gnu::noinline]] ExactStep decode_exactly(const char* p, const char* end, const char* limit,
                                           std::int32_t* out, std::size_t room) {
  std::size_t count = 0;
  std::uint64_t newlines = 0;
  for (;;) {
    while (p < end && is_space_byte(*p)) newlines += static_cast<std::uint64_t>(*p++ == '\n');
    if (p == end || count == room) return {p, count, newlines, true};
    if (p >= limit) return {p, count, newlines, false};
    const char* q = p;
    std::uint64_t value = 0;
    // One digit past the longest token is enough to know it is too long.
    while (q < end && is_digit_byte(*q) && static_cast<std::size_t>(q - p) <= kMaxDigits) {
      value = value * 10 + static_cast<std::uint64_t>(*q - '0');
      ++q;
    }
    const auto length = static_cast<std::size_t>(q - p);
    if (length == 0 || length > kMaxDigits || q == end || !is_space_byte(*q) || value > kMaxValue) {
      return {p, count, newlines, true};
    }
    out[count++] = static_cast<std::int32_t>(value);
    p = q;
  }
}

// ---------------------------------------------------------------------------
// Classification. The helpers below are forced inline: GCC otherwise keeps
// some out of line, with the state of the loop in memory around each call.

struct WindowMasks {
  std::uint64_t digit;
  std::uint64_t space;
  std::uint64_t newline;
};

// Multipliers for neighbouring bytes or 16-bit words: `low` for the first
// of each pair, `high` for the second.
[[gnu::always_inline]] inline __m256i byte_pairs(int low, int high) {
  return _mm256_set1_epi16(static_cast<short>(low | high << 8));
}
[[gnu::always_inline]] inline __m256i word_pairs(int low, int high) {
  return _mm256_set1_epi32(low | high << 16);
}
// The same 16 bytes in both 128-bit lanes.
[[gnu::always_inline]] inline __m256i both_lanes(__m128i v) {
  return _mm256_broadcastsi128_si256(v);
}

[[gnu::always_inline]] inline __m256i load32(const char* p) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

[[gnu::always_inline]] inline std::uint64_t join(__m256i low, __m256i high) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
         (std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32);
}

// '0'..'9' become -128..-119 and nothing else does.
[[gnu::always_inline]] inline __m256i is_digit(__m256i bytes) {
  return _mm256_cmpgt_epi8(_mm256_set1_epi8(-118), _mm256_add_epi8(bytes, _mm256_set1_epi8(0x50)));
}

// Each whitespace byte is the only byte below 0x80 with its low nibble in
// this table (a byte from 0x80 up looks up zero).
[[gnu::always_inline]] inline __m256i is_space(__m256i bytes) {
  const __m256i table =
      both_lanes(_mm_setr_epi8(' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0));
  return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, bytes), bytes);
}

[[gnu::always_inline]] inline WindowMasks classify(const char* window) {
  const __m256i low = load32(window);
  const __m256i high = load32(window + 32);
  const __m256i line_feed = _mm256_set1_epi8('\n');
  return {join(is_digit(low), is_digit(high)), join(is_space(low), is_space(high)),
          join(_mm256_cmpeq_epi8(low, line_feed), _mm256_cmpeq_epi8(high, line_feed))};
}

// ---------------------------------------------------------------------------
// Conversion. Every token is loaded so that its last digit is the last byte
// of its lane; the bytes are then reversed, so that the token is the run of
// digits at the low end of the lane, least significant digit first, and
// whatever comes before it (whitespace, then anything) is above. Adding one
// to a lane of digit flags carries through exactly that run: the flags that
// the carry clears are the token.

// The next end: the offset of a token's last digit in the window, 64 once
// they run out (a harmless read of the bytes at the end of the window).
[[gnu::always_inline]] inline std::uint64_t pop_end(std::uint64_t& ends) {
  // The rest first: then `ends` dies at the count, which GCC can write over
  // it instead of clearing a register first (against a false dependency).
  const std::uint64_t rest = _blsr_u64(ends);
  const std::uint64_t at = _tzcnt_u64(ends);
  ends = rest;
  return at;
}

[[gnu::always_inline]] inline __m128i load8(const char* p) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

[[gnu::always_inline]] inline __m128i load8_high(__m128i low, const char* p) {
  // The double is only the instruction's type: the bytes are moved as they are.
  // cppcheck-suppress invalidPointerCast
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
  return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(low), reinterpret_cast<const double*>(p)));
}

[[gnu::always_inline]] inline __m128i load16(const char* p) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Digit values of the run at the low end of each lane, zero elsewhere; the
// lanes are 64 bits wide (short tokens) or 128 (medium ones).
[[gnu::always_inline]] inline __m256i token_digits_64(__m256i reversed) {
  const __m256i offset = _mm256_sub_epi8(reversed, _mm256_set1_epi8('0'));
  const __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(offset, _mm256_set1_epi8(9)), offset);
  const __m256i run = _mm256_andnot_si256(_mm256_add_epi64(digit, _mm256_set1_epi64x(1)), digit);
  return _mm256_and_si256(offset, run);
}

[[gnu::always_inline]] inline __m256i token_digits_128(__m256i reversed) {
  const __m256i offset = _mm256_sub_epi8(reversed, _mm256_set1_epi8('0'));
  const __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(offset, _mm256_set1_epi8(9)), offset);
  const __m256i all = _mm256_set1_epi8(-1);
  // The run in each 64-bit half; the upper half's counts only when the
  // lower half is all digits.
  const __m256i runs = _mm256_andnot_si256(_mm256_add_epi64(digit, _mm256_set1_epi64x(1)), digit);
  const __m256i low_full = _mm256_cmpeq_epi64(digit, all);
  const __m256i run = _mm256_and_si256(runs, _mm256_unpacklo_epi64(all, low_full));
  return _mm256_and_si256(offset, run);
}

// Up to eight digits per 64-bit lane, least significant first, to the value
// of each lane as 32 bits: lanes 0 and 1 of the result hold 64-bit lane 0
// and 1, lanes 4 and 5 the other two.
[[gnu::always_inline]] inline __m256i value_of_8(__m256i digits) {
  __m256i v = _mm256_maddubs_epi16(digits, byte_pairs(1, 10));
  v = _mm256_madd_epi16(v, word_pairs(1, 100));
  v = _mm256_packus_epi32(v, v);
  return _mm256_madd_epi16(v, word_pairs(1, 10000));
}

// Up to sixteen digits per 128-bit lane, least significant first, to the
// value of each lane in its low 64 bits.
[[gnu::always_inline]] inline __m256i value_of_16(__m256i digits) {
  __m256i v = _mm256_maddubs_epi16(digits, byte_pairs(1, 10));
  // Four groups of four digits, as 32 bits, lowest first; as 16 bits, the
  // upper two go first, so that the next step leaves the upper eight digits'
  // value in the low half of the 64 bits and the lower eight's above it.
  v = _mm256_madd_epi16(v, word_pairs(1, 100));
  v = _mm256_shuffle_epi8(
      v, both_lanes(_mm_setr_epi8(8, 9, 12, 13, 0, 1, 4, 5, 8, 9, 12, 13, 0, 1, 4, 5)));
  v = _mm256_madd_epi16(v, word_pairs(1, 10000));
  return _mm256_add_epi64(_mm256_mul_epu32(v, _mm256_set1_epi64x(100'000'000)),
                          _mm256_srli_epi64(v, 32));
}

[[gnu::always_inline]] inline __m256i reverse_8(__m256i bytes) {
  return _mm256_shuffle_epi8(
      bytes, both_lanes(_mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8)));
}

[[gnu::always_inline]] inline __m256i reverse_16(__m256i bytes) {
  return _mm256_shuffle_epi8(
      bytes, both_lanes(_mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)));
}

// Four tokens of at most eight digits: the eight bytes that end at each.
[[gnu::always_inline]] inline void four_short(const char* window, std::uint64_t& ends,
                                              std::int32_t* out) {
  const char* a = window + pop_end(ends) - 7;
  const char* b = window + pop_end(ends) - 7;
  const char* c = window + pop_end(ends) - 7;
  const char* d = window + pop_end(ends) - 7;
  const __m128i ab = load8_high(load8(a), b);
  const __m128i cd = load8_high(load8(c), d);
  const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(ab), cd, 1);
  const __m256i values = value_of_8(token_digits_64(reverse_8(bytes)));
  const __m256i packed = _mm256_permute4x64_epi64(values, 0b1000);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
}

// Two tokens of at most sixteen digits: the sixteen bytes that end at each.
// Their values are OR-ed into `seen`.
[[gnu::always_inline]] inline void two_medium(const char* window, std::uint64_t& ends,
                                              std::int32_t* out, __m256i& seen) {
  const char* a = window + pop_end(ends) - 15;
  const char* b = window + pop_end(ends) - 15;
  const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(load16(a)), load16(b), 1);
  const __m256i values = value_of_16(token_digits_128(reverse_16(bytes)));
  seen = _mm256_or_si256(seen, values);
  const __m256i packed =
      _mm256_permutevar8x32_epi32(values, _mm256_setr_epi32(0, 4, 0, 4, 0, 4, 0, 4));
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
}

// Tokens go in groups, so that the loops' trip counts rarely change from one
// window to the next; slots past the last token are overwritten later. A
// window holds at most 32 tokens, so at most 32 slots are written.
[[gnu::always_inline]] inline void short_tokens(const char* window, std::uint64_t ends,
                                                std::uint64_t count, std::int32_t* out) {
  for (std::uint64_t k = 0; k < count; k += 8) {
    four_short(window, ends, out + k);
    four_short(window, ends, out + k + 4);
  }
}

// False, with nothing decided, if a value may be too large (it may also be
// one of the slots past the last token: the exact loop then decides).
[[gnu::always_inline]] inline bool medium_tokens(const char* window, std::uint64_t ends,
                                                 std::uint64_t count, std::int32_t* out) {
  __m256i seen = _mm256_setzero_si256();
  for (std::uint64_t k = 0; k < count; k += 4) {
    two_medium(window, ends, out + k, seen);
    two_medium(window, ends, out + k + 2, seen);
  }
  return _mm256_testz_si256(seen, _mm256_set1_epi64x(~static_cast<long long>(kMaxValue))) != 0;
}

// Bits i such that bits i..i+7 are all set.
constexpr std::uint64_t runs_of_8(std::uint64_t bits) {
  const std::uint64_t twos = bits & (bits >> 1);
  const std::uint64_t fours = twos & (twos >> 2);
  return fours & (fours >> 4);
}

// The last digit of each token that ends in the window: whitespace follows
// it (the first byte of the next window may be that whitespace).
[[gnu::always_inline]] inline std::uint64_t wide_ends(const WindowMasks& masks,
                                                      const WindowMasks& next) {
  return masks.digit & ((masks.space >> 1) | (next.space << 63));
}

// Digits of the token that goes on into the next window (the whole window
// may be one piece of it), counting those carried from before.
[[gnu::always_inline]] inline std::uint64_t carried_after(const WindowMasks& masks,
                                                          const WindowMasks& next,
                                                          std::uint64_t carried) {
  // In arithmetic rather than branches: whether the next window begins with
  // whitespace is as good as random.
  const std::uint64_t top_run = _lzcnt_u64(~masks.digit);
  const std::uint64_t whole = 0 - (top_run >> 6);      // all ones if the window is all digits
  const std::uint64_t goes_on = (next.space & 1) - 1;  // all ones unless whitespace follows
  return (top_run + (carried & whole)) & goes_on;
}

// Converts the tokens that end in a window of plain tokens and whitespace,
// `carried` digits of the first one lying before it. False, with nothing
// decided, for anything else: another byte, a token of more than sixteen
// digits, a value that may be too large.
[[gnu::always_inline]] inline bool decode_window(const char* window, const WindowMasks& masks,
                                                 const WindowMasks& next, std::uint64_t carried,
                                                 std::int32_t* out) {
  const std::uint64_t digit = masks.digit;
  if ((digit | masks.space) != kAllOnes) return false;
  const std::uint64_t ends = wide_ends(masks, next);
  if (ends == 0) return true;  // whitespace, or the middle of a long token
  const auto complete = static_cast<std::uint64_t>(std::popcount(ends));
  // The cheapest path that fits the longest token: runs of digits of the
  // tokens that end here, and the first token, which may have begun before.
  const std::uint64_t first_length = carried + _tzcnt_u64(~digit);
  const std::uint64_t taken_digits = _bzhi_u64(digit, static_cast<unsigned>(64 - _lzcnt_u64(ends)));
  const std::uint64_t eights = runs_of_8(taken_digits);
  if ((eights & (taken_digits >> 8)) == 0 && first_length <= 8) {
    short_tokens(window, ends, complete, out);
    return true;
  }
  if ((eights & (eights >> 8) & (taken_digits >> 16)) != 0 || first_length > kMaxDigits)
    return false;
  return medium_tokens(window, ends, complete, out);
}

}  // namespace

BulkDecodeResult bulk_decode_avx2(const char* begin, const char* end, std::int32_t* out,
                                  std::size_t capacity) noexcept {
  std::size_t count = 0;
  std::uint64_t newlines = 0;
  const char* window = begin;
  // Digits just before `window` that begin the token at its first byte
  // (none before `begin`).
  std::uint64_t carried = 0;

  // A token at `begin` may follow digits that are not part of the input,
  // which the wide loads would take for its own: the exact loop takes it.
  const char* limit = window < end && is_digit_byte(*window) ? window + 1 : nullptr;

  // Windows advance by a fixed 64 bytes, and the next one is classified
  // ahead, so that classifying does not wait on the tokens of the one before.
  WindowMasks masks = classify(window);
  for (;;) {
    if (limit == nullptr) {
      if (capacity - count < kBulkValuesPerBlock) return {window - carried, count, newlines};
      if (end - window <= 64) {
        limit = end;
      } else if (const WindowMasks next = classify(window + 64);
                 decode_window(window, masks, next, carried, out + count)) {
        count += static_cast<std::size_t>(std::popcount(wide_ends(masks, next)));
        newlines += static_cast<std::uint64_t>(std::popcount(masks.newline));
        carried = carried_after(masks, next, carried);
        window += 64;
        masks = next;
        continue;
      } else {
        limit = window + 64;
      }
    }
    // Anything but plain tokens and whitespace, a token the wide path cannot
    // decide, or the end: the exact loop, from the token that touches the
    // window, for one window at most.
    const ExactStep step =
        decode_exactly(window - carried, end, limit, out + count, capacity - count);
    count += step.count;
    newlines += step.newlines;
    window = step.at;
    if (step.stopped) return {window, count, newlines};
    carried = 0;
    limit = nullptr;
    masks = classify(window);
  }
}

}  // namespace maxarea
