// The portable decoder, in standard C++ on 64-bit words (swar.hpp). It has
// two fast paths, and moves to the other when the tokens suit it better: a
// window costs the same whatever its tokens, a token taken alone the same
// whatever its length, so short tokens go by windows and long ones alone.
//
// Windows: each 64-byte window is classified, eight bytes at a time, into a
// mask of its digits (and of its '-' signs, if it has any), its line feed
// count, and a check that it holds nothing but digits, whitespace and '-'.
// When every byte that is not a digit follows a digit (one byte between
// tokens, as in pairs one to a line), the digit mask alone is computed, and
// the byte after each token is looked up in a table as the token is taken.
// The tokens that end in the window come from the digit mask, one bit
// operation each. The longest token picks the conversion: tokens of at most
// four digits go two to a word, those of at most eight one to a word (loaded
// from the first digit, what follows the last shifted out), and those of nine
// or ten from the bytes that end at the last digit; a longer one (leading
// zeros, or out of range) is left to the byte step. A window starts between
// tokens: the next one starts after the last whitespace byte of this one, so
// no token is split between windows, and the bytes before `begin` are never
// taken for input.
//
// Tokens alone: from a token's first byte, the first non-digit of the next
// sixteen bytes is found with one mask a word; it must be whitespace, and
// the digits before it are converted from the bytes that end at the last
// one. Only the whitespace stepped over is looked at for line feeds. Until a
// '-' is met, tokens are taken as unsigned, with no sign to look for.
//
// What neither path takes (any other byte, '+', a malformed sign, a token
// too long or out of range), and the last bytes before `end`, go to a plain
// byte loop that applies the contract exactly, for one window's length.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "kernels/decode_driver.hpp"
#include "kernels/kernels.hpp"
#include "kernels/model_marks.hpp"
#include "kernels/portable/swar.hpp"
#include "token_bytes.hpp"

namespace maxarea {
namespace {

namespace swar = portable::swar;
using swar::Word;

// ---------------------------------------------------------------------------
// Classification of a window.

struct WindowClasses {
  std::uint64_t digit;     // bit i: byte i is a digit
  std::uint64_t newlines;  // line feeds in the window
  bool plain;              // every byte is a digit, whitespace or '-'
  bool signed_;            // a '-' is among them
};

// The digit bits of a window, from the low seven bits of each byte, and
// whether a byte from 0x80 up is among them (its bit may then be wrong).
struct Digits {
  std::uint64_t digit;  // bit i: byte i is a digit, if no byte is from 0x80 up
  bool high;            // a byte is from 0x80 up
};

template <std::size_t... I>
inline Digits digit_bits(const char* window, std::index_sequence<I...> /*words*/) {
  std::uint64_t non_digit = 0;
  Word high = 0;
  const auto digits = [&](std::size_t i) {
    const Word w = swar::load(window + 8 * i);
    non_digit |= swar::flag_bits(swar::non_digit(w & swar::kLow7) & swar::kHigh) << (8 * i);
    high |= w;
  };
  (digits(I), ...);
  return {~non_digit, (high & swar::kHigh) != 0};
}

inline Digits digit_bits(const char* window) {
  return digit_bits(window, std::make_index_sequence<kWindow / 8>{});
}

// Written out for each of the eight words (the compilers would keep a loop,
// with its shifts by a variable count). The classes are tested on the low
// seven bits alone, and a byte from 0x80 up makes the window not plain.
// Bytes that are not line feeds are added up in each byte, one at most a
// word, and summed at the end. With kAnySpace false, the whitespace is ' '
// and '\n' alone, which is fewer operations (a window with the others is
// then not plain).
template <bool kAnySpace, std::size_t... I>
inline WindowClasses classify(const char* window, std::uint64_t digit,
                              std::index_sequence<I...> /*words*/) {
  Word other = 0;
  Word no_minus = ~Word{0};
  Word non_feeds = 0;
  const auto checks = [&](std::size_t i) {
    const Word w = swar::load(window + 8 * i);
    const Word low = w & swar::kLow7;
    const Word nm = swar::unlike(low, '-');
    const Word nf = swar::unlike(low, '\n');
    const Word ns = kAnySpace ? swar::non_space(low) : swar::unlike(low, ' ') & nf;
    other |= (swar::non_digit(low) & nm & ns) | w;
    no_minus &= nm;
    non_feeds += (nf >> 7) & swar::kOnes;
  };
  (checks(I), ...);
  return {digit, kWindow - ((non_feeds * swar::kOnes) >> 56), (other & swar::kHigh) == 0,
          (no_minus & swar::kHigh) != swar::kHigh};
}

template <bool kAnySpace>
inline WindowClasses classify(const char* window, std::uint64_t digit) {
  return classify<kAnySpace>(window, digit, std::make_index_sequence<kWindow / 8>{});
}

// The '-' bits of a window, bit i for byte i.
template <std::size_t... I>
inline std::uint64_t minus_bits(const char* window, std::index_sequence<I...> /*words*/) {
  return ((swar::flag_bits(swar::equal_flags(swar::load(window + 8 * I), '-')) << (8 * I)) | ...);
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

// The longest token the fast path converts.
constexpr std::size_t kLongDigits = 10;

constexpr auto kKeep = [] {
  std::array<Keep, kLongDigits + 1> table{};
  for (std::size_t length = 0; length <= kLongDigits; ++length) {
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

// For each byte, what it is after a token: 0 whitespace other than a line
// feed, 1 << 8 a line feed, 1 anything else. Summed over the tokens of a
// window, the low byte counts the tokens not followed by whitespace and the
// rest the line feeds.
constexpr auto kSeparator = [] {
  std::array<std::uint16_t, 256> table{};
  for (std::size_t c = 0; c != table.size(); ++c) {
    const char byte = static_cast<char>(static_cast<unsigned char>(c));
    table[c] = byte == '\n' ? 1 << 8 : is_space_byte(byte) ? 0 : 1;
  }
  return table;
}();

struct Tokens {
  std::uint64_t ends;    // bit i: byte i follows a token's last digit
  std::uint64_t starts;  // bit i: byte i is a token's first digit
  std::uint64_t signs;   // bit i: byte i - 1 is '-'
};

// The lowest bit set of `bits`, taken off; 63 when none is left (a harmless
// slot then, past the last token).
inline std::size_t pop(std::uint64_t& bits) {
  const auto at = static_cast<std::size_t>(std::countr_zero(bits | std::uint64_t{1} << 63));
  bits &= bits - 1;
  return at;
}

// The next token's digits as values, from its first digit on (what follows
// the last is for the caller to shift out), its length, and the byte after
// it: 0, and the digits of no token, when none is left.
inline Word next_digits(const char* window, Tokens& t, std::size_t& start, std::size_t& length,
                        std::size_t& end) {
  end = pop(t.ends);
  start = pop(t.starts);
  length = end - start;
  return swar::load(window + start) ^ swar::repeat('0');
}

inline std::uint32_t after(const char* window, std::size_t end) {
  return kSeparator[static_cast<unsigned char>(window[end])];
}

// Tokens of at most four digits, two to a word: the first in its lower half,
// the second in its upper half, both converted at once. With kSeparated
// (the first token at byte 0, each other one byte after the one before),
// the starts are not looked up.
template <bool kSeparated>
inline std::size_t four_digit_tokens(const char* window, Tokens t, std::int32_t* out,
                                     std::uint32_t& separators) {
  std::size_t count = 0;
  std::size_t end = ~std::size_t{0};
  // In a local: `out` could alias the caller's sum.
  std::uint32_t sum = 0;
  // The digits at the top of the word, zeros below; for no token (at byte
  // 63), nothing in the lower half.
  const auto at_top = [&](bool token) {
    const std::size_t start = kSeparated ? (token ? end + 1 : 63) : pop(t.starts);
    end = pop(t.ends);
    sum += after(window, end);
    const Word digits = swar::load(window + start) ^ swar::repeat('0');
    return (digits << (63 - 8 * (end - start))) << 1;
  };
  while (t.ends != 0) {
    MAXAREA_MARK_BEGIN_EITHER(kSeparated, "portable.four_pair.separated", "portable.four_pair");
    const Word first = at_top(true);
    const std::size_t more = t.ends != 0 ? 1 : 0;
    const Word second = at_top(more != 0);
    Word both = (first >> 32) | second;
    both = ((both * (10 * 256 + 1)) >> 8) & 0x00ff00ff00ff00ff;
    both = ((both * (100 * 65536 + 1)) >> 16) & 0x0000ffff0000ffff;
    out[count] = static_cast<std::int32_t>(both & 0xffffffff);
    out[count + 1] = static_cast<std::int32_t>(both >> 32);
    count += 1 + more;
    MAXAREA_MARK_END_EITHER(kSeparated, "portable.four_pair.separated", "portable.four_pair");
  }
  // An odd token out leaves a second slot at byte 63, looked up for nothing.
  separators += sum - (after(window, 63) & (0 - static_cast<std::uint32_t>(count & 1)));
  return count;
}

// Tokens of at most eight digits: no range to check. Without signs, no sign
// is looked up.
template <bool kSigned>
inline std::size_t short_tokens(const char* window, Tokens t, std::int32_t* out,
                                std::uint32_t& separators) {
  std::size_t count = 0;
  std::size_t start = 0;
  std::size_t length = 0;
  std::size_t end = 0;
  std::uint32_t sum = 0;
  while (t.ends != 0) {
    MAXAREA_MARK_BEGIN_EITHER(kSigned, "portable.short.signed", "portable.short");
    const Word digits = next_digits(window, t, start, length, end);
    if constexpr (!kSigned) sum += after(window, end);
    const std::uint64_t value = swar::eight_digits(digits << (64 - 8 * length));
    out[count++] =
        kSigned ? with_sign(value, (t.signs >> start) & 1) : static_cast<std::int32_t>(value);
    MAXAREA_MARK_END_EITHER(kSigned, "portable.short.signed", "portable.short");
  }
  separators += sum;
  return count;
}

// Tokens of at most ten digits (anything longer has leading zeros, or is
// out of range, and is left to the byte step); false if one is longer or
// out of range. Both checks OR into one word a value that is below 2^31
// exactly when the token passes: the magnitude (less one for a '-'), and
// ten less the length.
template <bool kSigned>
inline bool long_tokens(const char* window, Tokens t, std::int32_t* out, std::size_t& count,
                        std::uint32_t& separators) {
  std::uint64_t seen = 0;
  std::uint32_t sum = 0;
  count = 0;
  while (t.ends != 0) {
    const std::size_t end = pop(t.ends);
    const std::size_t start = pop(t.starts);
    const std::size_t length = end - start;
    if constexpr (!kSigned) sum += after(window, end);
    const Keep keep = kKeep[std::min(length, kLongDigits)];
    // The two digits before the last eight: tens, then units.
    const Word two = digit_values(swar::load(window + end - 16), keep.first) >> 48;
    const std::uint64_t high = 10 * (two & 0xff) + (two >> 8);
    const std::uint64_t low =
        swar::eight_digits(digit_values(swar::load(window + end - 8), keep.second));
    const std::uint64_t magnitude = high * 100'000'000 + low;
    const std::uint64_t negative = kSigned ? (t.signs >> start) & 1 : 0;
    seen |= (magnitude - negative) | (kLongDigits - length);
    out[count++] = with_sign(magnitude, negative);
  }
  separators += sum;
  return (seen >> 31) == 0;
}

// Whether no run of digits is longer than four.
constexpr bool short_runs(std::uint64_t digit) {
  const std::uint64_t runs_2 = digit & (digit >> 1);
  return (runs_2 & (runs_2 >> 2) & (digit >> 4)) == 0;
}

// The longest token decides the conversion: runs of five digits or more,
// and of nine or more, are found by shifts. Without signs, the bytes after
// the tokens are summed in `separators` (kSeparator).
template <bool kSigned>
inline bool take_tokens(const char* window, Tokens tokens, std::uint64_t digit, std::int32_t* out,
                        std::size_t& taken, std::uint32_t& separators) {
  const std::uint64_t runs_2 = digit & (digit >> 1);
  const std::uint64_t runs_4 = runs_2 & (runs_2 >> 2);
  const std::uint64_t runs_9 = runs_4 & (runs_4 >> 4) & (digit >> 8);
  if (!kSigned && short_runs(digit)) {
    taken = four_digit_tokens<false>(window, tokens, out, separators);
    return true;
  }
  if (runs_9 == 0) {
    taken = short_tokens<kSigned>(window, tokens, out, separators);
    return true;
  }
  return long_tokens<kSigned>(window, tokens, out, taken, separators);
}

// What one of the two fast paths took.
struct PathRun {
  const char* at;          // the first byte not taken, between tokens
  std::uint64_t newlines;  // line feeds before it
  bool switch_paths;       // the tokens suit the other fast path better
};

// Windows cost the same whatever their tokens, a token at a time the same
// whatever its length: tokens of this many bytes and more (with their
// separators) go faster one at a time.
constexpr std::size_t kSwitchBytes = 9;

// Tokens taken one at a time between checks of their length.
constexpr std::size_t kTokenRound = 16;

// Takes whole windows from `at` (between tokens) while there is room and
// each is plain tokens and whitespace.
inline PathRun decode_windows(const char* at, const char* end, std::int32_t* out,
                              std::size_t& count, std::size_t capacity) {
  std::uint64_t newlines = 0;
  bool any_space = false;
  while (static_cast<std::size_t>(end - at) >= kWindow &&
         capacity - count >= kBulkValuesPerWindow) {
    MAXAREA_MARK_BEGIN("portable.window");
    const Digits d = digit_bits(at);
    const std::uint64_t digit = d.digit;
    std::uint64_t space = ~digit;
    const Tokens plain{~digit & (digit << 1), digit & ~(digit << 1), 0};
    std::size_t taken = 0;
    std::uint32_t separators = 0;
    std::uint64_t lines = 0;
    // When every byte that is not a digit ends a token (one byte between
    // tokens, no sign, the window starting with a digit), the bytes after
    // the tokens, looked up as they are taken, tell whether the window is
    // plain: it need not be classified.
    const bool separated = !d.high && plain.ends == space && space != 0;
    bool signed_ = false;
    MAXAREA_MARK_END("portable.window");
    if (!separated) {
      // Once a window needs the other whitespace, the rest of the run is
      // classified for all of it.
      WindowClasses c = any_space ? classify<true>(at, digit) : classify<false>(at, digit);
      if (!c.plain && !any_space) {
        any_space = true;
        c = classify<true>(at, digit);
      }
      if (!c.plain || d.high) break;
      lines = c.newlines;
      signed_ = c.signed_;
    }
    if (separated && short_runs(digit)) {
      // The common case of pairs one to a line: each token starts one byte
      // after the one before.
      taken = four_digit_tokens<true>(at, plain, out + count, separators);
    } else if (!signed_) {
      if (space == 0) break;  // one token (too long) fills the window
      if (!take_tokens<false>(at, plain, digit, out + count, taken, separators)) break;
    } else {
      const std::uint64_t minus = minus_bits(at, std::make_index_sequence<kWindow / 8>{});
      space &= ~minus;
      // Every '-' is preceded by whitespace (or the window's start) and
      // followed by a digit; one in the last byte starts the next window.
      const std::uint64_t bad_signs =
          (minus & ~((space << 1) | 1)) | (minus & ~(digit >> 1) & ~(std::uint64_t{1} << 63));
      if (bad_signs != 0 || space == 0) break;
      const Tokens tokens{~digit & (digit << 1), digit & ~(digit << 1), minus << 1};
      if (!take_tokens<true>(at, tokens, digit, out + count, taken, separators)) break;
    }
    MAXAREA_MARK_BEGIN("portable.window_end");
    if (separated) {
      if ((separators & 0xff) != 0) break;
      lines = separators >> 8;
    }
    count += taken;
    newlines += lines;
    // The next window starts after the last whitespace byte: what follows
    // it is a token that may go on past this window, and no line feed.
    at += kWindow - static_cast<std::size_t>(std::countl_zero(space));
    MAXAREA_MARK_END("portable.window_end");
    if (taken < kWindow / kSwitchBytes) return {at, newlines, true};
  }
  return {at, newlines, false};
}

// ---------------------------------------------------------------------------
// Tokens one at a time.

// The flags of the bytes that are not digits, exact up to the first one
// (a byte of 0x8a or more carries into the next, past it); `flags` is
// kHigh, less the flags to leave out.
constexpr Word non_digit_flags(Word w, Word flags = swar::kHigh) {
  const Word x = w ^ swar::repeat('0');
  return ((x + swar::repeat(0x76)) | x) & flags;
}

// For each byte, what it is after a token: 0 not whitespace, 1 whitespace,
// 3 a line feed (the line count is the value shifted right by one).
constexpr auto kAfterToken = [] {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t c = 0; c != table.size(); ++c) {
    const char byte = static_cast<char>(static_cast<unsigned char>(c));
    table[c] = byte == '\n' ? 3 : is_space_byte(byte) ? 1 : 0;
  }
  return table;
}();

// The most bytes a token takes with its separator ('-', ten digits and one
// whitespace byte), and those that must be left after the last one that is
// tried: the sixteen loaded from it and the byte after them, rounded up.
constexpr std::size_t kTokenBytes = 12;
constexpr std::size_t kTokenReach = 32;

// The value of the token at `p` (its first byte, '-' when `negative` is 1)
// whose first non-digit is `reach` bytes on, in `out`; the bytes it takes
// with its separator, or 0 when the fast path cannot take it (no digit,
// more than ten, out of range, or no whitespace after it).
inline std::size_t convert(const char* p, std::size_t reach, std::uint64_t negative,
                           std::int32_t* out, std::uint64_t& newlines) {
  const std::size_t length = reach - negative;
  if (length - 1 >= kLongDigits) return 0;
  const char* last = p + reach;
  const unsigned after = kAfterToken[static_cast<unsigned char>(*last)];
  const Keep keep = kKeep[length];
  // The digits before the last eight are the top two bytes of a word, the
  // rest zero: one multiply adds ten times the first to the second in the
  // top byte, and nothing below carries into it.
  const Word two = digit_values(swar::load(last - 16), keep.first);
  const std::uint64_t high = (two * (10 * 256 + 1)) >> 56;
  const std::uint64_t low = swar::eight_digits(digit_values(swar::load(last - 8), keep.second));
  const std::uint64_t magnitude = high * 100'000'000 + low;
  // Nine digits or fewer are always in range.
  if (after == 0 || (length == kLongDigits && magnitude - negative > kBulkMaxValue)) return 0;
  *out = with_sign(magnitude, negative);
  newlines += after >> 1;
  return reach + 1;
}

// The token at `p`, its first byte, as convert() takes it. Reads sixteen
// bytes before `p` and seventeen from it. Without kSigned, a '-' is not
// taken, and the sign costs nothing.
template <bool kSigned>
inline std::size_t one_token(const char* p, std::int32_t* out, std::uint64_t& newlines) {
  const Word first = swar::load(p);
  // A '-' in the first byte is counted with the digits, and taken off.
  const std::uint64_t negative = kSigned && (first & 0xff) == '-' ? 1 : 0;
  const Word nd1 = non_digit_flags(first, swar::kHigh ^ (negative << 7));
  const Word nd2 = non_digit_flags(swar::load(p + 8));
  // Nine digits, the most common length of wide sides, are told by a test
  // of the flags, and the length is then a constant: on that branch the
  // next token's loads wait for the sign alone, not for this one's length.
  const Word tenth = Word{0x8000} << (8 * negative);  // in nd2, the byte after them
  if (nd1 == 0 && (nd2 & ((tenth << 1) - 1)) == tenth) {
    return convert(p, 9 + negative, negative, out, newlines);
  }
  const auto t1 = static_cast<std::size_t>(std::countr_zero(nd1));
  const auto t2 = static_cast<std::size_t>(std::countr_zero(nd2));
  // Bytes to the first non-digit (sixteen when there is none).
  const std::size_t reach = (t1 >> 3) + ((t2 >> 3) & (0 - (t1 >> 6)));
  return convert(p, reach, negative, out, newlines);
}

// Up to `round` tokens from `at`, to `out`: how many were taken.
template <bool kSigned>
inline std::size_t token_round(const char*& at, std::int32_t* out, std::size_t round,
                               std::uint64_t& newlines) {
  std::size_t taken = 0;
  while (taken < round) {
    MAXAREA_MARK_BEGIN_EITHER(kSigned, "portable.token.signed", "portable.token");
    const std::size_t step = one_token<kSigned>(at, out + taken, newlines);
    if (step == 0) break;
    at += step;
    ++taken;
    MAXAREA_MARK_END_EITHER(kSigned, "portable.token.signed", "portable.token");
  }
  return taken;
}

// Takes tokens from `at` (between tokens) one at a time while there is
// room, in rounds that need no check of `end` or `capacity` inside. Tokens
// are taken without signs until a '-' stops them, and with signs from then
// on.
inline PathRun decode_tokens(const char* at, const char* end, std::int32_t* out, std::size_t& count,
                             std::size_t capacity) {
  std::uint64_t newlines = 0;
  bool signs = false;
  for (;;) {
    MAXAREA_MARK_BEGIN("portable.round");
    while (at < end && is_space_byte(*at)) newlines += static_cast<std::uint64_t>(*at++ == '\n');
    const auto left = static_cast<std::size_t>(end - at);
    if (capacity - count < kBulkValuesPerWindow || left < kTokenReach) break;
    const std::size_t round = std::min({kTokenRound, capacity - count - (kBulkValuesPerWindow - 1),
                                        (left - kTokenReach) / kTokenBytes + 1});
    const char* const from = at;
    std::int32_t* const to = out + count;
    std::uint64_t lines = 0;
    MAXAREA_MARK_END("portable.round");
    const std::size_t taken =
        signs ? token_round<true>(at, to, round, lines) : token_round<false>(at, to, round, lines);
    count += taken;
    newlines += lines;
    if (taken < round && !is_space_byte(*at)) {
      if (signs || *at != '-') break;
      signs = true;
      continue;
    }
    if (static_cast<std::size_t>(at - from) < taken * kSwitchBytes) return {at, newlines, true};
  }
  return {at, newlines, false};
}

// Takes tokens from `at` on either fast path, moving to the other while
// the tokens suit it better. `state` is true on the tokens path, where the
// next run goes on.
FastRun fast_run(void* state, const char* at, const char* end, std::int32_t* out,
                 const std::int32_t* out_end) noexcept {
  bool& on_tokens = *static_cast<bool*>(state);
  // A copy: with every use through the pointer, GCC 12 stops keeping the
  // paths' constants in registers.
  bool by_token = on_tokens;
  const auto capacity = static_cast<std::size_t>(out_end - out);
  std::size_t count = 0;
  std::uint64_t newlines = 0;
  for (;;) {
    const PathRun run = by_token ? decode_tokens(at, end, out, count, capacity)
                                 : decode_windows(at, end, out, count, capacity);
    at = run.at;
    newlines += run.newlines;
    if (!run.switch_paths) break;
    by_token = !by_token;
  }
  on_tokens = by_token;
  return {at, out + count, newlines};
}

// Windows start between tokens and never take a byte before `begin`; a
// token taken alone, and a long one in a window, is loaded as the sixteen
// bytes that end at its last digit (at most sixteen before its first byte).
// A window's last token is loaded as the word at its start, which may be
// the window's last byte: a word from `end` on.
constexpr FastPath kPath{fast_run, true, {16, 8}};
static_assert(within_padding(kPath.reach));

}  // namespace

namespace portable {

BulkDecodeResult bulk_decode(const char* begin, const char* end, std::int32_t* out,
                             std::size_t capacity) noexcept {
  // Each call starts with windows.
  bool by_token = false;
  return decode_bulk(kPath, &by_token, begin, end, out, capacity);
}

}  // namespace portable
}  // namespace maxarea
