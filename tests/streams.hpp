// Input generators shared by the tests: random and shaped token streams,
// and a long deterministic stream of values. Each is a pure function of its
// seed, so a case that fails can be replayed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace maxarea::fixtures {

// Every odd shape of token, one of each, that a decoder must leave to the
// exact reader or take exactly: signs alone, doubled or after digits, a sign
// or digits followed by a letter, NUL and other control bytes, bytes from
// 0x80 up (some with the low seven bits of a digit, whitespace, '-' or '+'),
// values at and past the limits, and runs of zeros, one longer than a
// 64-byte window.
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
      "-",
      "+",
      "--1",
      "++1",
      "+-1",
      "-+1",
      "- 1",
      "+\n2",
      "1-2",
      "12+3",
      "7-",
      "7+",
      "-1-",
      "-x",
      "+a",
      "x",
      "7x",
      "12abc",
      "0x1f",
      "1.5",
      ".5",
      "\0"s,
      "1\0"s,
      "-\0"s,
      "\x01",
      "\x1f",
      "\x7f",
      "\x80",
      "\xff",
      "\xb0",
      "5\xb1",
      "-\xb1",
      "\xa0",
      "\x8a",
      "\xad"
      "5",
      "\xab"
      "5",
      "-0",
      "+0",
      "2147483647",
      "+2147483647",
      "-2147483648",
      "2147483648",
      "+2147483648",
      "-2147483649",
      "4294967296",
      "99999999999",
      "-12345678901234567",
      "0000000000000000",
      "00000000000000001",
      "-0000000000000001",
      zeros_then("", "7"),
      zeros_then("-", "2147483648"),
  };
  return kTokens;
}

// Random token streams, mostly the plain tokens the fast path takes, with
// every kind of token it must leave to the exact reader mixed in (bytes from
// 128 up among them, some with the low seven bits of a digit, whitespace or
// a sign).
inline std::string random_stream(std::mt19937_64& rng, std::size_t tokens, int oddity_percent) {
  static const char* const kOdd[] = {"-5",
                                     "+7",
                                     "-",
                                     "+",
                                     "x",
                                     "12abc",
                                     "5-3",
                                     "2147483647",
                                     "2147483648",
                                     "-2147483648",
                                     "-2147483649",
                                     "+2147483647",
                                     "-0",
                                     "-+1",
                                     "4294967296",
                                     "99999999999",
                                     "0000000000000000000000000000000042",
                                     "00000000000000002147483647",
                                     "1234567890123456",
                                     "12345678901234567",
                                     "\xff",
                                     "\xb0",
                                     "7\xb9",
                                     "\xa0",
                                     "\x8a",
                                     "\xab\x35",
                                     "\xad\x35"};
  static const char kSpaces[] = {' ', ' ', ' ', '\n', '\t', '\r', '\v', '\f'};
  std::string s;
  for (std::size_t t = 0; t < tokens; ++t) {
    const auto spaces = 1 + rng() % 3;
    for (std::size_t k = 0; k < spaces; ++k) s += kSpaces[rng() % sizeof kSpaces];
    if (static_cast<int>(rng() % 100) < oddity_percent) {
      s += kOdd[rng() % std::size(kOdd)];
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
// odd tokens, runs of whitespace, and tokens glued together.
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

  std::string odd() {
    static const std::string kOdd[] = {
        "abc",  "four", "x",    "0x1f",  "1.5", ".5", "e5",   "+",
        "-",    "--1",  "+-2",  "12abc", "5-3", "7+", "9x9",  std::string(1, '\0'),
        "\x01", "\x7f", "\x80", "\xff",  "'",   "\\", "1,000"};
    return kOdd[pick(std::size(kOdd))];
  }

  std::mt19937_64 rng_;
};

// 20,000 values spread over the whole 32-bit range, seven a line; `values`
// gets them in order.
inline std::string long_stream(std::vector<std::int32_t>& values) {
  std::string text;
  for (std::int32_t i = 0; i < 20'000; ++i) {
    const auto value = static_cast<std::int32_t>((i * 2654435761U) % 2147483648U) - i;
    values.push_back(value);
    text += std::to_string(value) + (i % 7 == 6 ? "\n" : " ");
  }
  return text;
}

}  // namespace maxarea::fixtures
