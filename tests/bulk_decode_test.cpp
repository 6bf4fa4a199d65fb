// Every kernel set's decoder against the contract and against the exact
// reader: the same values, the same failures and the same stopping points, on
// random streams, at every position of a token inside a 64-byte window and
// at every block size. One table of sets runs every case; a set that this
// CPU cannot run reports itself skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernels/kernels.hpp"
#include "max_area.hpp"
#include "token_reader.hpp"

namespace maxarea {
namespace {

bool space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

// The decoder contract written out plainly, without the capacity rule.
BulkDecodeResult reference_decode(const char* begin, const char* end, std::vector<int>& out) {
  const char* p = begin;
  std::uint64_t newlines = 0;
  for (;;) {
    while (p < end && space(*p)) newlines += *p++ == '\n';
    const bool negative = p < end && *p == '-';
    const char* first = p < end && (negative || *p == '+') ? p + 1 : p;
    const char* q = first;
    while (q < end && digit(*q)) ++q;
    if (q == first || q == end || !space(*q) || q - first > 16) break;
    std::int64_t value = 0;
    for (const char* d = first; d < q; ++d) value = value * 10 + (*d - '0');
    if (negative) value = -value;
    if (value < -2147483648LL || value > 2147483647) break;
    out.push_back(static_cast<int>(value));
    p = q;
  }
  return {p, out.size(), newlines};
}

// Random token streams, mostly the plain tokens the fast path takes, with
// every kind of token it must leave to the exact reader mixed in (bytes from
// 128 up among them, some with the low seven bits of a digit, whitespace or
// a sign).
std::string random_stream(std::mt19937_64& rng, std::size_t tokens, int oddity_percent) {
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

}  // namespace

void PrintTo(const Kernels& set, std::ostream* os) { *os << set.name << " kernels"; }

namespace {

class BulkDecodeTest : public ::testing::TestWithParam<Kernels> {
 protected:
  void SetUp() override {
    const Kernels& set = GetParam();
    if (set.decode == nullptr) GTEST_SKIP() << "the " << set.name << " set has no decoder";
    if (!set.runs_here()) {
      GTEST_SKIP() << "this CPU lacks the instruction sets of the " << set.name << " kernels";
    }
    decoder_ = set.decode;
    largest_area_ = set.largest_area;
  }
  BulkDecoder decoder_ = nullptr;
  LargestArea largest_area_ = nullptr;
};

// Places `text` at every offset 0..63 inside a padded buffer, the padding
// junk from `junk` (or, before `begin`, only digits, when `digits_before`),
// and compares the decoder with the contract there.
void expect_contract_at_every_offset(BulkDecoder decoder, std::mt19937_64& rng,
                                     const std::string& text, std::string_view junk,
                                     bool digits_before) {
  for (std::size_t offset = 0; offset < 64; ++offset) {
    std::vector<char> buffer(kBulkPaddingBefore + offset + text.size() + kBulkPaddingAfter);
    for (char& c : buffer) c = junk[rng() % junk.size()];
    char* begin = buffer.data() + kBulkPaddingBefore + offset;
    if (digits_before) {
      for (char* p = buffer.data(); p != begin; ++p) *p = static_cast<char>('0' + rng() % 10);
    }
    std::memcpy(begin, text.data(), text.size());
    const char* end = begin + text.size();

    std::vector<int> expected;
    const BulkDecodeResult want = reference_decode(begin, end, expected);

    std::vector<std::int32_t> got(text.size() / 2 + kBulkValuesPerBlock + 1);
    const BulkDecodeResult have = decoder(begin, end, got.data(), got.size());
    ASSERT_EQ(have.stop - begin, want.stop - begin)
        << "offset " << offset << " in [" << text << "]";
    ASSERT_EQ(have.count, want.count);
    ASSERT_EQ(have.newlines, want.newlines);
    got.resize(have.count);
    ASSERT_EQ(std::vector<int>(got.begin(), got.end()), expected);
  }
}

// Junk padding (digits, spaces, line feeds) must not be taken for input.
TEST_P(BulkDecodeTest, MatchesTheContractAtEveryOffset) {
  std::mt19937_64 rng(12345);
  for (int round = 0; round < 300; ++round) {
    const std::string text = random_stream(rng, 1 + rng() % 40, round % 4 == 0 ? 20 : 2);
    ASSERT_NO_FATAL_FAILURE(
        expect_contract_at_every_offset(decoder_, rng, text, "0123456789  \n", false));
  }
}

// Streams of every token length from 1 to 20 digits (long ones mostly
// leading zeros, so that some are still in range), values at the limit,
// runs of whitespace or digits longer than a window, and half of them with a
// token right at the start.
std::string shaped_stream(std::mt19937_64& rng, std::size_t size) {
  static const char* const kEdges[] = {
      "2147483647",       "2147483648", "0000002147483647",
      "0000002147483648", "9999999999", "1000000000",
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

// On shaped streams, with only digits before `begin`: none of them may be
// taken for part of a token that starts there.
TEST_P(BulkDecodeTest, MatchesTheContractOnEveryTokenShape) {
  std::mt19937_64 rng(4242);
  for (int round = 0; round < 200; ++round) {
    const std::string text = shaped_stream(rng, 1 + rng() % 400);
    ASSERT_NO_FATAL_FAILURE(
        expect_contract_at_every_offset(decoder_, rng, text, "0123456789 \n", true));
  }
}

// Texts that fill whole windows in the ways a wide decoder lays them out:
// as many tokens as a window can end (32, or exactly 16), signed tokens,
// tokens of fifteen and sixteen digits, and one odd token between runs of
// plain ones longer than a window. Windows start at `begin`, so each text
// goes after every number of spaces from 0 to 63: each token then meets
// each window edge (and a sign lands on every byte of a window).
TEST_P(BulkDecodeTest, MatchesTheContractOnFullWindowsAndSigns) {
  const auto repeat = [](std::string_view unit, std::size_t times) {
    std::string s;
    for (std::size_t k = 0; k < times; ++k) s += unit;
    return s;
  };
  const std::string plain = repeat("123456789 42\n", 6);  // 78 bytes
  std::vector<std::string> texts = {
      repeat("7 ", 96),             // 32 tokens to a window
      repeat("123 ", 48),           // 16 tokens to a window
      repeat("-7 +8\n", 40),        // 21 signed tokens to a window
      repeat("-1234567 ", 24),      // negative, up to the short width
      repeat("-12345678 +9 ", 16),  // negative, past it
      repeat("-2147483648 2147483647\n", 8),
      repeat("-000000002147483648\t", 8),                  // sixteen digits and a sign
      repeat("000000002147483647 ", 8),                    // sixteen digits
      repeat("-00000002147483648 00000002147483647 ", 4),  // fifteen
  };
  // One token that the wide path must leave, or take exactly.
  static const char* const kOdd[] = {
      "-",
      "+",
      "+-1",
      "--1",
      "-+1",
      "1-2",
      "1+2",
      "- 1",
      "-\n5",
      "5- 1",
      "-0",
      "+0",
      "-2147483649",
      "2147483648",
      "-000000002147483649",
      "000002147483648",
      "0000000000000001",
      "00000000000000001",
      "-0000000000000001",
      "x",
  };
  for (const char* odd : kOdd) texts.push_back(plain + odd + " " + plain);
  // A sign as the last byte of the input, and before its end.
  texts.push_back(plain + "-");
  texts.push_back(plain + "-1");
  std::mt19937_64 rng(31337);
  for (const std::string& text : texts) {
    for (std::size_t shift = 0; shift < 64; ++shift) {
      ASSERT_NO_FATAL_FAILURE(expect_contract_at_every_offset(
          decoder_, rng, std::string(shift, ' ') + text, "0123456789 -+\n", false));
    }
  }
}

// With little room, a decoder stops early, between tokens; calling it again
// from there gives the rest.
TEST_P(BulkDecodeTest, StopsBetweenTokensWhenOutOfRoom) {
  std::mt19937_64 rng(777);
  const std::string text = random_stream(rng, 2000, 0);
  std::vector<char> buffer(kBulkPaddingBefore + text.size() + kBulkPaddingAfter);
  char* begin = buffer.data() + kBulkPaddingBefore;
  std::memcpy(begin, text.data(), text.size());
  const char* end = begin + text.size();

  std::vector<int> expected;
  const BulkDecodeResult want = reference_decode(begin, end, expected);

  std::vector<int> values;
  std::uint64_t newlines = 0;
  const char* at = begin;
  std::vector<std::int32_t> room(kBulkValuesPerBlock + 5);
  for (;;) {
    const BulkDecodeResult step = decoder_(at, end, room.data(), room.size());
    ASSERT_LE(step.count, room.size());
    values.insert(values.end(), room.begin(), room.begin() + static_cast<long>(step.count));
    newlines += step.newlines;
    if (step.count == 0) {
      at = step.stop;
      break;
    }
    at = step.stop;
  }
  EXPECT_EQ(at, want.stop);
  EXPECT_EQ(newlines, want.newlines);
  EXPECT_EQ(values, expected);
}

// One call over a long run of plain lines (many windows, short and long
// tokens mixed, long stretches of line feeds): the line feeds, kept in
// narrow counters along the way, and the values must still come out exact.
TEST_P(BulkDecodeTest, CountsLineFeedsOverLongRuns) {
  std::mt19937_64 rng(99);
  std::string text;
  for (int line = 0; line < 20000; ++line) {
    for (int side = 0; side < 2; ++side) {
      const int digits = 1 + static_cast<int>(rng() % (line % 1000 < 500 ? 4 : 10));
      for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + rng() % (d == 0 ? 2 : 10));
      text += side == 0 ? ' ' : '\n';
    }
    if (rng() % 7 == 0) text += '\n';
    // Long stretches where every byte, or every other one, is a line feed.
    if (line == 5000) text += std::string(20000, '\n');
    for (int k = 0; line == 10000 && k < 10000; ++k) text += "1\n";
  }
  for (std::size_t offset = 0; offset < 4; ++offset) {
    std::vector<char> buffer(kBulkPaddingBefore + offset + text.size() + kBulkPaddingAfter, '7');
    char* begin = buffer.data() + kBulkPaddingBefore + offset;
    std::memcpy(begin, text.data(), text.size());
    const char* end = begin + text.size();

    std::vector<int> expected;
    const BulkDecodeResult want = reference_decode(begin, end, expected);

    std::vector<std::int32_t> got(text.size() / 2 + kBulkValuesPerBlock + 1);
    const BulkDecodeResult have = decoder_(begin, end, got.data(), got.size());
    ASSERT_EQ(have.stop - begin, want.stop - begin) << "offset " << offset;
    ASSERT_EQ(have.newlines, want.newlines) << "offset " << offset;
    got.resize(have.count);
    ASSERT_EQ(std::vector<int>(got.begin(), got.end()), expected) << "offset " << offset;
  }
}

struct Reading {
  std::vector<std::int32_t> values;
  ReadFailure failure;
  std::string token;
};

// Reader options that give `input` from memory in blocks, as read(2) would.
ReaderOptions from_memory(const std::string& input, std::size_t block_size, BulkDecoder decoder) {
  ReaderOptions options;
  options.block_size = block_size;
  options.decoder = decoder;
  options.read = [&input, offset = std::size_t{0}](int, void* buffer,
                                                   std::size_t size) mutable -> ssize_t {
    const std::size_t n = std::min(size, input.size() - offset);
    std::memcpy(buffer, input.data() + offset, n);
    offset += n;
    return static_cast<ssize_t>(n);
  };
  return options;
}

Reading read_all(const std::string& input, std::size_t block_size, BulkDecoder decoder) {
  TokenReader reader(-1, from_memory(input, block_size, decoder));
  Reading reading;
  std::int32_t value = 0;
  while (reader.next(value) == ReadStatus::ok) reading.values.push_back(value);
  reading.failure = reader.failure();
  reading.token = std::string(reading.failure.token);
  return reading;
}

TEST_P(BulkDecodeTest, ReaderGivesTheSameTokensAndFailuresOnBothPaths) {
  std::mt19937_64 rng(2024);
  const std::size_t kBlockSizes[] = {1, 3, 17, 63, 64, 65, 200, 4096, 128 * 1024};
  for (int round = 0; round < 400; ++round) {
    const std::string input = random_stream(rng, 1 + rng() % 300, static_cast<int>(rng() % 4));
    const std::size_t block_size = kBlockSizes[rng() % std::size(kBlockSizes)];
    const Reading portable = read_all(input, block_size, nullptr);
    const Reading fast = read_all(input, block_size, decoder_);
    ASSERT_EQ(fast.values, portable.values) << "block " << block_size << " [" << input << "]";
    EXPECT_EQ(fast.failure.status, portable.failure.status);
    EXPECT_EQ(fast.failure.line, portable.failure.line);
    EXPECT_EQ(fast.token, portable.token);
    EXPECT_EQ(fast.failure.token_cut, portable.failure.token_cut);
  }
}

// The whole pass with the decoder and the bulk step, and with the exact
// reader and the portable step.
PassResult run_pass(const std::string& input, std::size_t block_size, bool read_ahead,
                    BulkDecoder decoder, LargestArea largest_area, std::string& token) {
  ReaderOptions options = from_memory(input, block_size, decoder);
  if (read_ahead) options.read_ahead_from = 1;
  TokenReader reader(-1, std::move(options));
  PassResult result = max_area(reader, largest_area);
  token = result.failure ? std::string(result.failure->read.token) : "";
  return result;
}

// Streams of pairs that are all in range, of every width, with the count one
// below, at and one above the number of pairs: the pass stops inside the
// decoded values, at their end, and at the end of the input, with the
// largest area of the pairs it was asked for.
TEST_P(BulkDecodeTest, PassTakesExactlyTheCountedPairs) {
  std::mt19937_64 rng(5);
  struct Blocks {
    std::size_t size;
    bool read_ahead;
  };
  const Blocks kBlocks[] = {{1, false}, {7, false}, {64, false}, {64 * 1024, true}};
  const auto side = [&rng]() -> std::int64_t {
    static const std::int64_t kLimits[] = {10'000, 10'000'000, 2'147'483'648};
    const std::int64_t value = static_cast<std::int64_t>(rng() % kLimits[rng() % 3]);
    return rng() % 20 == 0 ? -value : value;
  };
  for (int round = 0; round < 40; ++round) {
    const std::size_t pairs = 1 + rng() % 6000;
    std::vector<std::int64_t> sides;
    std::string body;
    for (std::size_t k = 0; k < 2 * pairs; ++k) {
      sides.push_back(std::min<std::int64_t>(side(), 2147483647));
      body += std::to_string(sides.back()) + (k % 2 == 0 ? " " : (rng() % 8 == 0 ? "\r\n" : "\n"));
    }
    for (const std::size_t n : {pairs - 1, pairs, pairs + 1}) {
      std::int64_t want = 0;
      for (std::size_t k = 0; k < std::min(n, pairs); ++k) {
        want = std::max(want, sides[2 * k] * sides[2 * k + 1]);
      }
      const std::string input = std::to_string(n) + "\n" + body;
      const Blocks blocks = kBlocks[rng() % std::size(kBlocks)];
      std::string token;
      const PassResult portable =
          run_pass(input, blocks.size, blocks.read_ahead, nullptr, portable::largest_area, token);
      const PassResult fast =
          run_pass(input, blocks.size, blocks.read_ahead, decoder_, largest_area_, token);
      EXPECT_FALSE(portable.failure || fast.failure) << "round " << round << ", count " << n;
      EXPECT_EQ(portable.smax, want) << "round " << round << ", count " << n;
      EXPECT_EQ(fast.smax, want) << "round " << round << ", count " << n;
    }
  }
}

// Random streams with bad tokens mixed in: the same answer or the same
// failure, at the same rectangle and line, on both paths.
TEST_P(BulkDecodeTest, PassGivesTheSameAnswerAndFailureOnBothPaths) {
  std::mt19937_64 rng(99);
  const std::size_t kBlockSizes[] = {1, 7, 64, 100, 4096, 128 * 1024};
  for (int round = 0; round < 600; ++round) {
    const std::size_t tokens = rng() % 2000;
    const std::int32_t n = static_cast<std::int32_t>(rng() % (tokens / 2 + 3));
    const std::string input =
        std::to_string(n) + random_stream(rng, tokens, round % 3 == 0 ? 1 : 0);
    const std::size_t block_size = kBlockSizes[rng() % std::size(kBlockSizes)];
    std::string portable_token;
    std::string fast_token;
    const PassResult portable =
        run_pass(input, block_size, false, nullptr, portable::largest_area, portable_token);
    const PassResult fast = run_pass(input, block_size, false, decoder_, largest_area_, fast_token);
    ASSERT_EQ(fast.smax, portable.smax) << "round " << round;
    ASSERT_EQ(fast.failure.has_value(), portable.failure.has_value()) << "round " << round;
    if (!portable.failure) continue;
    EXPECT_EQ(fast.failure->reading, portable.failure->reading);
    EXPECT_EQ(fast.failure->rectangle, portable.failure->rectangle);
    EXPECT_EQ(fast.failure->read.status, portable.failure->read.status);
    EXPECT_EQ(fast.failure->read.line, portable.failure->read.line);
    EXPECT_EQ(fast_token, portable_token);
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, BulkDecodeTest, testing::ValuesIn(built_kernels()),
                         [](const testing::TestParamInfo<Kernels>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace maxarea
