// The AVX-512 decoder. Each 64-byte window is classified once into 64-bit
// masks (digits, whitespace, signs, line feeds), and the token boundaries and
// the signs are worked out with bit operations on those masks. A token is
// taken in the window of the whitespace byte that follows it: one byte
// compress lists where its tokens end, and byte permutes over this window and
// the one before lay each token out in a lane of its own, least significant
// digit first, sixteen short tokens (up to seven digits) or eight medium ones
// (up to fifteen) to a pair of registers, which multiply-adds then convert.
// A sign directly before a digit run and after whitespace is part of the
// token; any other window (another byte, a sign elsewhere, the end of the
// input, a token that may be too long or out of range) goes to a plain
// byte-by-byte loop, which applies the contract exactly and stops. Its
// functions are compiled for the sets in target.hpp and only called on CPUs
// that have them.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "kernels/avx512/intrinsics.hpp"
#include "kernels/avx512/target.hpp"
#include "kernels/exact_step.hpp"
#include "kernels/kernels.hpp"
#include "token_bytes.hpp"

MAXAREA_AVX512_BEGIN

namespace maxarea {
namespace {

constexpr std::uint64_t kMaxValue = 2147483647;
constexpr std::uint64_t kMaxMagnitude = kMaxValue + 1;  // of a negative token

// ---------------------------------------------------------------------------
// Constants. They are built once per run of windows and kept opaque to the compiler,
// which would otherwise rebuild each one in every window; there are
// registers enough to keep them all.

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
// How far back from its token's last digit each byte of a lane lies.
constexpr ByteTable kMediumBack = table<16>([](std::size_t, std::size_t byte) { return byte; });
constexpr ByteTable kShortBack = table<8>([](std::size_t, std::size_t byte) { return byte; });
// The position of the byte before each byte of a window, counted in the
// window before it and this one together: 63 + i.
constexpr ByteTable kBefore = table<1>([](std::size_t i, std::size_t) { return 63 + i; });

// Looked up by the low six bits of a byte: the byte itself where it is a
// digit or whitespace, all of which lie below 64, and otherwise a byte with
// other low six bits, which no byte looked up there can equal.
constexpr ByteTable kPlainBytes = table<1>([](std::size_t i, std::size_t) {
  const auto c = static_cast<char>(i);
  return is_digit_byte(c) || is_space_byte(c) ? i : i ^ 32;
});

[[gnu::always_inline]] inline __m512i load64(const void* p) { return _mm512_loadu_si512(p); }

struct Constants {
  // Written out, so that it is compiled here, for AVX-512, like every
  // function of this file; an implicit one would not be.
  Constants() {}  // NOLINT(modernize-use-equals-default)

  // Classification.
  __m512i zero_digit = opaque(_mm512_set1_epi8('0'));
  __m512i ten = opaque(_mm512_set1_epi8(10));
  __m512i plain_bytes = opaque(load64(kPlainBytes.data()));
  // A line feed less '0'.
  __m512i line_feed = opaque(_mm512_set1_epi8(static_cast<char>('\n' - '0')));
  __m512i minus = opaque(_mm512_set1_epi8('-'));
  __m512i plus = opaque(_mm512_set1_epi8('+'));
  __m512i before = opaque(load64(kBefore.data()));
  // 0xff in byte 0 alone: see decode_windows.
  __m512i first_byte = opaque(_mm512_maskz_set1_epi8(1, -1));
  // Lanes.
  __m512i medium_first = opaque(load64(kMediumFirst.data()));
  __m512i medium_second = opaque(load64(kMediumSecond.data()));
  __m512i medium_back = opaque(load64(kMediumBack.data()));
  __m512i short_first = opaque(load64(kShortFirst.data()));
  __m512i short_second = opaque(load64(kShortSecond.data()));
  __m512i short_back = opaque(load64(kShortBack.data()));
  // Conversion.
  __m512i tens = opaque(_mm512_set1_epi16(1 | 10 << 8));
  __m512i hundreds = opaque(_mm512_set1_epi32(1 | 100 << 16));
  __m512i ten_thousands = opaque(_mm512_set1_epi32(1 | 10000 << 16));
  // lo + hi * 10^8 from lo + hi * 2^32.
  __m512i fold = opaque(_mm512_set1_epi64((1LL << 32) - 100'000'000));
  __m512i max_value = opaque(_mm512_set1_epi64(static_cast<long long>(kMaxValue)));
  __m512i max_negative = opaque(_mm512_set1_epi64(static_cast<long long>(kMaxMagnitude)));
  // The bottom bit of each 8- or 16-bit lane of a mask.
  __mmask64 byte_bottoms = 0x0101010101010101ULL;
  __mmask64 word_bottoms = 0x0001000100010001ULL;
};

// ---------------------------------------------------------------------------
// Conversion. `last` holds, in its first bytes, the position of each token's
// last digit in the window before and this one together, and past the last
// token 0, the first byte of the window before, which no token reaches and
// which is never a digit there; `before` and `window` hold the two windows'
// bytes less '0'. A lane's bytes are that digit and the bytes before
// it, so that the lane's low bytes are the token's digits, least significant
// first, and what lies before the token (whitespace or a sign) comes next;
// the run of digits from the bottom of the lane is the token. Lanes past the
// last token hold none.

// The digits of the tokens that `pick` chooses, each in a lane of kLane
// bytes, as their values in groups of four digits (32 bits each, the lowest
// group first); `run` gets the digit run of every lane.
template <int kLane>
[[gnu::always_inline]] inline __m512i lanes(const Constants& k, __m512i before, __m512i window,
                                            __m512i last, __m512i pick, __m512i back,
                                            __mmask64& run) {
  const __m512i at = _mm512_permutexvar_epi8(pick, last);
  const __m512i offset = _mm512_permutex2var_epi8(before, _mm512_sub_epi8(at, back), window);
  const __mmask64 digit = _mm512_cmplt_epu8_mask(offset, k.ten);
  // The ones from the bottom of each lane: adding one at each lane's bottom
  // clears them. A full lane carries into the next, but a full lane fails.
  const __mmask64 bottoms = kLane == 8 ? k.byte_bottoms : k.word_bottoms;
  run = _kandn_mask64(_kadd_mask64(digit, bottoms), digit);
  return _mm512_madd_epi16(_mm512_maddubs_epi16(_mm512_maskz_mov_epi8(run, offset), k.tens),
                           k.hundreds);
}

// Sixteen short tokens at a time, the first of them `last`'s byte 0; bit i
// of `negative` says that token i is. False if a token may have eight digits
// or more (lanes past the last token hold no digit). Slots past the last token
// are written too: at most 32, as a window ends at most 32 tokens.
[[gnu::always_inline]] inline bool short_tokens(const Constants& k, __m512i before, __m512i window,
                                                __m512i last, std::uint64_t count,
                                                std::uint64_t negative, std::int32_t* out) {
  // Tokens i to i + 15, from lanes `first` and `second`; the digit runs of
  // their lanes.
  const auto sixteen = [&](std::uint64_t i, __m512i first, __m512i second)
      __attribute__((always_inline)) {
    __mmask64 run_a = 0;
    __mmask64 run_b = 0;
    const __m512i a = lanes<8>(k, before, window, last, first, k.short_back, run_a);
    const __m512i b = lanes<8>(k, before, window, last, second, k.short_back, run_b);
    const __m512i values = _mm512_madd_epi16(_mm512_packus_epi32(a, b), k.ten_thousands);
    const auto signs = static_cast<__mmask16>(negative >> i);
    // Most windows have no negative token.
    _mm512_storeu_si512(
        out + i,
        signs == 0 ? values : _mm512_mask_sub_epi32(values, signs, _mm512_setzero_si512(), values));
    return _kor_mask64(run_a, run_b);
  };
  __mmask64 runs = sixteen(0, k.short_first, k.short_second);
  if (count > 16) {
    const __m512i next = _mm512_set1_epi8(16);
    runs = _kor_mask64(runs, sixteen(16, _mm512_add_epi8(k.short_first, next),
                                     _mm512_add_epi8(k.short_second, next)));
  }
  // A full lane has its top byte in the run.
  return (runs & 0x8080808080808080ULL) == 0;
}

enum class Medium { failed, long_tokens, short_tokens };

// Eight medium tokens at a time. `failed`, with nothing decided, if a token
// may have sixteen digits or more or its value is out of range; otherwise
// whether one of eight digits or more was among them.
[[gnu::always_inline]] inline Medium medium_tokens(const Constants& k, __m512i before,
                                                   __m512i window, __m512i last,
                                                   std::uint64_t count, std::uint64_t negative,
                                                   std::int32_t* out) {
  std::uint32_t over = 0;
  // Tokens i to i + 7, from lanes `first` and `second`; the digit runs of
  // their lanes.
  const auto eight = [&](std::uint64_t i, __m512i first, __m512i second)
      __attribute__((always_inline)) {
    __mmask64 run_a = 0;
    __mmask64 run_b = 0;
    const __m512i a = lanes<16>(k, before, window, last, first, k.medium_back, run_a);
    const __m512i b = lanes<16>(k, before, window, last, second, k.medium_back, run_b);
    const __mmask64 runs = _kor_mask64(run_a, run_b);
    // Each token's lower and upper eight digits, as the low and high halves
    // of a 64-bit lane, tokens in order.
    const __m512i halves = _mm512_madd_epi16(_mm512_packus_epi32(a, b), k.ten_thousands);
    const __m512i values =
        _mm512_sub_epi64(halves, _mm512_mul_epu32(_mm512_srli_epi64(halves, 32), k.fold));
    const auto signs = static_cast<__mmask8>(negative >> i);
    // Tokens of up to nine digits are in range.
    if ((runs & 0x0200020002000200ULL) != 0) {
      over |=
          (std::uint32_t{_mm512_cmpgt_epu64_mask(values, k.max_value)} & ~std::uint32_t{signs}) |
          _mm512_cmpgt_epu64_mask(values, k.max_negative);
    }
    const __m512i exact =
        signs == 0 ? values : _mm512_mask_sub_epi64(values, signs, _mm512_setzero_si512(), values);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm512_cvtepi64_epi32(exact));
    return runs;
  };
  __mmask64 runs = eight(0, k.medium_first, k.medium_second);
  if (count > 8) {
    __m512i first = k.medium_first;
    __m512i second = k.medium_second;
    const __m512i next = _mm512_set1_epi8(8);
    for (std::uint64_t i = 8; i < count; i += 8) {
      first = _mm512_add_epi8(first, next);
      second = _mm512_add_epi8(second, next);
      runs = _kor_mask64(runs, eight(i, first, second));
    }
  }
  if (over != 0 || (runs & 0x8000800080008000ULL) != 0) return Medium::failed;
  // This only picks the path for the next window: a wrong answer here would
  // cost time, never a wrong value.
  return (runs & 0x0080008000800080ULL) != 0 ? Medium::long_tokens : Medium::short_tokens;
}

// ---------------------------------------------------------------------------
// The windows.

// The count of a window that holds more than tokens, signs and whitespace.
constexpr std::uint64_t kNotPlain = 64;

// What a window's classification needs to know of the window before, as
// bits: its last byte is a digit, or a sign; a negative token runs on from it
// (or its last byte is a minus). Its last byte is whitespace (or there was
// none) when it is neither: a window that is taken holds only digits,
// whitespace and signs.
constexpr std::uint64_t kCarryDigit = 1;
constexpr std::uint64_t kCarrySign = 2;
constexpr std::uint64_t kCarryNegative = 4;

// A window classified, with what the conversion needs.
struct Classified {
  __m512i offset;          // each byte less '0'
  __m512i last;            // see "Conversion" above
  std::uint64_t count;     // tokens that end in it; kNotPlain if it is not plain
  std::uint64_t negative;  // bit j: its token j is negative
  std::uint64_t carry;     // of it, for the window after
};

[[gnu::always_inline]] inline Classified classify(const Constants& k, const char* window,
                                                  std::uint64_t carry) {
  const __m512i bytes = load64(window);
  const __m512i offset = _mm512_sub_epi8(bytes, k.zero_digit);
  const std::uint64_t digit = _mm512_cmplt_epu8_mask(offset, k.ten);
  // Neither a digit nor whitespace.
  const std::uint64_t odd =
      _mm512_cmpneq_epi8_mask(_mm512_permutexvar_epi8(bytes, k.plain_bytes), bytes);
  // Bit i of `ends`: byte i - 1 is a token's last digit.
  std::uint64_t ends = 0;
  std::uint64_t negative = 0;
  std::uint64_t next = digit >> 63;
  bool plain = false;
  // A minus is a sign too, so that only a digit can be left in `carry`.
  if ((odd | carry >> 1) == 0) {
    // Nothing but digits and whitespace.
    ends = ~digit & (digit << 1 | carry);
    plain = true;
  } else {
    const std::uint64_t after_digit = digit << 1 | (carry & kCarryDigit);
    ends = ~digit & after_digit;
    const std::uint64_t minus = _mm512_cmpeq_epi8_mask(bytes, k.minus);
    const std::uint64_t sign = minus | _mm512_cmpeq_epi8_mask(bytes, k.plus);
    // Plain if every byte is a digit, whitespace or a sign, and every sign
    // follows whitespace and comes before a digit (for a sign in the last
    // byte, the digit is checked in the next window, and a sign in the first
    // byte after one in the window before fails there).
    const std::uint64_t after_token = after_digit | sign << 1;
    const std::uint64_t before_other = ~digit >> 1;
    const std::uint64_t sign_before = (carry >> 1) & ~digit & 1;
    plain = ((odd & ~sign) | (sign & (after_token | before_other)) | sign_before) == 0;
    // Adding a one at the first digit of each negative token carries through
    // its run to the byte after it.
    unsigned long long carried = 0;  // NOLINT(google-runtime-int): the intrinsic's type
    const unsigned char runs_on =
        _addcarry_u64(static_cast<unsigned char>(carry >> 2), digit, minus << 1, &carried);
    negative = _pext_u64(carried & ~digit, ends);
    next |= (sign >> 63) * kCarrySign | ((minus >> 63) | runs_on) * kCarryNegative;
  }
  // Past the last token, 0: see "Conversion" above.
  const __m512i last = _mm512_maskz_compress_epi8(ends, k.before);
  const auto count = plain ? static_cast<std::uint64_t>(std::popcount(ends)) : kNotPlain;
  return {offset, last, count, negative, next};
}

// Why a run of windows stopped: no room, the end, a window that only the
// exact loop can take, or a window for the other lanes (`short_lanes` after
// a window of short tokens alone, `medium_lanes` at one that short lanes
// cannot take).
enum class WideStop { room, end, other, short_lanes, medium_lanes };

// How far a run of windows got: the first window not taken, where the next
// value goes, the line feeds so far, and what the next window needs of the
// ones before it. `before` is the window before, less '0', where tokens that
// end in the next one begin; before the first it holds no digits. Its byte 0
// is set to 0xff, no digit, for the lanes past the last token: a token that
// ends in a window starts at most 15 bytes before it.
struct Windows {
  const char* window;
  std::int32_t* out;
  std::uint64_t newlines;
  __m512i before;
  std::uint64_t carry;
};

// Takes whole windows from `at.window` (which lies between tokens) while they
// are plain tokens, signs and whitespace that these lanes take and there is
// room. One loop for each lane width keeps only its own constants in
// registers; the other width's loop carries on from where it stops.
template <bool kShort>
[[gnu::noinline]] WideStop decode_windows(Windows& at, const char* end,
                                          const std::int32_t* out_end) {
  const Constants k;
  const char* window = at.window;
  std::int32_t* out = at.out;
  std::uint64_t newlines = at.newlines;
  __m512i before = at.before;
  std::uint64_t carry = at.carry;
  WideStop why = WideStop::other;
  // Takes the window `masks`, and classifies the window two after it, at
  // `ahead`, into `next` (from `after`, the one between), so that converting
  // a window does not wait on its classification.
  const auto take = [&](const Classified& masks, const char* ahead, const Classified& after,
                        Classified& next) __attribute__((always_inline)) {
    next = classify(k, ahead, after.carry);
    // A plain window ends at most 32 tokens (which bounds the conversions'
    // loops); any other has kNotPlain.
    if (masks.count > kBulkValuesPerBlock) return false;
    bool all_short = false;
    if (masks.count != 0) {
      if constexpr (kShort) {
        if (!short_tokens(k, before, masks.offset, masks.last, masks.count, masks.negative, out)) {
          why = WideStop::medium_lanes;
          return false;
        }
      } else {
        const Medium got =
            medium_tokens(k, before, masks.offset, masks.last, masks.count, masks.negative, out);
        if (got == Medium::failed) return false;
        all_short = got == Medium::short_tokens;
      }
    }
    newlines += static_cast<std::uint64_t>(
        std::popcount(_mm512_cmpeq_epi8_mask(masks.offset, k.line_feed)));
    out += masks.count;
    before = _mm512_or_si512(masks.offset, k.first_byte);
    carry = masks.carry;
    window += 64;
    if (all_short) why = WideStop::short_lanes;
    return !all_short;
  };
  const auto stop = [&] {
    at = {window, out, newlines, before, carry};
    return why;
  };
  // A window that would start past `end` is never taken, so `end` itself is
  // read instead (its padding): its classes are never used.
  Classified a = classify(k, window, carry);
  Classified b = classify(k, end - window >= 128 ? window + 64 : end, a.carry);
  Classified c;
  for (;;) {
    const auto room = static_cast<std::size_t>(out_end - out) / kBulkValuesPerBlock;
    const auto left = static_cast<std::size_t>(end - window) / 64;
    if (room == 0 || left == 0) {
      why = room == 0 ? WideStop::room : WideStop::end;
      return stop();
    }
    // Enough room and input for `windows` windows without checking again.
    std::size_t windows = std::min(room, left);
    // Three at a time, so that the classified windows take turns in place,
    // while the window two ahead lies before `end`.
    for (std::size_t turns = std::min(windows, left - 1) / 3; turns != 0; --turns, windows -= 3) {
      if (!take(a, window + 128, b, c) || !take(b, window + 128, c, a) ||
          !take(c, window + 128, a, b)) {
        return stop();
      }
    }
    for (; windows != 0; --windows) {
      if (!take(a, end - window >= 192 ? window + 128 : end, b, c)) return stop();
      a = b;
      b = c;
    }
  }
}

}  // namespace

namespace avx512 {

BulkDecodeResult bulk_decode(const char* begin, const char* end, std::int32_t* out,
                             std::size_t capacity) noexcept {
  std::size_t count = 0;
  std::uint64_t newlines = 0;
  const char* at = begin;
  for (;;) {
    Windows run{at, out + count, newlines, _mm512_set1_epi8(-1), 0};
    WideStop why = WideStop::short_lanes;
    do {
      why = why == WideStop::short_lanes ? decode_windows<true>(run, end, out + capacity)
                                         : decode_windows<false>(run, end, out + capacity);
    } while (why == WideStop::short_lanes || why == WideStop::medium_lanes);
    count = static_cast<std::size_t>(run.out - out);
    newlines = run.newlines;
    // Back to the start of the token that runs into the next window, its
    // sign included.
    const char* token = run.window;
    while (token > at && is_digit_byte(token[-1])) --token;
    if (token > at && (token[-1] == '-' || token[-1] == '+')) --token;
    if (why == WideStop::room) return {token, count, newlines};
    // Anything but plain tokens, signs and whitespace, a token the wide path
    // cannot decide, or the end: the exact loop, from the token that touches
    // the window, for one window at most.
    const char* limit = why == WideStop::end ? end : run.window + 64;
    const ExactStep step = decode_exactly(token, end, limit, out + count, capacity - count);
    count += step.count;
    newlines += step.newlines;
    at = step.at;
    if (step.stopped) return {at, count, newlines};
  }
}

}  // namespace avx512
}  // namespace maxarea

MAXAREA_AVX512_END
