// The AVX-512 decoder. Each 64-byte window is classified once into 64-bit
// masks (digits, whitespace, signs, line feeds), and the token boundaries and
// the signs are worked out with bit operations on those masks. A token is
// taken in the window of the whitespace byte that follows it: one byte
// compress lists where its tokens end, and byte permutes over this window and
// the one before lay each token out in a lane of its own, least significant
// digit first: sixteen tiny tokens (up to four digits) to one register, or
// sixteen short ones (up to six) or eight medium ones (up to twelve) to a
// pair of registers, which multiply-adds then convert.
// A sign directly before a digit run and after whitespace is part of the
// token; any other window (another byte, a sign elsewhere, the end of the
// input, a token that may be too long or out of range) goes to the byte
// step (byte_step.hpp) for one window, and the windows go on after it. A
// run of windows is classified one of two ways, each without a branch: with
// signs, or as digits and whitespace alone, which leaves any other window
// to be classified again with signs. Its
// functions are compiled for the sets in target.hpp and only called on CPUs
// that have them.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kernels/avx512/intrinsics.hpp"
#include "kernels/avx512/target.hpp"
#include "kernels/decode_driver.hpp"
#include "kernels/kernels.hpp"
#include "kernels/model_marks.hpp"
#include "token_bytes.hpp"

MAXAREA_TARGET_BEGIN(MAXAREA_AVX512_SETS)

namespace maxarea {
namespace {

constexpr std::uint64_t kMaxMagnitude = kBulkMaxValue + 1;  // of a negative token

// ---------------------------------------------------------------------------
// Constants. They are built once a run of windows and kept opaque to the
// compiler, which would otherwise rebuild each one in every window; there
// are registers enough to keep them all.

[[gnu::always_inline]] inline __m512i opaque(__m512i v) {
  asm("" : "+v"(v));  // NOLINT(hicpp-no-assembler)
  return v;
}

using ByteTable = std::array<std::uint8_t, 64>;

// Byte i of the table is f(i / lane, i % lane).
template <std::size_t kLane, class F>
constexpr ByteTable table(F f) {
  ByteTable t{};
  for (std::size_t i = 0; i < t.size(); ++i) {
    t.at(i) = static_cast<std::uint8_t>(f(i / kLane, i % kLane));
  }
  return t;
}

// Where each lane of a pair of registers takes its token from, as an index
// into the list of token ends. Eight medium tokens go to 16-byte lanes, the
// even ones in the first register and the odd ones in the second; sixteen
// short tokens go to 8-byte lanes in the order that the conversion's pack
// puts back in place (first register 0 1 4 5 8 9 12 13, second 2 3 6 7 ...).
constexpr ByteTable kMediumFirst =
    table<16>([](std::size_t lane, std::size_t) { return 2 * lane; });
constexpr ByteTable kMediumSecond =
    table<16>([](std::size_t lane, std::size_t) { return 2 * lane + 1; });
constexpr ByteTable kShortFirst =
    table<8>([](std::size_t lane, std::size_t) { return lane + (lane & ~std::size_t{1}); });
constexpr ByteTable kShortSecond =
    table<8>([](std::size_t lane, std::size_t) { return lane + (lane & ~std::size_t{1}) + 2; });
// Sixteen tiny tokens go to 4-byte lanes, in order.
constexpr ByteTable kTinyPick = table<4>([](std::size_t lane, std::size_t) { return lane; });
// How far back from its token's last digit each byte of a lane lies. A lane
// is made of 64-bit halves of the same form, each starting where the one
// before it ends: four bytes for digits k to k + 3, four for k + 3 to k + 6,
// so that a group of three digits (a fourth byte, weighted 0, leads into the
// next group) fills each 32 bits, seven digits each half and six of them
// converted; short lanes are one half, medium ones two (digits 0 to 12).
constexpr std::array<std::size_t, 8> kHalf = {0, 1, 2, 3, 3, 4, 5, 6};
constexpr ByteTable kMediumBack =
    table<16>([](std::size_t, std::size_t byte) { return kHalf.at(byte % 8) + 6 * (byte / 8); });
constexpr ByteTable kShortBack =
    table<8>([](std::size_t, std::size_t byte) { return kHalf.at(byte); });
// A tiny lane is four digits; the byte before them says whether the token
// has a fifth.
constexpr ByteTable kTinyBack = table<4>([](std::size_t, std::size_t byte) { return byte; });
// Within each 16 bytes, bytes 0 to 7 and then byte 7 eight times: see lanes().
constexpr ByteTable kSpread =
    table<16>([](std::size_t, std::size_t byte) { return byte < 8 ? byte : 7; });
// The position of the byte before each byte of a window, counted in the
// window before it and this one together: 63 + i.
constexpr ByteTable kBefore = table<1>([](std::size_t i, std::size_t) { return 63 + i; });

// The class of each byte below 128, looked up by its low seven bits: the
// bits below. A byte from 128 up has bit 7 of its own set, which the checks
// test alongside; no byte that a plain window holds has bit 6 set.
constexpr std::uint8_t kDigitClass = 0x01;
constexpr std::uint8_t kSpaceClass = 0x02;
constexpr std::uint8_t kLineFeedClass = 0x04;
constexpr std::uint8_t kMinusClass = 0x10;
constexpr std::uint8_t kSignClass = 0x40;
constexpr std::uint8_t kOtherClass = 0x80;
template <std::size_t kFrom>
constexpr std::uint8_t byte_class(std::size_t i, std::size_t /*unused*/) {
  const auto c = static_cast<char>(kFrom + i);
  if (is_digit_byte(c)) return kDigitClass;
  if (c == '\n') return kSpaceClass | kLineFeedClass;
  if (is_space_byte(c)) return kSpaceClass;
  if (c == '-') return kSignClass | kMinusClass;
  if (c == '+') return kSignClass;
  return kOtherClass;
}
constexpr ByteTable kClassesLow = table<1>(byte_class<0>);
constexpr ByteTable kClassesHigh = table<1>(byte_class<64>);

[[gnu::always_inline]] inline __m512i load64(const void* p) { return _mm512_loadu_si512(p); }

struct Constants {
  // Written out, so that it is compiled here, for AVX-512, like every
  // function of this file; an implicit one would not be.
  Constants() {}  // NOLINT(modernize-use-equals-default)

  // Classification.
  __m512i zero_digit = opaque(_mm512_set1_epi8('0'));
  __m512i classes_low = opaque(load64(kClassesLow.data()));
  __m512i classes_high = opaque(load64(kClassesHigh.data()));
  // Of a class OR-ed with its byte: a sign, another byte, or a byte from 128 up.
  __m512i odd_bits = opaque(_mm512_set1_epi8(static_cast<char>(kOtherClass | kSignClass)));
  __m512i line_feed_bit = opaque(_mm512_set1_epi8(kLineFeedClass));
  __m512i before = opaque(load64(kBefore.data()));
  // 0x80, the gap: what every byte that is no digit becomes for the lanes.
  __m512i gap = opaque(_mm512_set1_epi8(static_cast<char>(0x80)));
  // A gap in byte 0 alone: see decode_windows.
  __m512i first_gap = opaque(_mm512_maskz_set1_epi8(1, static_cast<char>(0x80)));
  // Lanes.
  __m512i medium_first = opaque(load64(kMediumFirst.data()));
  __m512i medium_second = opaque(load64(kMediumSecond.data()));
  __m512i medium_back = opaque(load64(kMediumBack.data()));
  __m512i short_first = opaque(load64(kShortFirst.data()));
  __m512i short_second = opaque(load64(kShortSecond.data()));
  __m512i short_back = opaque(load64(kShortBack.data()));
  __m512i one = opaque(_mm512_set1_epi64(1));
  __m512i tiny_pick = opaque(load64(kTinyPick.data()));
  __m512i tiny_back = opaque(load64(kTinyBack.data()));
  __m512i tiny_one = opaque(_mm512_set1_epi32(1));
  __m512i four = opaque(_mm512_set1_epi8(4));
  __m512i spread = opaque(load64(kSpread.data()));
  // Conversion.
  __m512i digit_weights = opaque(_mm512_set1_epi32(1 | 10 << 8 | 100 << 16));
  __m512i thousands = opaque(_mm512_set1_epi32(1 | 1000 << 16));
  __m512i tens = opaque(_mm512_set1_epi16(1 | 10 << 8));
  __m512i hundreds = opaque(_mm512_set1_epi32(1 | 100 << 16));
  // lo + hi * 10^6 from lo + hi * 2^32, in a 52-bit multiply-add: hi times
  // this is hi * (10^6 - 2^32) + 2^52 in its low 52 bits (for hi from 1 to
  // 2^20), so that the sum has 2^52 more, which leaves its low 52 bits and
  // the low 32 of its negation as they are.
  __m512i fold = opaque(_mm512_set1_epi64((1LL << 52) + 1'000'000 - (1LL << 32)));
};

// The range checks' constants, which are rare, are built where they are
// used. A value in range, plus the bias, has no bit from 32 to 51.
[[gnu::always_inline]] inline __m512i range_bias() {
  return _mm512_set1_epi64(static_cast<long long>(kMaxMagnitude));
}
[[gnu::always_inline]] inline __m512i range_bits() {
  return _mm512_set1_epi64(((1LL << 52) - 1) & ~0xffffffffLL);
}

// ---------------------------------------------------------------------------
// Conversion. `last` holds, in its first bytes, the position of each token's
// last digit in the window before and this one together, and past the last
// token 0, the first byte of the window before, which no token reaches and
// which is a gap there; `before` and `window` hold the two windows' digits,
// and a gap (0x80) at every other byte. A lane's bytes are that digit and the
// bytes before it (see kHalf), so that the run of digits from the bottom of
// each half of a lane is the token's digits, least significant first, and
// what lies before the token (whitespace or a sign) ends it. Lanes past the
// last token hold none.

// The digits of the tokens that `pick` chooses, each in a lane of kLane
// bytes (one or two halves), as their values in groups of three digits (32
// bits each, the lowest group first). `seen` gathers the digit runs of every
// lane: a run's bytes have bit 7 set, so that bit 63 of a half says that it
// is full.
template <int kLane>
[[gnu::always_inline]] inline __m512i lanes(const Constants& k, __m512i before, __m512i window,
                                            __m512i last, __m512i pick, __m512i back,
                                            __m512i& seen) {
  const __m512i at = _mm512_permutexvar_epi8(pick, last);
  const __m512i bytes = _mm512_permutex2var_epi8(before, _mm512_sub_epi8(at, back), window);
  // Less one, the gaps borrow through the digits at the bottom of each half
  // and stop at its first gap, which becomes 0x7f; above it nothing changes.
  const __m512i gaps = _mm512_and_si512(bytes, k.gap);
  const __m512i borrowed = _mm512_sub_epi64(gaps, k.one);
  __m512i run;
  if constexpr (kLane == 8) {
    // borrowed & ~gaps: 0xff at the run's bytes, 0x7f at its end.
    seen = _mm512_ternarylogic_epi64(seen, borrowed, gaps, 0xf4);  // seen | (borrowed & ~gaps)
    run = _mm512_ternarylogic_epi64(bytes, borrowed, gaps, 0x40);  // bytes & borrowed & ~gaps
  } else {
    // The upper half counts only where the lower one is full: its run is
    // kept by the lower half's top byte. When that byte is the lower run's
    // end (0x7f), the upper half's first byte, the same digit, is a gap.
    const __m512i half_runs = _mm512_andnot_si512(gaps, borrowed);
    const __m512i keep = _mm512_shuffle_epi8(half_runs, k.spread);
    seen = _mm512_ternarylogic_epi64(seen, half_runs, keep, 0xf8);  // seen | (half_runs & keep)
    run = _mm512_ternarylogic_epi64(bytes, half_runs, keep, 0x80);  // bytes & half_runs & keep
  }
  return _mm512_dpbusd_epi32(_mm512_setzero_si512(), run, k.digit_weights);
}

// The tokens that `first` and `second` choose, in order (the picks put
// them where the pack lays them out so), each lane's groups of three digits
// joined in pairs: six digits to 32 bits, the lowest first.
template <int kLane>
[[gnu::always_inline]] inline __m512i six_digit_groups(const Constants& k, __m512i before,
                                                       __m512i window, __m512i last, __m512i first,
                                                       __m512i second, __m512i back,
                                                       __m512i& seen) {
  const __m512i a = lanes<kLane>(k, before, window, last, first, back, seen);
  const __m512i b = lanes<kLane>(k, before, window, last, second, back, seen);
  return _mm512_madd_epi16(_mm512_packus_epi32(a, b), k.thousands);
}

// Sixteen tiny tokens at a time, the first of them `last`'s byte 0; bit i of
// `negative` says that token i is. False if a token has five digits or more:
// its lane holds four digits and the byte before them is a digit too. Slots
// past the last token are written too: at most 32, as a window ends at most
// 32 tokens.
[[gnu::always_inline]] inline bool tiny_tokens(const Constants& k, __m512i before, __m512i window,
                                               __m512i last, std::uint64_t count,
                                               std::uint64_t negative, std::int32_t* out) {
  std::uint64_t i = 0;
  for (;;) {
    MAXAREA_MARK_BEGIN("avx512.tiny16");
    const __m512i at = _mm512_permutexvar_epi8(k.tiny_pick, last);
    const __m512i bytes =
        _mm512_permutex2var_epi8(before, _mm512_sub_epi8(at, k.tiny_back), window);
    const __m512i fifth = _mm512_permutex2var_epi8(before, _mm512_sub_epi8(at, k.four), window);
    // As in lanes(): the run of digits from the bottom of each lane.
    const __m512i gaps = _mm512_and_si512(bytes, k.gap);
    const __m512i borrowed = _mm512_sub_epi32(gaps, k.tiny_one);
    const __m512i run = _mm512_ternarylogic_epi64(bytes, borrowed, gaps, 0x40);
    // Bit 31 of a lane: its four bytes are digits, and so is the fifth.
    const __m512i longer = _mm512_ternarylogic_epi64(borrowed, gaps, fifth, 0x10);
    if (_mm512_movepi32_mask(longer) != 0) {
      MAXAREA_MARK_END("avx512.tiny16");
      return false;
    }
    const __m512i values = _mm512_madd_epi16(_mm512_maddubs_epi16(run, k.tens), k.hundreds);
    const auto signs = static_cast<__mmask16>(negative >> i);
    _mm512_storeu_si512(out + i,
                        _mm512_mask_sub_epi32(values, signs, _mm512_setzero_si512(), values));
    i += 16;
    MAXAREA_MARK_END("avx512.tiny16");
    if (i >= count) return true;
    last = _mm512_alignr_epi32(_mm512_setzero_si512(), last, 4);
  }
}

// Sixteen short tokens at a time, as tiny_tokens. False if a token may have
// seven digits or more. `all_tiny` says whether none had five digits or
// more: like medium_tokens' `all_short`, it only picks the path for the next
// window.
[[gnu::always_inline]] inline bool short_tokens(const Constants& k, __m512i before, __m512i window,
                                                __m512i last, std::uint64_t count,
                                                std::uint64_t negative, std::int32_t* out,
                                                bool& all_tiny) {
  __m512i seen = _mm512_setzero_si512();
  std::uint64_t i = 0;
  for (;;) {
    MAXAREA_MARK_BEGIN("avx512.short16");
    const __m512i values = six_digit_groups<8>(k, before, window, last, k.short_first,
                                               k.short_second, k.short_back, seen);
    const auto signs = static_cast<__mmask16>(negative >> i);
    _mm512_storeu_si512(out + i,
                        _mm512_mask_sub_epi32(values, signs, _mm512_setzero_si512(), values));
    i += 16;
    MAXAREA_MARK_END("avx512.short16");
    if (i >= count) break;
    // The next sixteen token ends to the bottom (0 shifted in, past the last).
    last = _mm512_alignr_epi32(_mm512_setzero_si512(), last, 4);
  }
  // The top bit of each 16 bits of a lane: bit 4j + 2 says that token j has
  // five digits or more (byte 5 of its lane is in its run), bit 4j + 3 seven
  // or more.
  const auto digits = static_cast<std::uint32_t>(_mm512_movepi16_mask(seen));
  all_tiny = (digits & 0xccccccccU) == 0;
  return (digits & 0x88888888U) == 0;
}

enum class Medium { failed, taken, in_range };

// Eight medium tokens at a time. `failed`, with nothing decided, if a token
// may have thirteen digits or more, or (kRange) its value is out of range;
// `in_range` (not kRange) if a token of ten digits or more has a magnitude
// of 2^31 or more, whose range is to be checked exactly. `all_short` says
// whether none had seven digits or more: it only picks the path for the
// next window, and a wrong answer would cost time, never a wrong value.
template <bool kRange>
[[gnu::always_inline]] inline Medium medium_tokens(const Constants& k, __m512i before,
                                                   __m512i window, __m512i last,
                                                   std::uint64_t count, std::uint64_t negative,
                                                   std::int32_t* out, bool& all_short) {
  __m512i seen = _mm512_setzero_si512();
  __m512i range = _mm512_setzero_si512();
  std::uint64_t i = 0;
  for (;;) {
    MAXAREA_MARK_BEGIN_EITHER(kRange, "avx512.medium8.range", "avx512.medium8");
    // Each token's lower and upper six digits, as the low and high halves
    // of a 64-bit lane, tokens in order.
    const __m512i halves = six_digit_groups<16>(k, before, window, last, k.medium_first,
                                                k.medium_second, k.medium_back, seen);
    // Plus 2^52 where the upper half is not 0: see `fold`.
    const __m512i values = _mm512_madd52lo_epu64(halves, _mm512_srli_epi64(halves, 32), k.fold);
    const auto signs = static_cast<__mmask8>(negative >> i);
    const __m512i exact = _mm512_mask_sub_epi64(values, signs, _mm512_setzero_si512(), values);
    if constexpr (kRange) {
      range = _mm512_or_si512(range, _mm512_add_epi64(exact, range_bias()));
    } else {
      range = _mm512_or_si512(range, values);
    }
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm512_cvtepi64_epi32(exact));
    i += 8;
    MAXAREA_MARK_END_EITHER(kRange, "avx512.medium8.range", "avx512.medium8");
    if (i >= count) break;
    last = _mm512_alignr_epi64(_mm512_setzero_si512(), last, 1);
  }
  // The top bit of each 32 bits of a lane: bit 4j + 1 says that token j has
  // seven digits or more (its lower half is full), bit 4j + 2 ten or more,
  // bit 4j + 3 thirteen or more (its upper half is full).
  const auto digits = static_cast<std::uint32_t>(_mm512_movepi32_mask(seen));
  all_short = digits == 0;
  if ((digits & 0xccccU) != 0) [[unlikely]] {
    if ((digits & 0x8888U) != 0) return Medium::failed;
    // Tokens of up to nine digits are in range, and so are magnitudes below
    // 2^31. With kRange, `range` has a bit from 32 to 51 where an exact
    // value is out of range; without, it has the magnitudes OR-ed: doubled,
    // their bits 31 to 51 are range_bits, and the 2^52 surplus lies above.
    const __m512i bits = kRange ? range : _mm512_add_epi64(range, range);
    if (_mm512_test_epi64_mask(bits, range_bits()) != 0) {
      return kRange ? Medium::failed : Medium::in_range;
    }
  }
  return Medium::taken;
}

// ---------------------------------------------------------------------------
// The windows.

// The count of a window that holds more than tokens, signs and whitespace;
// and, where it was classified as a window without signs, of one that holds
// more than tokens and whitespace (see decode_windows).
constexpr std::uint64_t kNotPlain = 64;
constexpr std::uint64_t kMaybeSigns = 65;

// A window classified: the tokens that end in it, as the conversion takes
// them, and its line feeds.
struct WindowTokens {
  __m512i offset;          // digits as values, gaps (see "Conversion")
  __m512i last;            // see "Conversion" above
  std::uint64_t count;     // tokens that end in it; kNotPlain if it is not plain
  std::uint64_t negative;  // bit j: its token j is negative
  __m512i feeds;           // kLineFeedClass at each line feed
};

// What a window's classification with signs needs to know of the window
// before (without signs, that is its offset: see classify). Bit 0 of each:
// its last byte is a digit, a sign, a minus; a negative token runs on from
// it.
struct Carry {
  std::uint64_t digit = 0;
  std::uint64_t sign = 0;
  std::uint64_t minus = 0;
  unsigned char negative = 0;
};

// With kSigns, any window; without, a window of digits and whitespace
// alone, after one that ends in neither a sign nor a negative token, and
// kMaybeSigns for any other. Neither way has a branch: the caller picks one
// for a run of windows, by the windows before (see decode_windows).
// Without signs, `before` is the window before's `offset` (gaps where there
// was none).
template <bool kSigns>
[[gnu::always_inline]] inline WindowTokens classify(const Constants& k, const char* window,
                                                    __m512i before, Carry& carry) {
  const __m512i bytes = load64(window);
  // Digits as their values; every other byte of a plain window (below '0')
  // has bit 7 set, and is a gap in `offset`.
  const __m512i digits = _mm512_sub_epi8(bytes, k.zero_digit);
  const __m512i offset = _mm512_min_epu8(digits, k.gap);
  const __m512i cls = _mm512_permutex2var_epi8(k.classes_low, bytes, k.classes_high);
  // Bit 7: another byte, or a byte from 128 up; bit 6: a sign.
  const __m512i checked = _mm512_or_si512(cls, bytes);
  // Its digits, where the window has no other byte (else it is not taken,
  // whatever this holds, and neither are the windows after it).
  const __mmask64 gaps = _mm512_movepi8_mask(digits);
  const std::uint64_t digit = ~std::uint64_t{gaps};
  // Bit i: byte i - 1 is a token's last digit, a gap after a digit. Without
  // signs, each byte's byte before is picked from this window and `before`,
  // so that the mask is made without a trip through the general registers,
  // which the classification with signs takes anyway.
  std::uint64_t ends = 0;
  if constexpr (kSigns) {
    ends = ~digit & (digit << 1 | carry.digit);
  } else {
    const __m512i bytes_before = _mm512_permutex2var_epi8(before, k.before, digits);
    ends = _mm512_mask_testn_epi8_mask(gaps, bytes_before, k.gap);
  }
  // Past the last token, 0: see "Conversion" above.
  const __m512i last = _mm512_maskz_compress_epi8(ends, k.before);
  const __m512i feeds = _mm512_and_si512(cls, k.line_feed_bit);
  const auto count = static_cast<std::uint64_t>(std::popcount(ends));
  if constexpr (!kSigns) {
    // Nothing of `carry` is kept: the window before ends in neither a sign
    // nor a negative token, and whitespace is what is not a digit (see
    // decode_windows).
    const std::uint64_t odd = _mm512_test_epi8_mask(checked, k.odd_bits);
    return {offset, last, odd == 0 ? count : kMaybeSigns, 0, feeds};
  } else {
    const std::uint64_t other = _mm512_movepi8_mask(checked);
    const std::uint64_t minus = _mm512_test_epi8_mask(cls, _mm512_set1_epi8(kMinusClass));
    const std::uint64_t sign = _mm512_test_epi8_mask(checked, _mm512_set1_epi8(kSignClass));
    // Each byte a digit, whitespace or a sign; every sign after whitespace
    // and before a digit: no byte after a sign that is no digit (for a sign
    // in the last byte, that byte is checked in the next window), and no
    // sign after a digit (one after a sign is the first).
    const std::uint64_t misplaced =
        (sign & (digit << 1 | carry.digit)) | ((sign << 1 | carry.sign) & ~digit);
    const bool plain = (other | misplaced) == 0;
    // Adding a one at the first digit of each negative token carries through
    // its run to the byte after it.
    unsigned long long carried = 0;  // NOLINT(google-runtime-int): the intrinsic's type
    carry.negative = _addcarry_u64(static_cast<unsigned char>(carry.negative | carry.minus), digit,
                                   minus << 1, &carried);
    const std::uint64_t negative = _pext_u64(carried & ~digit, ends);
    carry.digit = digit >> 63;
    carry.sign = sign >> 63;
    carry.minus = minus >> 63;
    return {offset, last, plain ? count : kNotPlain, negative, feeds};
  }
}

// Whether the window at `window` holds a sign. Asked once a flush, and kept
// out of line, so that the registers of the loop around it are its own.
[[gnu::noinline]] bool has_sign(const char* window) noexcept {
  const __m512i bytes = load64(window);
  return (_mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('-')) |
          _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('+'))) != 0;
}

// Line feeds are added up in bytes of kLineFeedClass each, and counted at
// most this many windows at a time, so that no byte overflows.
constexpr std::size_t kMaxWindowsPerFlush = 63;

// Takes whole windows from `window` (which lies between tokens) while they
// are plain tokens, signs and whitespace and there is room. The token that
// runs into the window where it stops is left to the caller.
FastRun decode_windows(void* /*state*/, const char* window, const char* end, std::int32_t* out,
                       const std::int32_t* out_end) noexcept {
  // Built once a run of windows.
  const Constants k;
  // The window before, digits and gaps, where tokens that end in this one
  // begin; before the first it holds no digits. Its byte 0 is set to a gap,
  // for the lanes past the last token; a token's lane reaches at most 12
  // bytes back from its last digit, which lies at 63 or later.
  __m512i before = k.gap;
  bool short_mode = true;  // the last window's tokens were all short
  bool tiny_mode = true;   // and all tiny
  __m512i feeds = _mm512_setzero_si512();
  std::uint64_t newlines = 0;
  const auto count_feeds = [&] {
    const __m512i sums = _mm512_sad_epu8(feeds, _mm512_setzero_si512());
    newlines += static_cast<std::uint64_t>(_mm512_reduce_add_epi64(sums)) / kLineFeedClass;
    feeds = _mm512_setzero_si512();
  };
  const auto stop = [&] {
    count_feeds();
    return FastRun{window, out, newlines};
  };
  // Windows are classified two ahead, so that converting a window's tokens
  // does not wait on its classification. A flush takes windows that have a
  // whole one after them, so that the loop reads the one after that with no
  // check, at most a window past `end` (its padding); of the two classified
  // before the loop, one that would start past `end` is read at `end`. The
  // classes of a window past `end` are never used.
  const auto whole_ahead = [&] {
    constexpr auto kAhead = static_cast<std::ptrdiff_t>(kWindow);
    return end - window > kAhead
               ? windows_that_fit(window, end - kAhead, out, out_end, kMaxWindowsPerFlush)
               : 0;
  };
  const auto ahead = [end](const char* from, std::ptrdiff_t by) {
    return std::min(from + by, end);
  };
  Carry carry;
  WindowTokens masks = classify<true>(k, window, k.gap, carry);
  WindowTokens after = classify<true>(k, ahead(window, 64), masks.offset, carry);
  // Whether the windows ahead are classified with signs; either way gives
  // the same tokens, but on an input with signs most windows have one, and
  // on one without, none. Without signs from where the two windows in hand
  // have none, begin with no negative token (whose sign came before them)
  // and end in neither a sign nor a negative token; with them from the
  // first window that has one.
  const auto signs_ahead = [&] {
    return has_sign(window) || has_sign(ahead(window, 64)) ||
           (masks.negative | carry.sign | carry.minus | carry.negative) != 0 ||
           masks.count > kBulkValuesPerWindow || after.count > kBulkValuesPerWindow;
  };
  bool signs = signs_ahead();
  std::size_t windows = 0;
  // The windows of a flush, all classified one way; false where the run
  // stops at `window`.
  const auto take = [&](auto with_signs) __attribute__((always_inline)) {
    constexpr bool kSigns = decltype(with_signs)::value;
    for (; windows != 0; --windows) {
      // A plain window ends at most 32 tokens (which bounds the conversions'
      // loops); any other has kNotPlain or kMaybeSigns.
      if (masks.count > kBulkValuesPerWindow) {
        if (kSigns || masks.count != kMaybeSigns) return false;
        // Classified again with signs, from the carry of the window before,
        // which was plain, without signs: it ends in a digit or whitespace.
        carry = Carry{};
        carry.digit = static_cast<std::uint64_t>(is_digit_byte(window[-1]));
        masks = classify<true>(k, window, before, carry);
        after = classify<true>(k, ahead(window, 64), masks.offset, carry);
        signs = true;
        return true;
      }
      MAXAREA_MARK_BEGIN("avx512.window");
      const WindowTokens next = classify<kSigns>(k, window + 128, after.offset, carry);
      MAXAREA_MARK_END("avx512.window");
      // Without signs, no token is negative: the windows in hand at the
      // switch to classifying without them have no sign either.
      const std::uint64_t negative = kSigns ? masks.negative : 0;
      // By the last window's tokens: tiny, short or medium ones; each path
      // that fails leaves the window to the next, wider one.
      if (masks.count != 0 &&
          (!short_mode || ((!tiny_mode || !tiny_tokens(k, before, masks.offset, masks.last,
                                                       masks.count, negative, out)) &&
                           !short_tokens(k, before, masks.offset, masks.last, masks.count, negative,
                                         out, tiny_mode)))) {
        Medium got = medium_tokens<false>(k, before, masks.offset, masks.last, masks.count,
                                          negative, out, short_mode);
        if (got == Medium::in_range) [[unlikely]] {
          got = medium_tokens<true>(k, before, masks.offset, masks.last, masks.count, negative, out,
                                    short_mode);
        }
        if (got == Medium::failed) return false;
      }
      MAXAREA_MARK_BEGIN("avx512.accept");
      feeds = _mm512_add_epi8(feeds, masks.feeds);
      out += masks.count;
      before = _mm512_max_epu8(masks.offset, k.first_gap);
      masks = after;
      after = next;
      window += 64;
      MAXAREA_MARK_END("avx512.accept");
    }
    return true;
  };
  for (;;) {
    windows = whole_ahead();
    if (windows == 0) return stop();
    while (windows != 0) {
      if (!(signs ? take(std::true_type{}) : take(std::false_type{}))) {
        return stop();
      }
    }
    count_feeds();
    if (signs) signs = signs_ahead();
  }
}

// Nothing is read before `begin` (the window before the first holds no
// digits), and at most a window from `end` on: a window classified ahead
// that would start past `end` is read at `end`.
constexpr FastPath kPath{decode_windows, true, {0, kWindow}};
static_assert(within_padding(kPath.reach));

}  // namespace

namespace avx512 {

BulkDecodeResult bulk_decode(const char* begin, const char* end, std::int32_t* out,
                             std::size_t capacity) noexcept {
  return decode_bulk(kPath, nullptr, begin, end, out, capacity);
}

}  // namespace avx512
}  // namespace maxarea

MAXAREA_TARGET_END
