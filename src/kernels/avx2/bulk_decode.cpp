// The AVX2 decoder. Each 64-byte window is classified into masks of its
// digits and signs and a check that it holds nothing but digits, signs and
// whitespace. A token is taken in the window of the whitespace byte that
// follows it, and converted from a load that ends at its last digit, eight
// short or four medium tokens at a time, so that the cost does not depend on
// its length; a minus sign before it is found in the same load, and the
// value negated in the register. Windows are classified one ahead, so that
// finding a window's tokens does not wait on the one before. Any window that
// is not plain tokens and whitespace (a sign that does not start a token,
// the end of the input, or a token that may be too long or out of range)
// goes to the byte step (byte_step.hpp) for one window, and the windows go
// on after it. Its functions are compiled for AVX2, BMI and POPCNT (target.hpp) and
// only called on CPUs that have them.
#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "kernels/avx2/target.hpp"
#include "kernels/decode_driver.hpp"
#include "kernels/kernels.hpp"
#include "kernels/model_marks.hpp"
#include "token_bytes.hpp"

MAXAREA_TARGET_BEGIN(MAXAREA_AVX2_SETS)

namespace maxarea {
namespace {

// A value is in range when, plus 2^31, it is at most this.
constexpr std::uint64_t kMaxShifted = 0xffffffff;

// ---------------------------------------------------------------------------
// Constants. They are built once a run of windows and kept opaque to the
// compiler, which would otherwise rebuild each one from a general register
// in every window; in a register or on the stack they cost nothing in the
// loop.

[[gnu::always_inline]] inline __m256i opaque(__m256i v) {
  asm("" : "+x"(v));  // NOLINT(hicpp-no-assembler)
  return v;
}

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

struct Constants {
  // Written out, so that it is compiled here, for AVX2, like every function
  // of this file; an implicit one would not be.
  Constants() {}  // NOLINT(modernize-use-equals-default)

  // Classification.
  // Each digit and sign is the only byte with its low nibble in this table
  // (a byte from 0x80 up looks up zero).
  __m256i digit_sign_table = opaque(both_lanes(_mm_setr_epi8(
      '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', -128, '+', -128, '-', -128, -128)));
  // Each whitespace byte is the only byte below 0x80 with its low nibble in
  // this table (a byte from 0x80 up looks up zero).
  __m256i space_table = opaque(
      both_lanes(_mm_setr_epi8(' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0)));
  __m256i line_feed = opaque(_mm256_set1_epi8('\n'));
  // Conversion.
  __m256i zero_digit = opaque(_mm256_set1_epi8('0'));
  __m256i minus_digit = opaque(_mm256_set1_epi8('-' - '0'));
  __m256i tens = opaque(byte_pairs(1, 10));
  __m256i hundreds = opaque(word_pairs(1, 100));
  __m256i ten_thousands = opaque(word_pairs(1, 10000));
  __m256i reverse_8 =
      opaque(both_lanes(_mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8)));
  __m256i hundred_millions = opaque(_mm256_set1_epi64x(100'000'000));
  __m256i range_shift = opaque(_mm256_set1_epi64x(std::int64_t{1} << 31));
  // The top byte of the upper half of each 128-bit lane over the lower
  // half, its bottom byte over the upper half.
  __m256i spread_high_ends =
      opaque(both_lanes(_mm_setr_epi8(15, 15, 15, 15, 15, 15, 15, 15, 8, 8, 8, 8, 8, 8, 8, 8)));
};

// ---------------------------------------------------------------------------
// Classification of a window: its digits, and whether it holds nothing but
// digits and whitespace.

[[gnu::always_inline]] inline __m256i load32(const char* p) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

[[gnu::always_inline]] inline std::uint64_t join(__m256i low, __m256i high) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
         (std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32);
}

[[gnu::always_inline]] inline __m256i is_digit_or_sign(const Constants& k, __m256i bytes) {
  return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(k.digit_sign_table, bytes), bytes);
}

// Bit 4 of each byte as its top bit: set in digits, clear in signs.
[[gnu::always_inline]] inline __m256i bit_4(__m256i bytes) { return _mm256_slli_epi16(bytes, 3); }

[[gnu::always_inline]] inline __m256i is_space(const Constants& k, __m256i bytes) {
  return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(k.space_table, bytes), bytes);
}

// ---------------------------------------------------------------------------
// Conversion. A token is taken in the window of the whitespace byte that
// follows it (so that the window itself shows where it ends): bit i of
// `ends` says that byte i - 1 is a token's last digit. Every token is loaded
// so that its last digit is the last byte of its lane; the bytes are then
// reversed, so that the token is the run of digits at the low end of the
// lane, least significant digit first, and whatever comes before it
// (whitespace, then anything) is above. The token's digits and the
// whitespace byte or sign before it have all been checked (in this window,
// an earlier one, or by the byte step), so the sign of a byte less '0' is
// enough to find where the run ends: whitespace and signs are below '0',
// digits are not; whatever lies past that byte is masked off. In a window
// with signs (`Signed`), that byte also tells whether the token is negated:
// the magnitude is converted as it is and negated in the register.

// The next end: the offset of the byte after a token's last digit, 64 once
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

// All ones in each byte below '0' (as a signed byte): whitespace and signs
// are, digits are not. From the bytes themselves, so that finding the run
// does not wait on their digit values.
[[gnu::always_inline]] inline __m256i below_zero_digit(const Constants& k, __m256i bytes) {
  return _mm256_cmpgt_epi8(k.zero_digit, bytes);
}

// All ones in the bytes of each 64-bit lane below its first whitespace byte
// (`space` holds all ones in each whitespace byte): the token's digits.
[[gnu::always_inline]] inline __m256i below_first(__m256i space) {
  return _mm256_andnot_si256(space, _mm256_add_epi64(space, _mm256_set1_epi64x(-1)));
}

// Up to eight digits per 64-bit lane, least significant first, to the value
// of each group of four digits as 32 bits, the lower group first.
[[gnu::always_inline]] inline __m256i groups_of_4(const Constants& k, __m256i digits) {
  return _mm256_madd_epi16(_mm256_maddubs_epi16(digits, k.tens), k.hundreds);
}

// A minus sign in the byte that `next` marks in each 64-bit lane: its
// lowest bit, or nothing.
[[gnu::always_inline]] inline __m256i minus_at(const Constants& k, __m256i offset, __m256i next) {
  return _mm256_and_si256(_mm256_cmpeq_epi8(offset, k.minus_digit), next);
}

// All ones in each 64-bit lane without a minus sign in `minus`.
[[gnu::always_inline]] inline __m256i unsigned_lanes(__m256i minus) {
  return _mm256_cmpeq_epi64(minus, _mm256_setzero_si256());
}

// Each value negated where `keep` is zero and kept where it is all ones:
// keep - (value ^ keep) is the value for all ones and minus it for zero.
[[gnu::always_inline]] inline __m256i negate_32_unless(__m256i values, __m256i keep) {
  return _mm256_sub_epi32(keep, _mm256_xor_si256(values, keep));
}
[[gnu::always_inline]] inline __m256i negate_64_unless(__m256i values, __m256i keep) {
  return _mm256_sub_epi64(keep, _mm256_xor_si256(values, keep));
}

// The eight bytes that end before the next two ends, one to a 64-bit lane.
[[gnu::always_inline]] inline __m128i two_short(const char* window, std::uint64_t& ends) {
  const __m128i first = load8(window + pop_end(ends) - 8);
  return load8_high(first, window + pop_end(ends) - 8);
}

// Four tokens of at most seven digits, their eight bytes in `low` and
// `high`, as digit values, one token to a 64-bit lane (low | high). The
// digit runs are OR-ed into `runs`; a full lane is a token that may be
// longer. If `Signed`, `keep` is all ones in the lanes of the tokens without
// a minus sign.
template <bool Signed>
[[gnu::always_inline]] inline __m256i four_short(const Constants& k, __m128i low, __m128i high,
                                                 __m256i& runs, __m256i& keep) {
  const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
  const __m256i reversed = _mm256_shuffle_epi8(bytes, k.reverse_8);
  const __m256i offset = _mm256_sub_epi8(reversed, k.zero_digit);
  const __m256i run = below_first(below_zero_digit(k, reversed));
  runs = _mm256_or_si256(runs, run);
  if constexpr (Signed) {
    // The byte past the run: run + 1 (none when the run fills the lane).
    keep = unsigned_lanes(minus_at(k, offset, _mm256_sub_epi64(run, _mm256_set1_epi8(-1))));
  }
  return _mm256_and_si256(offset, run);
}

// Eight tokens of at most seven digits, tokens a..h in lanes a b | e f and
// c d | g h of the two registers. Both halves of each token go into one
// register as 16 bits (a b c d | e f g h, two halves each), so that one
// multiply-add gives all eight values in order. The signs' masks, packed
// the same way, come out one to a value.
template <bool Signed>
[[gnu::always_inline]] inline void eight_short(const Constants& k, const char* window,
                                               std::uint64_t& ends, std::int32_t* out,
                                               __m256i& runs) {
  const __m128i ab = two_short(window, ends);
  const __m128i cd = two_short(window, ends);
  const __m128i ef = two_short(window, ends);
  const __m128i gh = two_short(window, ends);
  __m256i keep_first;
  __m256i keep_second;
  const __m256i first = groups_of_4(k, four_short<Signed>(k, ab, ef, runs, keep_first));
  const __m256i second = groups_of_4(k, four_short<Signed>(k, cd, gh, runs, keep_second));
  __m256i values = _mm256_madd_epi16(_mm256_packus_epi32(first, second), k.ten_thousands);
  if constexpr (Signed) {
    values = negate_32_unless(values, _mm256_packs_epi32(keep_first, keep_second));
  }
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), values);
}

// The digit runs of two tokens of at most fifteen digits, one to a 128-bit
// lane (the sixteen bytes that end at each), as digit values: the lower
// eight digits in the upper 64 bits and the upper eight in the lower 64
// bits, each least significant first. If `Signed`, `minus` is nonzero in one
// 64-bit half of each lane whose token has a minus sign.
template <bool Signed>
[[gnu::always_inline]] inline __m256i two_medium(const Constants& k, const char* a, const char* b,
                                                 __m256i& runs, __m256i& minus) {
  const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(load16(a)), load16(b), 1);
  const __m256i reversed = _mm256_shuffle_epi8(bytes, k.reverse_8);
  const __m256i offset = _mm256_sub_epi8(reversed, k.zero_digit);
  // The run in each 64-bit half; the upper eight digits' run counts only
  // when the lower eight are all digits, that is when the lower eight's top
  // byte is in their run. The lower eight's bottom byte, the token's last
  // digit, is always in it.
  const __m256i runs_of_halves = below_first(below_zero_digit(k, reversed));
  const __m256i ends_in_run = _mm256_shuffle_epi8(runs_of_halves, k.spread_high_ends);
  const __m256i run = _mm256_and_si256(runs_of_halves, ends_in_run);
  runs = _mm256_or_si256(runs, run);
  if constexpr (Signed) {
    // The byte past the run: in the lower eight's half, run + 1, and in the
    // upper eight's, run + 1 once the lower eight are all digits (else the
    // run is empty there and nothing is subtracted).
    minus = minus_at(k, offset, _mm256_sub_epi64(run, ends_in_run));
  }
  return _mm256_and_si256(offset, run);
}

// Four tokens of at most fifteen digits. The digit runs are OR-ed into
// `runs`, and the values into `seen`: if `Signed`, the values plus 2^31,
// which are below 2^32 just when the values are in range.
template <bool Signed>
[[gnu::always_inline]] inline void four_medium(const Constants& k, const char* window,
                                               std::uint64_t& ends, std::int32_t* out,
                                               __m256i& runs, __m256i& seen) {
  const char* a = window + pop_end(ends) - 16;
  const char* b = window + pop_end(ends) - 16;
  const char* c = window + pop_end(ends) - 16;
  const char* d = window + pop_end(ends) - 16;
  // Tokens a and c in one register, b and d in the other. Their groups of
  // four digits, packed to 16 bits, come out as a b | c d, each the upper
  // eight digits' groups first; one multiply-add then leaves each token's
  // upper eight digits' value in the low half of a 64-bit lane and the
  // lower eight's above it.
  __m256i minus_ac;
  __m256i minus_bd;
  const __m256i ac = groups_of_4(k, two_medium<Signed>(k, a, c, runs, minus_ac));
  const __m256i bd = groups_of_4(k, two_medium<Signed>(k, b, d, runs, minus_bd));
  const __m256i halves = _mm256_madd_epi16(_mm256_packus_epi32(ac, bd), k.ten_thousands);
  __m256i values =
      _mm256_add_epi64(_mm256_mul_epu32(halves, k.hundred_millions), _mm256_srli_epi64(halves, 32));
  if constexpr (Signed) {
    // Both halves of each lane's sign, as a b | c d like the values.
    const __m256i minus = _mm256_or_si256(_mm256_unpacklo_epi64(minus_ac, minus_bd),
                                          _mm256_unpackhi_epi64(minus_ac, minus_bd));
    values = negate_64_unless(values, unsigned_lanes(minus));
    seen = _mm256_or_si256(seen, _mm256_add_epi64(values, k.range_shift));
  } else {
    seen = _mm256_or_si256(seen, values);
  }
  const __m256i packed =
      _mm256_permutevar8x32_epi32(values, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
}

// Tokens go in groups, so that the loops' trip counts rarely change from one
// window to the next; slots past the last token are overwritten later (or
// lie past the count). A window ends at most 32 tokens, so at most 32 slots
// are written. False if a token may have eight digits or more (it may also
// be one of the slots past the last token).
template <bool Signed>
[[gnu::always_inline]] inline bool short_tokens(const Constants& k, const char* window,
                                                std::uint64_t ends, std::uint64_t count,
                                                std::int32_t* out) {
  __m256i runs = _mm256_setzero_si256();
  // At least one group, even for no token: a window without one is rare
  // (whitespace, or the middle of a long token), and the loop is shorter.
  std::uint64_t i = 0;
  do {
    MAXAREA_MARK_BEGIN_EITHER(Signed, "avx2.short8.signed", "avx2.short8");
    eight_short<Signed>(k, window, ends, out + i, runs);
    i += 8;
    MAXAREA_MARK_END_EITHER(Signed, "avx2.short8.signed", "avx2.short8");
  } while (i < count);
  // A full lane has its top byte in the run.
  return _mm256_testz_si256(runs, _mm256_set1_epi64x(static_cast<long long>(0xffULL << 56))) != 0;
}

enum class Medium { failed, long_tokens, short_tokens };

// `failed`, with nothing decided, if a token may have sixteen digits or
// more or a value may be too large; otherwise whether one of eight digits
// or more may be among them.
template <bool Signed>
[[gnu::always_inline]] inline Medium medium_tokens(const Constants& k, const char* window,
                                                   std::uint64_t ends, std::uint64_t count,
                                                   std::int32_t* out) {
  __m256i runs = _mm256_setzero_si256();
  __m256i seen = _mm256_setzero_si256();
  std::uint64_t i = 0;
  do {
    MAXAREA_MARK_BEGIN_EITHER(Signed, "avx2.medium4.signed", "avx2.medium4");
    four_medium<Signed>(k, window, ends, out + i, runs, seen);
    i += 4;
    MAXAREA_MARK_END_EITHER(Signed, "avx2.medium4.signed", "avx2.medium4");
  } while (i < count);
  const __m256i too_large =
      _mm256_set1_epi64x(~static_cast<long long>(Signed ? kMaxShifted : kBulkMaxValue));
  const __m256i sixteenth = _mm256_setr_epi64x(static_cast<long long>(0xffULL << 56), 0,
                                               static_cast<long long>(0xffULL << 56), 0);
  if (_mm256_testz_si256(seen, too_large) == 0 || _mm256_testz_si256(runs, sixteenth) == 0) {
    return Medium::failed;
  }
  // This only picks the path for the next window: a wrong answer here would
  // cost time, never a wrong value, so no test can see it; bench/ can.
  const __m256i eighth = _mm256_setr_epi64x(0, static_cast<long long>(0xffULL << 56), 0,
                                            static_cast<long long>(0xffULL << 56));
  return _mm256_testz_si256(runs, eighth) != 0 ? Medium::short_tokens : Medium::long_tokens;
}

// Per-byte line feed counts, added up into 64-bit sums before they wrap.
struct LineFeeds {
  // Written out for the same reason as Constants().
  LineFeeds() : bytes(_mm256_setzero_si256()), sums(_mm256_setzero_si256()) {}

  __m256i bytes;
  __m256i sums;

  // `negative` holds minus the count in each byte (at most 2).
  void add(__m256i negative) { bytes = _mm256_sub_epi8(bytes, negative); }
  // Takes back a count that add() was given and flush() may have moved on.
  void take_back(__m256i negative) {
    const __m256i counts = _mm256_sub_epi8(_mm256_setzero_si256(), negative);
    sums = _mm256_sub_epi64(sums, _mm256_sad_epu8(counts, _mm256_setzero_si256()));
  }
  void flush() {
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(bytes, _mm256_setzero_si256()));
    bytes = _mm256_setzero_si256();
  }
  [[nodiscard]] std::uint64_t total() const {
    const __m128i two =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(two)) +
           static_cast<std::uint64_t>(_mm_extract_epi64(two, 1));
  }
};
// One window ahead is counted too.
constexpr std::size_t kMaxWindowsPerFlush = 126;

// A window classified: its digits and signs (`token`), the signs alone,
// whether it holds only digits, signs and whitespace, and a count of line
// feeds in each byte (0 to 2). Where every sign starts a token, `token`
// marks the tokens' bytes, and the ends of its runs are the tokens' ends.
struct WindowMasks {
  std::uint64_t token;
  std::uint64_t sign;
  bool plain;
  __m256i feeds;
};

[[gnu::always_inline]] inline WindowMasks classify(const Constants& k, const char* window) {
  const __m256i low = load32(window);
  const __m256i high = load32(window + 32);
  const __m256i low_token = is_digit_or_sign(k, low);
  const __m256i high_token = is_digit_or_sign(k, high);
  const __m256i plain = _mm256_and_si256(_mm256_or_si256(low_token, is_space(k, low)),
                                         _mm256_or_si256(high_token, is_space(k, high)));
  const __m256i feeds =
      _mm256_add_epi8(_mm256_cmpeq_epi8(low, k.line_feed), _mm256_cmpeq_epi8(high, k.line_feed));
  const std::uint64_t token = join(low_token, high_token);
  const std::uint64_t sign = token & ~join(bit_4(low), bit_4(high));
  return {token, sign, _mm256_testc_si256(plain, _mm256_set1_epi8(-1)) != 0, feeds};
}

// Whether each sign of a window starts a token: it follows whitespace (or
// the byte before the first window, where the decoder starts between
// tokens) and precedes a digit. Bit 0 of `last_token` says whether the
// byte before the window is a digit or sign. A sign in the last byte is
// checked with the next window, so that this one does not wait on it (no
// token ends at it, so the values taken here stand): a sign just before
// the window must be followed by a digit. Before the first window, that
// byte is read too; a sign there can only make this window fail.
[[gnu::always_inline]] inline bool signs_start_tokens(const WindowMasks& window, const char* bytes,
                                                      std::uint64_t last_token) {
  const auto last_sign = static_cast<std::uint64_t>(bytes[-1] == '-' || bytes[-1] == '+');
  const std::uint64_t digit = window.token & ~window.sign;
  const std::uint64_t digit_after = (digit >> 1) | (std::uint64_t{1} << 63);
  const std::uint64_t token_before = (window.token << 1) | last_token;
  return ((window.sign & (~digit_after | token_before)) | (last_sign & ~digit)) == 0;
}

// Converts the tokens that end in a window, short ones while `short_mode`
// holds; false if it cannot decide them.
template <bool Signed>
[[gnu::always_inline]] inline bool take_tokens(const Constants& k, const char* window,
                                               std::uint64_t ends, std::uint64_t count,
                                               std::int32_t* out, bool& short_mode) {
  if (short_mode && short_tokens<Signed>(k, window, ends, count, out)) return true;
  const Medium got = medium_tokens<Signed>(k, window, ends, count, out);
  short_mode = got == Medium::short_tokens;
  return got != Medium::failed;
}

// Takes whole windows from `window` (whose byte before is not a digit of the
// input, or lies before it) while they are plain tokens and whitespace and
// there is room. In windows with signs, and those after them (where a
// token may end whose sign came before), the signs are checked and the
// conversions negate; the others do without. The token that runs into the
// window where it stops is left to the caller; the line feeds of the
// windows taken are added to `feeds`.
[[gnu::always_inline]] inline FastRun decode_windows(const Constants& k, const char* window,
                                                     const char* end, std::int32_t* out,
                                                     const std::int32_t* out_end,
                                                     LineFeeds& feeds) {
  std::uint64_t last_token = 0;  // bit 0: the byte before the window is a digit or sign
  bool short_mode = true;        // the last window's tokens were all short
  bool last_signed = false;      // the last window had signs
  // The next window is classified a window ahead, so that finding its tokens
  // does not wait on the loads and conversions of the one before. Reading
  // it is harmless: it lies before `end` plus the padding. Its line feeds
  // are counted then, and taken back if it is not taken.
  WindowMasks masks = classify(k, window);
  feeds.add(masks.feeds);
  // `ahead`: the window after it was counted too.
  const auto stop = [&](bool ahead = false) {
    feeds.flush();
    feeds.take_back(classify(k, window).feeds);
    if (ahead) feeds.take_back(classify(k, window + 64).feeds);
    return FastRun{window, out, 0};  // the line feeds are in `feeds`
  };
  for (;;) {
    std::size_t windows = windows_that_fit(window, end, out, out_end, kMaxWindowsPerFlush);
    if (windows == 0) return stop();
    for (; windows != 0; --windows) {
      if (!masks.plain) return stop();
      MAXAREA_MARK_BEGIN("avx2.window");
      WindowMasks next = classify(k, window + 64);
      feeds.add(next.feeds);
      // Here, not where it is needed: GCC would sink the work to there.
      // NOLINTNEXTLINE(hicpp-no-assembler)
      asm volatile("" : "+r"(next.token), "+r"(next.sign), "+r"(next.plain));
      const std::uint64_t token = masks.token;
      const std::uint64_t ends = ~token & ((token << 1) | last_token);
      const auto count = static_cast<std::uint64_t>(std::popcount(ends));
      // A token that ends here may have its sign in the window before.
      const bool signs = masks.sign != 0;
      MAXAREA_MARK_END("avx2.window");
      const bool taken = !signs && !last_signed
                             ? take_tokens<false>(k, window, ends, count, out, short_mode)
                             : signs_start_tokens(masks, window, last_token) &&
                                   take_tokens<true>(k, window, ends, count, out, short_mode);
      if (!taken) return stop(true);
      MAXAREA_MARK_BEGIN("avx2.accept");
      last_signed = signs;
      out += count;
      last_token = token >> 63;
      window += 64;
      masks = next;
      MAXAREA_MARK_END("avx2.accept");
    }
    feeds.flush();
  }
}

// The constants are built once a run of windows. The line feeds' sums are
// kept here, out of the window loop, which is slower on long tokens with
// them in it.
FastRun fast_run(void* /*state*/, const char* at, const char* end, std::int32_t* out,
                 const std::int32_t* out_end) noexcept {
  const Constants k;
  LineFeeds feeds;
  FastRun run = decode_windows(k, at, end, out, out_end, feeds);
  run.newlines = feeds.total();
  return run;
}

// A token is loaded as the sixteen bytes that end at its last digit, which
// may be the first byte of the first window: fifteen bytes before `begin`
// (so a token at `begin` is left to the byte step). The window after the
// last one taken is classified too: up to a window from `end` on.
constexpr FastPath kPath{fast_run, false, {15, kWindow}};
static_assert(within_padding(kPath.reach));

}  // namespace

namespace avx2 {

BulkDecodeResult bulk_decode(const char* begin, const char* end, std::int32_t* out,
                             std::size_t capacity) noexcept {
  return decode_bulk(kPath, nullptr, begin, end, out, capacity);
}

}  // namespace avx2
}  // namespace maxarea

MAXAREA_TARGET_END
