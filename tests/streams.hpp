// Input generators shared by the tests: random and shaped token streams,
// and a long deterministic stream of values. Each is a pure function of its
// seed, so a case that fails can be replayed.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace maxarea::fixtures {

// Every odd shape of token, one of each, that a decoder must leave to the
// exact reader or take exactly, and that the generators below mix in: signs
// alone, doubled, after digits or before whitespace, a sign or digits
// followed by a letter, words and punctuation, NUL and other control bytes,
// bytes from 0x80 up (some with the low seven bits of a digit, whitespace,
// '-' or '+', alone, after digits or after nine of them), values at and past
// the limits, too many digits for 32 bits or for the 16 a decoder takes, and
// runs of zeros of 16 and 17 digits and longer than a 64-byte window.
inline const std::vector<std::string>& odd_tokens() {
  using namespace std::string_literals;
  // (GCC 12 gives a false -Wrestrict on the same with operator+.)
  const auto zeros_then = [](const char* sign, const char* digits) {
    std::string s = sign;
    s.append(70, '0');
    s += digits;
    return s;
  };
  static const std::vector<std::string> kTokens = {
      // Signs.
      "-",
      "+",
      "-1",
      "+1",
      "-5",
      "+7",
      "-0",
      "+0",
      "--1",
      "++1",
      "+-1",
      "-+1",
      "- 1",
      "+\n2",
      "-\n1",
      "5- 1",
      "1-2",
      "5-3",
      "1+2",
      "12+3",
      "5-3+4",
      "7-",
      "7+",
      "12-",
      "123456789-",
      "-1-",
      "-x",
      "+a",
      "-1x",
      "-12345678",
      "+12345678",
      "-123456789",
      // Words, junk after digits, punctuation.
      "x",
      "7x",
      "12abc",
      "abc",
      "four",
      "e5",
      "9x9",
      "0x1f",
      "1.5",
      ".5",
      "1,000",
      "'",
      "\\",
      "abc\r\ndef",
      // Control bytes, and bytes from 0x80 up.
      "\0"s,
      "1\0"s,
      "-\0"s,
      "\x01",
      "\x1f",
      "\x7f",
      "\x80",
      "\xff",
      "9\xff",
      "\xb0",
      "\xb0\xb0",
      "\xb9",
      "\xb9"
      "1",
      "1\xb5",
      "5\xb1",
      "7\xb9",
      "-\xb1",
      "\xa0",
      "12\xa0",
      "\x8a",
      "7\x8a",
      "\x89",
      "\x8d",
      "\xad"
      "5",
      "\xab"
      "5",
      "12345678\xb0",
      "123456789\x8a",
      // The limits, and past them.
      "2147483647",
      "+2147483647",
      "-2147483647",
      "-2147483648",
      "2147483648",
      "+2147483648",
      "-2147483649",
      "4294967296",
      "9999999999",
      "99999999999",
      "1234567890123456",
      "12345678901234567",
      "-12345678901234567",
      // Leading zeros.
      "0000000012",
      "00000000012",
      "000002147483648",
      "0000000000000000",
      "0000000000000001",
      "00000000000000001",
      "-0000000000000001",
      "-00000000000000001",
      "-000000002147483649",
      "00000000000000000000042",
      "00000000000000002147483647",
      "0000000000000000000000000000000042",
      zeros_then("", "7"),
      zeros_then("-", "2147483648"),
      zeros_then("+", "2147483648"),
  };
  return kTokens;
}

// An odd token that is one integer in range on its own, and its value.
struct OddInteger {
  std::string text;
  std::int32_t value;
};

// The value of `token` if it is one integer in range, all of it.
inline std::optional<std::int32_t> whole_integer(std::string_view token) {
  // from_chars takes no '+'.
  if (token.size() > 1 && token[0] == '+' && token[1] >= '0' && token[1] <= '9') {
    token.remove_prefix(1);
  }
  std::int32_t value = 0;
  const char* end = token.data() + token.size();
  const auto [stop, error] = std::from_chars(token.data(), end, value);
  if (error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

// Views of odd_tokens(): the tokens that are one integer in range, with
// their values; those with a sign anywhere; of these, the malformed ones
// (the reader fails on them, or reads them as more than one token); those
// with a byte from 0x80 up.
inline const std::vector<OddInteger>& odd_integers() {
  static const std::vector<OddInteger> kIntegers = [] {
    std::vector<OddInteger> integers;
    for (const std::string& token : odd_tokens()) {
      if (const auto value = whole_integer(token)) integers.push_back({token, *value});
    }
    return integers;
  }();
  return kIntegers;
}

template <typename Keep>
std::vector<std::string> odd_tokens_where(Keep keep) {
  std::vector<std::string> kept;
  std::copy_if(odd_tokens().begin(), odd_tokens().end(), std::back_inserter(kept), keep);
  return kept;
}

inline bool has_sign(std::string_view token) { return token.find_first_of("+-") != token.npos; }

inline const std::vector<std::string>& signed_odd_tokens() {
  static const std::vector<std::string> kSigned = odd_tokens_where(has_sign);
  return kSigned;
}

inline const std::vector<std::string>& malformed_signed_tokens() {
  static const std::vector<std::string> kMalformedSigned =
      odd_tokens_where([](const std::string& t) { return has_sign(t) && !whole_integer(t); });
  return kMalformedSigned;
}

inline const std::vector<std::string>& high_bit_odd_tokens() {
  static const std::vector<std::string> kHighBit = odd_tokens_where([](const std::string& t) {
    return std::any_of(t.begin(), t.end(), [](char c) { return (c & 0x80) != 0; });
  });
  return kHighBit;
}

// Random token streams, mostly the plain tokens the fast path takes, with
// the odd tokens mixed in.
inline std::string random_stream(std::mt19937_64& rng, std::size_t tokens, int oddity_percent) {
  static const char kSpaces[] = {' ', ' ', ' ', '\n', '\t', '\r', '\v', '\f'};
  std::string s;
  for (std::size_t t = 0; t < tokens; ++t) {
    const auto spaces = 1 + rng() % 3;
    for (std::size_t k = 0; k < spaces; ++k) s += kSpaces[rng() % sizeof kSpaces];
    if (static_cast<int>(rng() % 100) < oddity_percent) {
      s += odd_tokens()[rng() % odd_tokens().size()];
    } else {
      const int digits = 1 + static_cast<int>(rng() % 10);
      for (int d = 0; d < digits; ++d) s += static_cast<char>('0' + rng() % 10);
      if (digits == 10) s[s.size() - 10] = static_cast<char>('0' + rng() % 3);
    }
  }
  if (rng() % 2 != 0) s += '\n';
  return s;
}

// Streams of every token length from 1 to 20 digits (long ones mostly
// leading zeros, so that some are still in range), values at the limit and
// past it, runs of whitespace or digits longer than a window, and half of
// them with a token right at the start.
inline std::string shaped_stream(std::mt19937_64& rng, std::size_t size) {
  static const char* const kEdges[] = {
      "2147483647",
      "2147483648",
      "0000002147483647",
      "0000002147483648",
      "9999999999",
      "1000000000",
      // Out of range by a digit past the tenth, the last ten in range.
      "10000000001",
      "0000010000000003",
      "1000000000000000",
  };
  static const char kSpaces[] = {' ', '\n', '\t', '\r'};
  std::string s;
  bool first = rng() % 2 == 0;
  while (s.size() < size) {
    if (!first) {
      const std::size_t spaces = rng() % 10 == 0 ? 1 + rng() % 130 : 1;
      for (std::size_t k = 0; k < spaces; ++k) s += kSpaces[rng() % sizeof kSpaces];
    }
    first = false;
    if (rng() % 20 == 0) {
      s += kEdges[rng() % std::size(kEdges)];
      continue;
    }
    const std::size_t digits = rng() % 50 == 0 ? 60 + rng() % 20 : 1 + rng() % 20;
    const std::size_t zeros = digits > 9 ? digits - 9 + rng() % 3 : 0;
    for (std::size_t d = 0; d < digits; ++d) {
      s += d < zeros ? '0' : static_cast<char>('0' + rng() % 10);
    }
  }
  if (rng() % 2 != 0) s += ' ';
  return s;
}

// Random streams for the comparison with stream extraction: numbers of every
// width and sign (at and past the limits, leading zeros, too many digits),
// the odd tokens, runs of whitespace, and tokens glued together.
class StreamMaker {
 public:
  explicit StreamMaker(std::uint64_t seed) : rng_(seed) {}

  std::string stream() {
    const int odd_percent = pick(2) == 0 ? 0 : 12;
    std::string text;
    if (pick(3) == 0) text += spaces();
    const auto tokens = 1 + pick(40);
    for (std::uint64_t t = 0; t < tokens; ++t) {
      text += static_cast<int>(pick(100)) < odd_percent ? odd() : number();
      // Sometimes no separator at all: the next token is glued on.
      if (pick(12) != 0) text += spaces();
    }
    return text;
  }

 private:
  std::uint64_t pick(std::uint64_t n) { return rng_() % n; }

  std::string spaces() {
    static constexpr char kSpaces[] = {' ', '\t', '\n', '\v', '\f', '\r'};
    const auto length = pick(20) == 0 ? 50 + pick(300) : 1 + pick(4);
    std::string s;
    for (std::uint64_t i = 0; i < length; ++i) s += kSpaces[pick(6)];
    return s;
  }

  std::string digits(std::uint64_t length) {
    std::string s(1, static_cast<char>('1' + pick(9)));
    while (s.size() < length) s += static_cast<char>('0' + pick(10));
    return s;
  }

  std::string number() {
    static const char* const kLimits[] = {"2147483647",  "-2147483648", "+2147483647", "2147483648",
                                          "-2147483649", "4294967296",  "-0",          "0"};
    std::string sign = pick(4) == 0 ? "-" : pick(3) == 0 ? "+" : "";
    switch (pick(10)) {
      case 0:
        return kLimits[pick(std::size(kLimits))];
      case 1:  // leading zeros, now and then a run longer than a small block
        return sign + std::string(pick(8) == 0 ? 100 + pick(200) : 1 + pick(20), '0') +
               (pick(4) == 0 ? kLimits[pick(2)] : std::to_string(pick(100'000)));
      case 2:  // too many digits for 32 bits, or for 64
        return sign + digits(11 + pick(30));
      case 3:
      case 4:
        return sign + digits(1 + pick(10));
      default:
        return sign + std::to_string(pick(1000));
    }
  }

  const std::string& odd() { return odd_tokens()[pick(odd_tokens().size())]; }

  std::mt19937_64 rng_;
};

// 20,000 values spread over the whole 32-bit range, seven a line; `values`
// gets them in order.
inline std::string long_stream(std::vector<std::int32_t>& values) {
  std::string text;
  for (std::int32_t i = 0; i < 20'000; ++i) {
    const auto value =
        static_cast<std::int32_t>((static_cast<std::uint32_t>(i) * 2654435761U) % 2147483648U) - i;
    values.push_back(value);
    text += std::to_string(value) + (i % 7 == 6 ? "\n" : " ");
  }
  return text;
}

}  // namespace maxarea::fixtures
