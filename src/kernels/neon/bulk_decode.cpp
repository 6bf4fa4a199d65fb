// The NEON decoder. Each 64-byte window is classified, sixteen bytes at a
// time, by two table lookups into class bytes: the least of them says at
// once whether the window holds nothing but digits and whitespace, or
// '-' signs as well, or anything else; the digits (and the signs, if any)
// become 64-bit masks, and the line feeds are added up in a register. A
// window starts between tokens, and the next one after the last whitespace
// byte of this one, so that every token it takes ends in it. Tokens are
// found with bit operations on the masks, and each is loaded so that its
// load ends at its last digit; a table row chosen by its length weights its
// digits 10 and 1 in turn and what lies before it 0. Neighbouring bytes are
// then joined by pairwise adds, and the groups that they make by widening
// multiplies by 100, 10^4 and 10^8, several tokens to a register: four of up
// to seven digits, or two of up to twelve, whose range is checked. A '-'
// sign is found in the same load, in the byte before the first digit.
// Any window that is not plain tokens, '-' signs and whitespace (another
// byte, a sign that starts no token, a token that may be too long or out of
// range, the last bytes of the input) goes to the driver's byte step.
#include <arm_neon.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "kernels/decode_driver.hpp"
#include "kernels/kernels.hpp"
#include "kernels/model_marks.hpp"
#include "token_bytes.hpp"

namespace maxarea {
namespace {

// ---------------------------------------------------------------------------
// Classes. Ordered so that the least class of a window tells it apart: from
// kDigitClass up, digits and whitespace alone; kMinusClass, a '-' among them;
// 0, any other byte. Every byte that has a class is below 64.

constexpr std::uint8_t kLineFeedClass = 0x01;  // with kControlSpaceClass
constexpr std::uint8_t kMinusClass = 0x08;
constexpr std::uint8_t kDigitClass = 0x10;
constexpr std::uint8_t kControlSpaceClass = 0x20;  // '\t' to '\r'
constexpr std::uint8_t kBlankClass = 0x40;         // ' '

constexpr std::uint8_t class_of(unsigned c) {
  const auto byte = static_cast<char>(static_cast<unsigned char>(c));
  if (c >= 0x80) return 0;
  if (is_digit_byte(byte)) return kDigitClass;
  if (byte == '\n') return kControlSpaceClass | kLineFeedClass;
  if (byte == ' ') return kBlankClass;
  if (is_space_byte(byte)) return kControlSpaceClass;
  if (byte == '-') return kMinusClass;
  return 0;
}
static_assert([] {
  for (unsigned c = 64; c < 256; ++c) {
    if (class_of(c) != 0) return false;
  }
  return true;
}());

// The classes of bytes 0 to 31 and of 32 to 63, for two 32-byte lookups.
using Table = std::array<std::uint8_t, 32>;
constexpr Table class_table(unsigned from) {
  Table t{};
  for (unsigned i = 0; i < t.size(); ++i) t.at(i) = class_of(from + i);
  return t;
}
constexpr Table kClassesLow = class_table(0);
constexpr Table kClassesHigh = class_table(32);

// ---------------------------------------------------------------------------
// Weights. A token's digits end at the last byte of its load (or of its
// half of a register), the least significant there; neighbouring bytes are
// joined as tens and units, so the weights alternate 10, 1 up to that byte
// and are 0 below the token. A sign row has 0xff at the byte before the
// first digit, where a '-' makes the token negative.

using Row = std::array<std::uint8_t, 16>;

// The most digits of a short token, which takes half a register (its sign
// inside its eight bytes), and of a long one.
constexpr std::size_t kShortDigits = 7;
constexpr std::size_t kLongDigits = 12;

// Tokens of `length` digits ending at byte `last` of a row.
constexpr void weigh(Row& digits, Row& sign, std::size_t last, std::size_t length) {
  for (std::size_t j = last + 1 - length; j <= last; ++j)
    digits.at(j) = (last - j) % 2 == 0 ? 1 : 10;
  if (length != 0) sign.at(last - length) = 0xff;
}

template <std::size_t kRows>
struct Rows {
  std::array<Row, kRows> digits;
  std::array<Row, kRows> sign;
};

// Two short tokens to a register: row a * 8 + b for lengths a (bytes 0 to
// 7) and b (8 to 15).
constexpr auto kShort = [] {
  Rows<(kShortDigits + 1) * (kShortDigits + 1)> t{};
  for (std::size_t a = 0; a <= kShortDigits; ++a) {
    for (std::size_t b = 0; b <= kShortDigits; ++b) {
      const std::size_t row = a * (kShortDigits + 1) + b;
      weigh(t.digits.at(row), t.sign.at(row), 7, a);
      weigh(t.digits.at(row), t.sign.at(row), 15, b);
    }
  }
  return t;
}();

// One long token to a register, by its length.
constexpr auto kLong = [] {
  Rows<kLongDigits + 1> t{};
  for (std::size_t length = 0; length <= kLongDigits; ++length) {
    weigh(t.digits.at(length), t.sign.at(length), 15, length);
  }
  return t;
}();

// ---------------------------------------------------------------------------
// Constants, built once a run of windows.

[[gnu::always_inline]] inline uint8x16x2_t load_table(const Table& t) {
  return {{vld1q_u8(t.data()), vld1q_u8(t.data() + 16)}};
}

struct Constants {
  uint8x16x2_t classes_low = load_table(kClassesLow);
  uint8x16x2_t classes_high = load_table(kClassesHigh);
  uint8x16_t thirty_two = vdupq_n_u8(32);
  uint8x16_t digit_class = vdupq_n_u8(kDigitClass);
  uint8x16_t line_feed_class = vdupq_n_u8(kLineFeedClass);
  // Bit i % 8 in byte i: for the masks.
  uint8x16_t bit_weights = vreinterpretq_u8_u64(vdupq_n_u64(0x8040201008040201));
  uint8x16_t zero_digit = vdupq_n_u8('0');
  uint8x16_t minus = vdupq_n_u8('-');
  // Weights for neighbours, the first of each pair weighed 10^2, 10^4 or
  // 10^8 (see join()).
  uint8x16_t by_hundred = vreinterpretq_u8_u16(vdupq_n_u16(100 | 1 << 8));
  uint16x8_t by_ten_thousand = vreinterpretq_u16_u32(vdupq_n_u32(10000 | 1 << 16));
  uint32x4_t by_hundred_million =
      vreinterpretq_u32_u64(vdupq_n_u64(100000000 | std::uint64_t{1} << 32));
  uint64x2_t max_value = vdupq_n_u64(kBulkMaxValue);
};

// ---------------------------------------------------------------------------
// A window classified.

struct Window {
  std::array<uint8x16_t, 4> classes;
  std::uint64_t digit;  // bit i: byte i is a digit
  unsigned least;       // the least class of its bytes
};

// The bits of four vectors of 0xff or 0 bytes, bit i for byte i.
[[gnu::always_inline]] inline std::uint64_t mask(const Constants& k,
                                                 const std::array<uint8x16_t, 4>& m) {
  const uint8x16_t a = vpaddq_u8(vandq_u8(m[0], k.bit_weights), vandq_u8(m[1], k.bit_weights));
  const uint8x16_t b = vpaddq_u8(vandq_u8(m[2], k.bit_weights), vandq_u8(m[3], k.bit_weights));
  const uint8x16_t c = vpaddq_u8(a, b);
  return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(c, c)), 0);
}

// The bytes of the classes that are of `bit`'s class, as a mask.
[[gnu::always_inline]] inline std::uint64_t class_bits(const Constants& k,
                                                       const std::array<uint8x16_t, 4>& classes,
                                                       uint8x16_t bit) {
  return mask(k, {vtstq_u8(classes[0], bit), vtstq_u8(classes[1], bit), vtstq_u8(classes[2], bit),
                  vtstq_u8(classes[3], bit)});
}

[[gnu::always_inline]] inline Window classify(const Constants& k, const char* at) {
  Window w{};
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the bytes as NEON loads them
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(at);
  for (std::size_t v = 0; v < 4; ++v) {
    const uint8x16_t b = vld1q_u8(bytes + 16 * v);
    // A lookup gives 0 for an index from 32 up.
    w.classes.at(v) = vorrq_u8(vqtbl2q_u8(k.classes_low, b),
                               vqtbl2q_u8(k.classes_high, vsubq_u8(b, k.thirty_two)));
  }
  const uint8x16_t least =
      vminq_u8(vminq_u8(w.classes[0], w.classes[1]), vminq_u8(w.classes[2], w.classes[3]));
  w.least = vminvq_u8(least);
  w.digit = class_bits(k, w.classes, k.digit_class);
  return w;
}

// ---------------------------------------------------------------------------
// Tokens. Their ends are taken from `ends` (bit i: byte i follows a token's
// last digit), the lowest first; each taken off costs two operations in the
// chain from one to the next. `before` has bit i where byte i - 1 is no
// digit, and bit 0 (the window starts between tokens), so that a token's
// length is the run of zeros below its end. Past the last token, an end is
// 64 and its length 0, which weighs nothing: a slot past the last value is
// written with 0.

[[gnu::always_inline]] inline unsigned pop(std::uint64_t& ends) {
  const auto at = static_cast<unsigned>(std::countr_zero(ends));
  ends &= ends - 1;
  return at;
}

// The shifted word keeps bit 0 of `before`, so it is never 0 (which
// std::countl_zero would test for); for an end of 64 the shift is by 63.
[[gnu::always_inline]] inline unsigned length(std::uint64_t before, unsigned end) {
  return static_cast<unsigned>(__builtin_clzll(before << ((63 - end) & 63)));
}

// NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast,cppcoreguidelines-pro-bounds-constant-array-index)
// Bytes as NEON loads them; rows by lengths, which are at most the rows'.
[[gnu::always_inline]] inline uint8x8_t load8(const char* p) {
  return vld1_u8(reinterpret_cast<const std::uint8_t*>(p));
}
[[gnu::always_inline]] inline uint8x16_t load16(const char* p) {
  return vld1q_u8(reinterpret_cast<const std::uint8_t*>(p));
}
template <class T>
[[gnu::always_inline]] inline uint8x16_t row(const T& rows, std::size_t i) {
  return vld1q_u8(rows[i].data());
}
// NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast,cppcoreguidelines-pro-bounds-constant-array-index)

// Neighbouring lanes joined, the first of each pair times its weight, the
// second times 1, in lanes twice as wide: the groups of digits of the tokens
// in a register, the most significant first, become groups twice as long.
[[gnu::always_inline]] inline uint16x8_t join(uint8x16_t w, uint8x16_t x) {
  return vpaddq_u16(vmull_u8(vget_low_u8(x), vget_low_u8(w)), vmull_high_u8(x, w));
}
[[gnu::always_inline]] inline uint32x4_t join(uint16x8_t w, uint16x8_t x) {
  return vpaddq_u32(vmull_u16(vget_low_u16(x), vget_low_u16(w)), vmull_high_u16(x, w));
}
[[gnu::always_inline]] inline uint64x2_t join(uint32x4_t w, uint32x4_t x) {
  return vpaddq_u64(vmull_u32(vget_low_u32(x), vget_low_u32(w)), vmull_high_u32(x, w));
}

// Two short tokens, ending at a and b, in a register, their digits weighed.
struct ShortPair {
  uint8x16_t bytes;
  uint8x16_t weighed;
  std::size_t row;
};
[[gnu::always_inline]] inline ShortPair short_pair(const Constants& k, const char* at,
                                                   std::uint64_t& ends, std::uint64_t before) {
  const unsigned a = pop(ends);
  const unsigned b = pop(ends);
  const std::size_t r = length(before, a) * (kShortDigits + 1) + length(before, b);
  const uint8x16_t bytes = vcombine_u8(load8(at + a - 8), load8(at + b - 8));
  return {bytes, vmulq_u8(vsubq_u8(bytes, k.zero_digit), row(kShort.digits, r)), r};
}

// All ones in each 64-bit half of `p` whose token is negative.
[[gnu::always_inline]] inline uint64x2_t negative_halves(const Constants& k, uint8x16_t bytes,
                                                         uint8x16_t sign_row) {
  return vtstq_u64(vreinterpretq_u64_u8(vceqq_u8(bytes, k.minus)), vreinterpretq_u64_u8(sign_row));
}

// The tokens of a window whose tokens have at most kShortDigits digits,
// four at a time: digit pairs, then groups of four digits (x 100), then the
// values (x 10^4). Slots past the last token, up to four, are written.
template <bool kSigned>
[[gnu::always_inline]] inline void short_tokens(const Constants& k, const char* at,
                                                std::uint64_t ends, std::uint64_t before,
                                                std::int32_t* out) {
  while (ends != 0) {
    MAXAREA_MARK_BEGIN_EITHER(kSigned, "neon.short_four.signed", "neon.short_four");
    const ShortPair x = short_pair(k, at, ends, before);
    const ShortPair y = short_pair(k, at, ends, before);
    const uint8x16_t pairs = vpaddq_u8(x.weighed, y.weighed);
    uint32x4_t values = join(k.by_ten_thousand, join(k.by_hundred, pairs));
    if constexpr (kSigned) {
      const uint32x4_t flip =
          vuzp1q_u32(vreinterpretq_u32_u64(negative_halves(k, x.bytes, row(kShort.sign, x.row))),
                     vreinterpretq_u32_u64(negative_halves(k, y.bytes, row(kShort.sign, y.row))));
      values = vsubq_u32(veorq_u32(values, flip), flip);
    }
    vst1q_s32(out, vreinterpretq_s32_u32(values));
    out += 4;
    MAXAREA_MARK_END_EITHER(kSigned, "neon.short_four.signed", "neon.short_four");
  }
}

// The tokens of a window whose tokens have at most kLongDigits digits, two
// at a time: digit pairs, groups of four (x 100) and of eight (x 10^4), and
// the values (x 10^8); false if one is out of range. A slot past the last
// token may be written.
template <bool kSigned>
[[gnu::always_inline]] inline bool long_tokens(const Constants& k, const char* at,
                                               std::uint64_t ends, std::uint64_t before,
                                               std::int32_t* out) {
  uint64x2_t over = vdupq_n_u64(0);
  while (ends != 0) {
    MAXAREA_MARK_BEGIN_EITHER(kSigned, "neon.long_pair.signed", "neon.long_pair");
    const unsigned a = pop(ends);
    const unsigned b = pop(ends);
    const unsigned a_length = length(before, a);
    const unsigned b_length = length(before, b);
    const uint8x16_t a_bytes = load16(at - 16 + a);
    const uint8x16_t b_bytes = load16(at - 16 + b);
    const uint8x16_t pairs =
        vpaddq_u8(vmulq_u8(vsubq_u8(a_bytes, k.zero_digit), row(kLong.digits, a_length)),
                  vmulq_u8(vsubq_u8(b_bytes, k.zero_digit), row(kLong.digits, b_length)));
    const uint64x2_t magnitude =
        join(k.by_hundred_million, join(k.by_ten_thousand, join(k.by_hundred, pairs)));
    uint64x2_t values = magnitude;
    if constexpr (kSigned) {
      // Each token's sign lies in one of its two halves; the other is 0.
      const uint64x2_t negative =
          vpaddq_u64(negative_halves(k, a_bytes, row(kLong.sign, a_length)),
                     negative_halves(k, b_bytes, row(kLong.sign, b_length)));
      // A negative magnitude may be one more.
      over = vorrq_u64(over, vcgtq_u64(magnitude, vsubq_u64(k.max_value, negative)));
      values = vsubq_u64(veorq_u64(magnitude, negative), negative);
    } else {
      over = vorrq_u64(over, vcgtq_u64(magnitude, k.max_value));
    }
    vst1_s32(out, vreinterpret_s32_u32(vmovn_u64(values)));
    out += 2;
    MAXAREA_MARK_END_EITHER(kSigned, "neon.long_pair.signed", "neon.long_pair");
  }
  return vmaxvq_u32(vreinterpretq_u32_u64(over)) == 0;
}

// Whether a run of 8 digits, and one of 13, is among `digit`'s.
struct Runs {
  bool eight;
  bool thirteen;
};
constexpr Runs runs(std::uint64_t digit) {
  const std::uint64_t two = digit & digit >> 1;
  const std::uint64_t four = two & two >> 2;
  const std::uint64_t eight = four & four >> 4;
  return {eight != 0, (eight & four >> 8 & digit >> 12) != 0};
}

// Line feeds are added up in bytes, four a window at most, and counted at
// most this many windows at a time, so that no byte overflows.
constexpr std::size_t kMaxWindowsPerFlush = 63;

// Takes whole windows from `at` (which lies between tokens) while there is
// room and each is plain tokens, signs and whitespace.
FastRun decode_windows(void* /*state*/, const char* at, const char* end, std::int32_t* out,
                       const std::int32_t* out_end) noexcept {
  const Constants k;
  uint8x16_t feeds = vdupq_n_u8(0);
  std::uint64_t newlines = 0;
  std::size_t unflushed = 0;
  const auto flush = [&] {
    newlines += vaddlvq_u8(feeds);
    feeds = vdupq_n_u8(0);
    unflushed = 0;
  };
  while (static_cast<std::size_t>(end - at) >= kWindow &&
         static_cast<std::size_t>(out_end - out) >= kBulkValuesPerWindow) {
    MAXAREA_MARK_BEGIN("neon.window");
    const Window w = classify(k, at);
    MAXAREA_MARK_END("neon.window");
    if (w.least < kMinusClass) break;
    const std::uint64_t digit = w.digit;
    std::uint64_t space = ~digit;
    const bool signed_ = w.least < kDigitClass;
    if (signed_) {
      MAXAREA_MARK_BEGIN("neon.signs");
      const std::uint64_t minus = class_bits(k, w.classes, vdupq_n_u8(kMinusClass));
      space &= ~minus;
      // Every '-' follows whitespace (or starts the window) and comes before
      // a digit (or ends the window: the next one starts at it). A token at
      // byte 0 would read a '-' before the window for its own.
      const std::uint64_t bad = (minus & ~(space << 1 | 1)) |
                                (minus & ~(digit >> 1) & ~(std::uint64_t{1} << 63)) |
                                (digit & static_cast<std::uint64_t>(at[-1] == '-'));
      MAXAREA_MARK_END("neon.signs");
      if (bad != 0) break;
    }
    // A window of one token or part of one is left to the byte step.
    if (space == 0) break;
    MAXAREA_MARK_BEGIN("neon.tokens");
    const auto last_space = static_cast<unsigned>(std::countl_zero(space));
    const std::uint64_t ends = space & digit << 1;
    const std::uint64_t before = ~digit << 1 | 1;
    // The runs of digits of the tokens that end here, not of the one that
    // the next window starts with.
    const Runs r = runs(digit & ~std::uint64_t{0} >> last_space);
    MAXAREA_MARK_END("neon.tokens");
    if (!r.eight) {
      if (signed_) {
        short_tokens<true>(k, at, ends, before, out);
      } else {
        short_tokens<false>(k, at, ends, before, out);
      }
    } else if (r.thirteen || !(signed_ ? long_tokens<true>(k, at, ends, before, out)
                                       : long_tokens<false>(k, at, ends, before, out))) {
      break;
    }
    MAXAREA_MARK_BEGIN("neon.accept");
    const auto feeds_of = [&k](uint8x16_t c) { return vandq_u8(c, k.line_feed_class); };
    uint8x16_t window_feeds = vaddq_u8(vaddq_u8(feeds_of(w.classes[0]), feeds_of(w.classes[1])),
                                       vaddq_u8(feeds_of(w.classes[2]), feeds_of(w.classes[3])));
    // Summed apart, so that the running sum waits on one add a window.
    asm("" : "+w"(window_feeds));  // NOLINT(hicpp-no-assembler)
    feeds = vaddq_u8(feeds, window_feeds);
    out += std::popcount(ends);
    at += kWindow - last_space;
    if (++unflushed == kMaxWindowsPerFlush) flush();
    MAXAREA_MARK_END("neon.accept");
  }
  flush();
  return {at, out, newlines};
}

// Nothing from `end` on is read (a window is taken only when it fits); a
// token is loaded as the sixteen bytes that end at its last digit, which
// may lie at byte 0 of a window, the first one at `begin`.
constexpr FastPath kPath{decode_windows, true, {16, 0}};
static_assert(within_padding(kPath.reach));

}  // namespace

namespace neon {

BulkDecodeResult bulk_decode(const char* begin, const char* end, std::int32_t* out,
                             std::size_t capacity) noexcept {
  return decode_bulk(kPath, nullptr, begin, end, out, capacity);
}

}  // namespace neon
}  // namespace maxarea
