// The portable decoder, in standard C++ on 64-bit words (swar.hpp). Each
// 64-byte window is classified, eight bytes at a time, into a mask of its
// digits and one of its '-' signs; from them come the tokens that end in
// the window, one bit operation each, and a check that the window holds
// nothing but tokens the fast path takes. A token is converted from the
// eight or sixteen bytes that end at its last digit, with the bytes before
// its first digit masked off, by a few multiplies. A window starts between
// tokens: the next one starts after the last whitespace byte of this one,
// so no token is ever split between two windows, and the bytes before
// `begin` are never looked at as input. A window that the fast path cannot
// take whole (any other byte, '+', a malformed sign, a token too long or
// out of range), and the last bytes before `end`, go to a plain byte loop
// that applies the contract exactly. Line feeds are counted at the end, in
// one pass over the bytes consumed.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "kernels/kernels.hpp"
#include "kernels/portable/swar.hpp"
#include "token_bytes.hpp"

namespace maxarea {
namespace {

namespace swar = portable::swar;
using swar::Word;

constexpr std::uint64_t kMaxValue = 2147483647;
constexpr std::size_t kMaxDigits = 16;
constexpr std::size_t kWindow = 64;

// ---------------------------------------------------------------------------
// The exact loop: the contract byte by byte, where the fast path cannot
// decide.

struct ExactStep {
  const char* at;     // where it stopped, or the token it left for later
  std::size_t count;  // values written
  bool stopped;       // false: `at` is a token at or past `limit`
};

// Takes tokens from `p` (between tokens) until one cannot be taken, or
// `room` values are written, or the next token starts at or after `limit`.
ExactStep decode_exactly(const char* p, const char* end, const char* limit, std::int32_t* out,
                         std::size_t room) {
  std::size_t count = 0;
  for (;;) {
    while (p < end && is_space_byte(*p)) ++p;
    if (p == end || count == room) return {p, count, true};
    if (p >= limit) return {p, count, false};
    const bool negative = *p == '-';
    const char* digits = negative || *p == '+' ? p + 1 : p;
    const char* q = digits;
    std::uint64_t value = 0;
    // One digit past the longest token is enough to know it is too long.
    while (q < end && is_digit_byte(*q) && static_cast<std::size_t>(q - digits) <= kMaxDigits) {
      value = value * 10 + static_cast<std::uint64_t>(*q - '0');
      ++q;
    }
    const auto length = static_cast<std::size_t>(q - digits);
    if (length == 0 || length > kMaxDigits || q == end || !is_space_byte(*q) ||
        value > kMaxValue + (negative ? 1 : 0)) {
      return {p, count, true};
    }
    out[count++] = static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(value)
                                                      : static_cast<std::int64_t>(value));
    p = q;
  }
}

// ---------------------------------------------------------------------------
// Classification of a window.

struct Classified {
  std::uint64_t digit;  // bit i: byte i is a digit
  std::uint64_t minus;  // bit i: byte i is '-'
  bool plain;           // every byte is a digit, whitespace or '-'
};

// Written out for each of the eight words (the compilers would keep a loop,
// with its shifts by a variable count).
template <std::size_t... I>
inline Classified classify(const char* window, std::index_sequence<I...> /*words*/) {
  std::uint64_t digit = 0;
  std::uint64_t minus = 0;
  Word other = 0;
  const auto word = [&](std::size_t i) {
    const Word w = swar::load(window + 8 * i);
    const Word d = swar::digit_flags(w);
    const Word m = swar::equal_flags(w, '-');
    other |= ~(d | m | swar::space_flags(w)) & swar::kHigh;
    digit |= swar::flag_bits(d) << (8 * i);
    minus |= swar::flag_bits(m) << (8 * i);
  };
  (word(I), ...);
  return {digit, minus, other == 0};
}

inline Classified classify(const char* window) {
  return classify(window, std::make_index_sequence<kWindow / 8>{});
}

// ---------------------------------------------------------------------------
// Conversion of the tokens that end in a window.

// The bytes of a token of `length` digits in the eight bytes that end at
// its last digit: the top `length` bytes (all of them from 8 up).
constexpr Word keep_top(std::size_t length) {
  return length >= 8 ? ~Word{0} : length == 0 ? 0 : ~Word{0} << (64 - 8 * length);
}

struct Keep {
  Word first;   // of the sixteen bytes that end at the last digit, the first eight
  Word second;  // and the last eight
};

constexpr auto kKeep = [] {
  std::array<Keep, kMaxDigits + 1> table{};
  for (std::size_t length = 0; length <= kMaxDigits; ++length) {
    table[length] = {keep_top(length > 8 ? length - 8 : 0), keep_top(length)};
  }
  return table;
}();

// The digits of `bytes` (a token's), as digit values, the bytes not kept zero.
constexpr Word digit_values(Word bytes, Word keep) { return (bytes ^ swar::repeat('0')) & keep; }

// The value as written out: minus the magnitude when `negative` is 1.
inline std::int32_t with_sign(std::uint64_t magnitude, std::uint64_t negative) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>((magnitude ^ (0 - negative)) + negative));
}

struct Tokens {
  std::uint64_t ends;    // bit i: byte i follows a token's last digit
  std::uint64_t starts;  // bit i: byte i is a token's first digit
  std::uint64_t signs;   // bit i: byte i - 1 is '-'
};

// Tokens of at most eight digits: no range to check.
inline std::size_t short_tokens(const char* window, Tokens t, std::int32_t* out) {
  std::size_t count = 0;
  while (t.ends != 0) {
    const auto end = static_cast<std::size_t>(std::countr_zero(t.ends));
    const auto start = static_cast<std::size_t>(std::countr_zero(t.starts));
    t.ends &= t.ends - 1;
    t.starts &= t.starts - 1;
    const std::size_t length = end - start;
    const Word digits = digit_values(swar::load(window + end - 8), ~Word{0} << (64 - 8 * length));
    out[count++] = with_sign(swar::eight_digits(digits), (t.signs >> start) & 1);
  }
  return count;
}

// Tokens of any length; false if one is longer than sixteen digits or out
// of range.
inline bool long_tokens(const char* window, Tokens t, std::int32_t* out, std::size_t& count) {
  std::uint64_t bad = 0;
  count = 0;
  while (t.ends != 0) {
    const auto end = static_cast<std::size_t>(std::countr_zero(t.ends));
    const auto start = static_cast<std::size_t>(std::countr_zero(t.starts));
    t.ends &= t.ends - 1;
    t.starts &= t.starts - 1;
    const std::size_t length = end - start;
    bad |= static_cast<std::uint64_t>(length > kMaxDigits);
    const Keep keep = kKeep[std::min(length, kMaxDigits)];
    const std::uint64_t high =
        swar::eight_digits(digit_values(swar::load(window + end - 16), keep.first));
    const std::uint64_t low =
        swar::eight_digits(digit_values(swar::load(window + end - 8), keep.second));
    const std::uint64_t magnitude = high * 100'000'000 + low;
    const std::uint64_t negative = (t.signs >> start) & 1;
    bad |= static_cast<std::uint64_t>(magnitude > kMaxValue + negative);
    out[count++] = with_sign(magnitude, negative);
  }
  return bad == 0;
}

// Takes whole windows from `at` (between tokens) while there is room and
// each is plain tokens and whitespace; returns where the first window not
// taken starts, between tokens.
inline const char* decode_windows(const char* at, const char* end, std::int32_t* out,
                                  std::size_t& count, std::size_t capacity) {
  while (static_cast<std::size_t>(end - at) >= kWindow && capacity - count >= kBulkValuesPerBlock) {
    const Classified c = classify(at);
    const std::uint64_t digit = c.digit;
    const std::uint64_t minus = c.minus;
    const std::uint64_t space = ~(digit | minus);
    // Every '-' is preceded by whitespace (or the window's start) and
    // followed by a digit; one in the last byte starts the next window.
    const std::uint64_t bad_signs =
        (minus & ~((space << 1) | 1)) | (minus & ~(digit >> 1) & ~(std::uint64_t{1} << 63));
    // No whitespace at all: one token (too long) fills the window.
    if (!c.plain || bad_signs != 0 || space == 0) return at;
    const Tokens tokens{~digit & (digit << 1), digit & ~(digit << 1), minus << 1};
    // Runs of nine digits or more.
    std::uint64_t runs = digit & (digit >> 1);
    runs &= runs >> 2;
    runs &= runs >> 4;
    runs &= runs >> 1;
    std::size_t taken = 0;
    if (runs == 0) {
      taken = short_tokens(at, tokens, out + count);
    } else if (!long_tokens(at, tokens, out + count, taken)) {
      return at;
    }
    count += taken;
    at += kWindow - static_cast<std::size_t>(std::countl_zero(space));
  }
  return at;
}

// Line feeds in [p, end): eight bytes at a time, each byte's count (0 or 1)
// added up in its own byte for up to 31 words, then all eight summed.
std::uint64_t count_line_feeds(const char* p, const char* end) {
  std::uint64_t total = 0;
  while (static_cast<std::size_t>(end - p) >= 8) {
    Word counts = 0;
    for (int k = 0; k < 31 && static_cast<std::size_t>(end - p) >= 8; ++k, p += 8) {
      counts += swar::equal_flags(swar::load(p), '\n') >> 7;
    }
    total += (counts * swar::kOnes) >> 56;
  }
  for (; p != end; ++p) total += static_cast<std::uint64_t>(*p == '\n');
  return total;
}

}  // namespace

namespace portable {

BulkDecodeResult bulk_decode(const char* begin, const char* end, std::int32_t* out,
                             std::size_t capacity) noexcept {
  std::size_t count = 0;
  const char* at = begin;
  for (;;) {
    at = decode_windows(at, end, out, count, capacity);
    if (capacity - count < kBulkValuesPerBlock) break;
    // A window the fast path cannot take, or the last bytes: the exact loop,
    // for one window at most.
    const char* limit = static_cast<std::size_t>(end - at) >= kWindow ? at + kWindow : end;
    const ExactStep step = decode_exactly(at, end, limit, out + count, capacity - count);
    count += step.count;
    at = step.at;
    if (step.stopped) break;
  }
  return {at, count, count_line_feeds(begin, at)};
}

}  // namespace portable
}  // namespace maxarea
