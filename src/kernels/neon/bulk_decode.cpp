// The NEON decoder. Windows of 64 bytes are taken one after another at a
// fixed stride, the next one classified while this one's tokens are taken,
// so that its loads never wait on them; a token that runs across the end of
// a window is taken with the window where it ends, from what the one before
// left (its trailing digits and sign).
//
// Classes: each byte's class comes from two table lookups, its line feeds
// are added up in a register, and its digits become a 64-bit mask (its '-'
// signs too, where it has any). The least class says at once whether the
// window is plain digits and whitespace, has '-' signs, or has another byte.
//
// Tokens: their ends are taken from the mask, from both ends of it at once,
// one bit operation each, and their lengths from the zeros below their
// ends. Each is loaded as the sixteen bytes that end at its last digit; a
// table lookup, its index row chosen by the length, lays its digits out as
// groups of three, one group to a 32-bit lane, and a dot product (UDOT)
// weighs each group's digits 100, 10 and 1; the row's constants take off the
// '0's. Groups are then joined by multiplies by 1000 and 10^6, four tokens
// to a register. Tokens of up to six digits take two groups, eight at a
// time; longer ones, up to twelve digits, take four, four at a time, and
// are checked for range once every fifteen windows (where one is out of
// range, those windows are taken again, checked one at a time); a window
// with signs is checked only where a token has ten digits or more. In a
// window with signs and no such token, each token's row lays the byte before
// its first digit into the lane that holds none of its digits, and a token
// whose byte there is '-' is negated; in one with such a token, the signs
// come from the masks, as a lane mask for each four values: a '-' added to
// the digits after it carries to the end of its token.
//
// A window that is not plain tokens, '-' signs and whitespace (another byte,
// a sign that starts no token, a token longer than twelve digits or out of
// range) stops the run, at the start of the token that runs into it; the
// driver's byte step takes it from there.
#include <arm_neon.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "kernels/decode_driver.hpp"
#include "kernels/kernels.hpp"
#include "kernels/model_marks.hpp"
#include "kernels/neon/target.hpp"
#include "token_bytes.hpp"

namespace maxarea {
namespace {

// ---------------------------------------------------------------------------
// Classes. Every class is a multiple of 64 but the line feed's, which is one
// more than the other whitespace's: summed over windows, the low six bits of
// a byte count the line feeds in its lane. Ordered so that the least class of
// a window tells it apart: from kSpaceClass up, digits and whitespace alone;
// kMinusClass, a '-' among them; 0, any other byte.

constexpr std::uint8_t kMinusClass = 0x40;
constexpr std::uint8_t kSpaceClass = 0x80;
constexpr std::uint8_t kLineFeedClass = 0x81;
constexpr std::uint8_t kDigitClass = 0xc0;

constexpr std::uint8_t class_of(unsigned c) {
  const auto byte = static_cast<char>(static_cast<unsigned char>(c));
  if (c >= 0x80) return 0;
  if (is_digit_byte(byte)) return kDigitClass;
  if (byte == '\n') return kLineFeedClass;
  if (is_space_byte(byte)) return kSpaceClass;
  if (byte == '-') return kMinusClass;
  return 0;
}

// Bytes 0x20 to 0x3f are looked up in a table of 32, 0 to 0x0f in one of 16;
// every byte with a class is in one of them.
constexpr std::uint8_t kHighFrom = 0x20;
static_assert([] {
  for (unsigned c = 0; c < 256; ++c) {
    const bool looked_up = c < 16 || (c >= kHighFrom && c < kHighFrom + 32);
    if (class_of(c) != 0 && !looked_up) return false;
  }
  return true;
}());

template <std::size_t kSize>
constexpr std::array<std::uint8_t, kSize> class_table(unsigned from) {
  std::array<std::uint8_t, kSize> t{};
  for (unsigned i = 0; i < kSize; ++i) t.at(i) = class_of(from + i);
  return t;
}
constexpr auto kClassesHigh = class_table<32>(kHighFrom);
constexpr auto kClassesLow = class_table<16>(0);

// ---------------------------------------------------------------------------
// Rows. A token is loaded as the sixteen bytes that end at its last digit;
// the digits of group g (0 the last three, up to 3) are bytes 13 - 3g to
// 15 - 3g. Its row, chosen by its length, lays group g out in lane 3 - g as
// 0, hundreds, tens, units, which the dot product weighs 0, 100, 10 and 1;
// an index of 0xff gives 0, for a byte that is not the token's. Each lane's
// constant is minus 48 times its weights, for the '0's of its digits.

using Bytes = std::array<std::uint8_t, 16>;
using Words = std::array<std::uint32_t, 4>;

// The most digits of a short token (two groups) and of a long one (four).
constexpr std::size_t kShortDigits = 6;
constexpr std::size_t kLongDigits = 12;

struct Row {
  Bytes index;
  Words constant;
};
static_assert(sizeof(Row) == 32);
constexpr auto kRows = [] {
  constexpr std::array<std::uint32_t, 3> kWeights{100, 10, 1};
  std::array<Row, kLongDigits + 1> t{};
  for (std::size_t length = 0; length <= kLongDigits; ++length) {
    Row& r = t.at(length);
    for (std::size_t group = 0; group < 4; ++group) {
      const std::size_t lane = 3 - group;
      r.index.at(4 * lane) = 0xff;
      std::uint32_t sum = 0;
      for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t byte = 13 - 3 * group + i;
        const bool digit = byte + length >= 16;
        r.index.at(4 * lane + 1 + i) = digit ? static_cast<std::uint8_t>(byte) : 0xff;
        if (digit) sum += kWeights.at(i);
      }
      r.constant.at(lane) = 0 - 48 * sum;
    }
  }
  return t;
}();

// A token of this many digits at most is in range, whatever its digits.
constexpr std::size_t kInRangeDigits = 9;

// Rows of tokens of up to kInRangeDigits digits in windows with signs. Lane
// 0 (group 3) holds none of their digits: there the row lays the byte before
// the first digit, less '-', 0 exactly for a negative token.
constexpr auto kSignByteRows = [] {
  std::array<Row, kInRangeDigits + 1> t{};
  for (std::size_t length = 0; length <= kInRangeDigits; ++length) {
    Row& r = t.at(length);
    r = kRows.at(length);
    r.index.at(3) = static_cast<std::uint8_t>(15 - length);
    r.constant.at(0) = 0 - std::uint32_t{'-'};
  }
  return t;
}();

// A long token's upper six digits h are at most 2147 exactly when
// h + kHighBias is at most kBulkMaxValue.
constexpr std::uint32_t kHighBias = 2147483648U - 2148;

// NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast,cppcoreguidelines-pro-bounds-constant-array-index)
[[gnu::always_inline]] inline uint8x16_t load16(const char* p) {
  return vld1q_u8(reinterpret_cast<const std::uint8_t*>(p));
}
// NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast,cppcoreguidelines-pro-bounds-constant-array-index)

// Tables, loaded through functions: clang's arm_neon.h has macros, which
// a member's initializer cannot take.
[[gnu::always_inline]] inline uint8x16x2_t load32(const std::uint8_t* p) { return vld1q_u8_x2(p); }
[[gnu::always_inline]] inline uint8x16_t load16(const std::uint8_t* p) { return vld1q_u8(p); }

MAXAREA_TARGET_BEGIN(MAXAREA_NEON_SETS)

// ---------------------------------------------------------------------------
// Constants, built once a run of windows.

struct Constants {
  uint8x16x2_t classes_high = load32(kClassesHigh.data());
  uint8x16_t classes_low = load16(kClassesLow.data());
  uint8x16_t high_from = vdupq_n_u8(kHighFrom);
  uint8x16_t below_digit = vdupq_n_u8(kLineFeedClass);
  uint8x16_t minus = vdupq_n_u8(kMinusClass);
  // Bit i % 8 in byte i: for the masks.
  uint8x16_t bit_weights = vreinterpretq_u8_u64(vdupq_n_u64(0x8040201008040201));
  uint8x16_t group_weights = vreinterpretq_u8_u32(vdupq_n_u32(0x010a6400));
  uint32x4_t high_bias = vdupq_n_u32(kHighBias);
};

// ---------------------------------------------------------------------------
// A window classified.

struct Window {
  uint8x16_t classes;   // its four vectors' classes summed, for the line feeds
  std::uint64_t digit;  // bit i: byte i is a digit
  std::uint64_t minus;  // bit i: byte i is '-'
  unsigned least;       // the least class of its bytes
};

// Four vectors of 0xff or 0 bytes folded to sixteen bytes: one pairwise add
// of two such results puts each one's bits, bit i for byte i, in a 64-bit
// lane (the first's in lane 0), so that the digits and the '-' signs share
// that last step.
[[gnu::always_inline]] inline uint8x16_t mask_halves(const Constants& k,
                                                     const std::array<uint8x16_t, 4>& m) {
  const uint8x16_t a = vpaddq_u8(vandq_u8(m[0], k.bit_weights), vandq_u8(m[1], k.bit_weights));
  const uint8x16_t b = vpaddq_u8(vandq_u8(m[2], k.bit_weights), vandq_u8(m[3], k.bit_weights));
  return vpaddq_u8(a, b);
}

[[gnu::always_inline]] inline Window classify(const Constants& k, const char* at) {
  Window w{};
  std::array<uint8x16_t, 4> classes{};
  std::array<uint8x16_t, 4> digits{};
  for (std::size_t v = 0; v < 4; ++v) {
    const uint8x16_t b = load16(at + 16 * v);
    // The first lookup gives 0 outside 0x20 to 0x3f, the second changes
    // nothing outside 0 to 0x0f.
    const uint8x16_t c =
        vqtbx1q_u8(vqtbl2q_u8(k.classes_high, vsubq_u8(b, k.high_from)), k.classes_low, b);
    classes.at(v) = c;
    digits.at(v) = vcgtq_u8(c, k.below_digit);
  }
  const uint8x16_t digit_halves = mask_halves(k, digits);
  const uint8x16_t least =
      vminq_u8(vminq_u8(classes[0], classes[1]), vminq_u8(classes[2], classes[3]));
  w.least = vminvq_u8(least);
  w.classes = vaddq_u8(vaddq_u8(classes[0], classes[1]), vaddq_u8(classes[2], classes[3]));
  if (w.least < kSpaceClass) {
    const uint8x16_t minus_halves =
        mask_halves(k, {vceqq_u8(classes[0], k.minus), vceqq_u8(classes[1], k.minus),
                        vceqq_u8(classes[2], k.minus), vceqq_u8(classes[3], k.minus)});
    const uint64x2_t both = vreinterpretq_u64_u8(vpaddq_u8(digit_halves, minus_halves));
    w.digit = vgetq_lane_u64(both, 0);
    w.minus = vgetq_lane_u64(both, 1);
  } else {
    w.digit = vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(digit_halves, digit_halves)), 0);
  }
  return w;
}

// ---------------------------------------------------------------------------
// Tokens. They are taken from both ends of the window at once, the first
// ones from `low` (bit i where byte i follows a token's last digit) and the
// last ones from `high` (the same bits reversed), so that each chain of bit
// operations is half as long. A group of values that the two ends both take
// is written twice, the same. `before` has bit i where byte i is not a
// digit and bit 63, so that rotated right by an end, its leading zeros are
// the digits before the end, up to the window's start; a token's sign is the
// bit of `signs` at its end. Past the last token an end is 64 and its
// length 0, which weighs nothing: a slot past the last value is written
// with 0.

constexpr std::uint64_t kTop = std::uint64_t{1} << 63;

// NOLINTBEGIN(cppcoreguidelines-pro-bounds-constant-array-index): rows by lengths, at most
// kLongDigits
struct Walk {
  const char* base;         // the window, less 16
  std::uint64_t low;        // the ends not yet taken from the first
  std::uint64_t high;       // and from the last
  std::uint64_t not_digit;  // `before` for the lengths
  std::uint64_t signs;      // bit i: a token with a '-' ends before byte i
  unsigned carried_digits;  // of the first token, in the window before

  [[gnu::always_inline]] static unsigned run_before(std::uint64_t before, unsigned end) {
    return static_cast<unsigned>(std::countl_zero(std::rotr(before, static_cast<int>(end))));
  }
  // The next token's groups, from the first end or from the last: lanes 3
  // to 0 its groups 3 to 0; with kSigned, bit 0 of `negative` is 1 if it
  // has a '-' (the bit of `signs` at its end); with kSignByte, its row is
  // from kSignByteRows.
  template <bool kSigned, bool kFromLast, bool kSignByte = false>
  [[gnu::always_inline]] uint32x4_t groups(const Constants& k, unsigned& negative) {
    unsigned end = 0;
    if constexpr (kFromLast) {
      const auto at = static_cast<unsigned>(std::countl_zero(high));
      high &= ~(kTop >> at);
      end = 63 - at;
    } else {
      end = static_cast<unsigned>(std::countr_zero(low));
      low &= low - 1;
    }
    unsigned length = run_before(not_digit, end);
    if constexpr (kSigned) negative = static_cast<unsigned>(signs >> (end & 63));
    if constexpr (!kFromLast) {
      length += carried_digits;
      carried_digits = 0;
    }
    const uint8x16x2_t row =
        vld1q_u8_x2(kSignByte ? kSignByteRows[length].index.data() : kRows[length].index.data());
    const uint8x16_t laid = vqtbl1q_u8(load16(base + end), row.val[0]);
    return vdotq_u32(vreinterpretq_u32_u8(row.val[1]), laid, k.group_weights);
  }
};
// NOLINTEND(cppcoreguidelines-pro-bounds-constant-array-index)

// Four short values from the groups of four tokens: groups 1 and 0 of
// each, joined.
[[gnu::always_inline]] inline uint32x4_t short_values(uint32x4_t a, uint32x4_t b, uint32x4_t c,
                                                      uint32x4_t d) {
  const uint32x4_t x =
      vreinterpretq_u32_u64(vzip2q_u64(vreinterpretq_u64_u32(a), vreinterpretq_u64_u32(b)));
  const uint32x4_t y =
      vreinterpretq_u32_u64(vzip2q_u64(vreinterpretq_u64_u32(c), vreinterpretq_u64_u32(d)));
  return vmlaq_n_u32(vuzp2q_u32(x, y), vuzp1q_u32(x, y), 1000);
}

// Eight short tokens from the first end, or the last kShortFromLast in the
// last slots of the eight (the first two copies, for the groups from the
// first end to write over), written in order from `out`.
constexpr std::size_t kShortFromLast = 6;
template <bool kFromLast>
[[gnu::always_inline]] inline void short_group(const Constants& k, Walk& w, std::int32_t* out) {
  unsigned unused = 0;
  std::array<uint32x4_t, 8> g{};
  if constexpr (kFromLast) {
    for (std::size_t i = 0; i < kShortFromLast; ++i) g.at(7 - i) = w.groups<false, true>(k, unused);
    g[0] = g[2];
    g[1] = g[2];
  } else {
    for (std::size_t i = 0; i < 8; ++i) g.at(i) = w.groups<false, false>(k, unused);
  }
  const int32x4x2_t values{{vreinterpretq_s32_u32(short_values(g[0], g[1], g[2], g[3])),
                            vreinterpretq_s32_u32(short_values(g[4], g[5], g[6], g[7]))}};
  vst1q_s32_x2(out, values);
}

// The `count` tokens of a window whose tokens have at most kShortDigits
// digits and no sign; up to seven slots past the last are written, never
// past the window's kBulkValuesPerWindow.
[[gnu::always_inline]] inline void short_tokens(const Constants& k, Walk& w, std::int32_t* out,
                                                std::size_t count) {
  if (count > 8) short_group<true>(k, w, out + count - 8);
  std::size_t done = 0;
  do {
    short_group<false>(k, w, out + done);
    done += 8;
  } while (done + kShortFromLast < count);
}

// The upper and lower six digits of two long tokens, in lanes 0 and 1, 2
// and 3.
[[gnu::always_inline]] inline uint32x4_t long_halves(uint32x4_t a, uint32x4_t b) {
  return vmlaq_n_u32(vuzp2q_u32(a, b), vuzp1q_u32(a, b), 1000);
}

// Signs of four values, bit i for value i: all ones in a negative value's
// lane, and 1.
struct SignRow {
  Words flip;  // loaded with `one` as a pair
  Words one;
};
constexpr auto kSignRows = [] {
  std::array<SignRow, 16> t{};
  for (unsigned m = 0; m < 16; ++m) {
    for (unsigned i = 0; i < 4; ++i) {
      t.at(m).one.at(i) = (m >> i) & 1;
      t.at(m).flip.at(i) = 0 - ((m >> i) & 1);
    }
  }
  return t;
}();

// Four long tokens from the first end, or the last kLongFromLast in the
// last three slots (the first a copy, for a group from the first end to
// write over), written in order from `out`. With kChecked, `seen` keeps
// the greatest of the biased upper digits and of the magnitudes (less one
// for a negative value), above kBulkMaxValue if one is out of range;
// without, every token has at most kInRangeDigits digits.
constexpr std::size_t kLongFromLast = 3;
template <bool kSigned, bool kChecked, bool kFromLast>
[[gnu::always_inline]] inline void long_group(const Constants& k, Walk& w, std::int32_t* out,
                                              uint32x4_t& seen) {
  // Signed tokens with no range check: the sign byte, less '-', in lane 0;
  // with one, the signs from the masks.
  constexpr bool kSignByte = kSigned && !kChecked;
  constexpr bool kSignMask = kSigned && kChecked;
  std::array<unsigned, 4> n{};
  std::array<uint32x4_t, 4> g{};
  if constexpr (kFromLast) {
    for (std::size_t i = 0; i < kLongFromLast; ++i) {
      const std::size_t j = 3 - i;
      g.at(j) = w.groups<kSignMask, true, kSignByte>(k, n.at(j));
    }
    g[0] = g[1];
    n[0] = n[1];
  } else {
    for (std::size_t i = 0; i < 4; ++i) {
      g.at(i) = w.groups<kSignMask, false, kSignByte>(k, n.at(i));
    }
  }
  const uint32x4_t ab = long_halves(g[0], g[1]);
  const uint32x4_t cd = long_halves(g[2], g[3]);
  const uint32x4_t high = vuzp1q_u32(ab, cd);
  uint32x4_t values = vmlaq_n_u32(vuzp2q_u32(ab, cd), high, 1'000'000);
  if constexpr (kSignByte) {
    // Each token's lane 0 went into its value at 10^9: taken out again, and
    // a token whose sign byte is '-' negated.
    const uint32x4_t sign_bytes = vuzp1q_u32(vuzp1q_u32(g[0], g[1]), vuzp1q_u32(g[2], g[3]));
    values = vmlsq_n_u32(values, sign_bytes, 1'000'000'000);
    const uint32x4_t flip = vceqzq_u32(sign_bytes);
    values = vsubq_u32(veorq_u32(values, flip), flip);
  }
  if constexpr (kChecked) seen = vmaxq_u32(seen, vaddq_u32(high, k.high_bias));
  if constexpr (kSignMask) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-bounds-constant-array-index): four bits
    const SignRow& sign =
        kSignRows[(n[0] & 1) | (n[1] & 1) << 1 | (n[2] & 1) << 2 | (n[3] & 1) << 3];
    const uint32x4x2_t row = vld1q_u32_x2(sign.flip.data());
    seen = vmaxq_u32(seen, vqsubq_u32(values, row.val[1]));
    values = vsubq_u32(veorq_u32(values, row.val[0]), row.val[0]);
  } else if constexpr (kChecked) {
    seen = vmaxq_u32(seen, values);
  }
  vst1q_s32(out, vreinterpretq_s32_u32(values));
}

// The `count` tokens of a window whose tokens have at most kLongDigits
// digits (without kChecked, kInRangeDigits); up to three slots past the last
// are written, never past the window's kBulkValuesPerWindow.
template <bool kSigned, bool kChecked>
[[gnu::always_inline]] inline void long_tokens(const Constants& k, Walk& w, std::int32_t* out,
                                               std::size_t count, uint32x4_t& seen) {
  if (count > 4) long_group<kSigned, kChecked, true>(k, w, out + count - 4, seen);
  std::size_t done = 0;
  do {
    long_group<kSigned, kChecked, false>(k, w, out + done, seen);
    done += 4;
  } while (done + kLongFromLast < count);
}

// The runs of 7, 10 and 13 digits among `digit`'s, bit i for one from byte i.
struct Runs {
  std::uint64_t seven;
  std::uint64_t ten;
  std::uint64_t thirteen;
};
constexpr Runs runs(std::uint64_t digit) {
  const std::uint64_t two = digit & digit >> 1;
  const std::uint64_t four = two & two >> 2;
  const std::uint64_t six = four & two >> 4;
  const std::uint64_t twelve = six & six >> 6;
  return {six & digit >> 6, six & four >> 6, twelve & digit >> 12};
}

// Line feeds are added up in bytes, four a window at most, and counted at
// most this many windows at a time, so that the count in a byte's low six
// bits does not overflow.
constexpr std::size_t kWindowsPerCount = 15;

// What a window leaves to the next: its last byte's class and the token
// that runs on past it.
struct Carry {
  std::uint64_t digit = 0;  // 1: the last byte is a digit
  std::uint64_t minus = 0;  // 1: it is '-' (neither: whitespace, or no window came before)
  unsigned digits = 0;      // the trailing digits
  std::uint64_t sign = 0;   // 1: a '-' comes before them
};

// Where a run of windows is.
struct State {
  const char* at;
  std::int32_t* out;
  Carry carry;
};

// Takes up to `count` windows from `s.at` (which lies between tokens, and
// which `next` is the classes of) while each is plain tokens, signs and
// whitespace, and their tokens are in range; false if one is not, `s.at`
// then at it. `next` is left as the classes of the window after the last
// taken. Without kEachWindow the range is not checked: `seen` keeps what it
// needs, for the caller to check once the windows are taken.
template <bool kEachWindow>
[[gnu::always_inline]] inline bool windows(const Constants& k, State& s, std::size_t count,
                                           uint8x16_t& feeds, uint32x4_t& seen, Window& next) {
  Carry& carry = s.carry;
  const char* at = s.at;
  std::int32_t* out = s.out;
  bool taken = true;
  if constexpr (!kEachWindow) MAXAREA_MARK_END("neon.batch");
  for (std::size_t n = 0; n < count; ++n) {
    // One region a window, its loop's test included: from here to here.
    if constexpr (!kEachWindow) {
      MAXAREA_MARK_END("neon.window");
      MAXAREA_MARK_BEGIN("neon.window");
    }
    // The next window is classified while this one's tokens are taken.
    const Window w = next;
    next = classify(k, at + kWindow);
    // Some byte below kMinusClass: another byte.
    if (w.least < kMinusClass) {
      taken = false;
      break;
    }
    const std::uint64_t digit = w.digit;
    const std::uint64_t not_digit = ~digit;
    const bool signed_ = w.least < kSpaceClass || carry.sign != 0;
    // The first token, which may have begun in the window before, and the
    // runs of digits of the others.
    const unsigned first = carry.digits + static_cast<unsigned>(std::countr_zero(not_digit));
    const Runs r = runs(digit);
    if ((r.thirteen | static_cast<std::uint64_t>(first > kLongDigits)) != 0) {
      taken = false;
      break;
    }
    const bool long_ = (r.seven | static_cast<std::uint64_t>(first > kShortDigits)) != 0;
    // Only a token of more than kInRangeDigits digits needs its range checked.
    const bool checked = (r.ten | static_cast<std::uint64_t>(first > kInRangeDigits)) != 0;
    Walk t{at - 16, 0, 0, not_digit | kTop, 0, carry.digits};
    std::uint64_t minus = 0;
    if (signed_) {
      minus = w.minus;
      // Every '-' follows no digit and comes before a digit (so a '-'
      // after a '-' fails too); one in the last byte is checked by the next
      // window.
      const std::uint64_t bad = (minus & (digit << 1 | carry.digit)) |
                                (minus & ~(digit >> 1) & ~kTop) | (carry.minus & ~digit & 1);
      if (bad != 0) {
        taken = false;
        break;
      }
      // A '-' before a token's first digit, added to the digits, carries
      // through them to the token's end (for windows whose tokens are
      // checked; the others read their signs from their bytes).
      if (checked) t.signs = (digit + (minus << 1 | carry.sign)) & not_digit;
    }
    // A byte after a digit that is not one ends a token: it is whitespace,
    // as a '-' after a digit is misplaced.
    const std::uint64_t ends = (digit << 1 | carry.digit) & not_digit;
    const auto tokens = static_cast<std::size_t>(std::popcount(ends));
    t.low = ends;
    t.high = ends;
    if (tokens != 0) {
      if (signed_) {
        if (checked) {
          long_tokens<true, true>(k, t, out, tokens, seen);
        } else {
          long_tokens<true, false>(k, t, out, tokens, seen);
        }
      } else if (long_) {
        long_tokens<false, true>(k, t, out, tokens, seen);
      } else {
        short_tokens(k, t, out, tokens);
      }
      if constexpr (kEachWindow) {
        if (vmaxvq_u32(seen) > kBulkMaxValue) {
          taken = false;
          break;
        }
      }
    }
    feeds = vaddq_u8(feeds, w.classes);
    out += tokens;
    // The token that runs on into the next window: its digits, and the '-'
    // before them.
    const auto trailing = static_cast<unsigned>(std::countl_zero(not_digit));
    carry.digits = trailing;
    carry.sign = (minus >> (63 - trailing)) & 1;
    carry.digit = digit >> 63;
    carry.minus = minus >> 63;
    at += kWindow;
  }
  if constexpr (!kEachWindow) {
    MAXAREA_MARK_END("neon.window");
    MAXAREA_MARK_BEGIN("neon.batch_end");
  }
  s.at = at;
  s.out = out;
  return taken;
}

// Takes whole windows from `at` (which lies between tokens) while there is
// room and each is plain tokens, signs and whitespace. The range of the
// tokens is checked once every kWindowsPerCount windows; where one is out
// of range, those windows are taken again, checked one at a time.
// NOLINTNEXTLINE(readability-non-const-parameter): FastPath::run's signature, `out` written
FastRun decode_windows(void* /*state*/, const char* at, const char* end, std::int32_t* out,
                       const std::int32_t* out_end) noexcept {
  const Constants k;
  State s{at, out, {}};
  std::uint64_t newlines = 0;
  Window next = classify(k, at);
  for (;;) {
    // Each run of windows: its start and its end are regions of their own.
    MAXAREA_MARK_BEGIN("neon.batch");
    const std::size_t count = windows_that_fit(s.at, end, s.out, out_end, kWindowsPerCount);
    if (count == 0) {
      MAXAREA_MARK_END("neon.batch");
      break;
    }
    const State before = s;
    const Window first = next;
    uint8x16_t feeds = vdupq_n_u8(0);
    uint32x4_t seen = vdupq_n_u32(0);
    bool taken = windows<false>(k, s, count, feeds, seen, next);
    if (vmaxvq_u32(seen) > kBulkMaxValue) {
      s = before;
      next = first;
      feeds = vdupq_n_u8(0);
      seen = vdupq_n_u32(0);
      taken = windows<true>(k, s, count, feeds, seen, next);
    }
    newlines += vaddlvq_u8(vandq_u8(feeds, vdupq_n_u8(kMinusClass - 1)));
    MAXAREA_MARK_END("neon.batch_end");
    if (!taken) break;
  }
  return {s.at - s.carry.digits - s.carry.sign, s.out, newlines};
}

MAXAREA_TARGET_END

// A window is taken only when it fits, but the one after it is classified
// all the same, up to 64 bytes from `end` on; a token is loaded as the
// sixteen bytes that end at its last digit, which may lie at byte 0 of a
// window, the first one at `begin`. A token at `begin` is left to the byte
// step: the byte before it, which a window with signs reads for its sign,
// is not the input's.
constexpr FastPath kPath{decode_windows, false, {16, 64}};
static_assert(within_padding(kPath.reach));

}  // namespace

namespace neon {

BulkDecodeResult bulk_decode(const char* begin, const char* end, std::int32_t* out,
                             std::size_t capacity) noexcept {
  return decode_bulk(kPath, nullptr, begin, end, out, capacity);
}

}  // namespace neon
}  // namespace maxarea
