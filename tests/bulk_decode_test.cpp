// Every kernel set's decoder against the contract and against the exact
// reader: the same values, the same failures and the same stopping points, on
// random streams, at every position of a token inside a 64-byte window and
// at every block size. One table of sets runs every case; a set that this
// CPU cannot run reports itself skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "fake_input.hpp"
#include "kernel_sets.hpp"
#include "kernels/kernels.hpp"
#include "kernels/portable/swar.hpp"
#include "max_area.hpp"
#include "streams.hpp"
#include "token_reader.hpp"

namespace maxarea {
namespace {

using fixtures::FakeInput;
using fixtures::random_stream;
using fixtures::shaped_stream;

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

// A test of one kernel set's decoder (the set alone, or the set and a case
// of a table), skipped where the set has none or this CPU cannot run it.
template <class Param>
class DecoderTest : public ::testing::TestWithParam<Param> {
 protected:
  static const Kernels& set_of(const Kernels& set) { return set; }
  template <class Case>
  static const Kernels& set_of(const std::tuple<Kernels, Case>& param) {
    return std::get<0>(param);
  }

  void SetUp() override {
    const Kernels& set = set_of(this->GetParam());
    if (set.decode == nullptr) GTEST_SKIP() << "the " << set.name << " set has no decoder";
    fixtures::skip_unless_runs_here(set);
    decoder_ = set.decode;
    largest_area_ = set.largest_area;
  }
  BulkDecoder decoder_ = nullptr;
  LargestArea largest_area_ = nullptr;
};

using BulkDecodeTest = DecoderTest<Kernels>;

// `text` in a buffer with the decoders' padding on both sides, of `fill`.
struct Padded {
  std::vector<char> bytes;
  const char* begin;
  const char* end;
};
Padded padded(std::string_view text, char fill) {
  Padded p{std::vector<char>(kBulkPaddingBefore + text.size() + kBulkPaddingAfter, fill), nullptr,
           nullptr};
  std::memcpy(p.bytes.data() + kBulkPaddingBefore, text.data(), text.size());
  p.begin = p.bytes.data() + kBulkPaddingBefore;
  p.end = p.begin + text.size();
  return p;
}

// The name of a test of a kernel set and a case of a table: set_case.
template <class Case>
std::string set_and_case(const testing::TestParamInfo<std::tuple<Kernels, Case>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

// Places `text` at `offset` inside a padded buffer, the padding junk from
// `junk` (or, before `begin`, only digits, when `digits_before`), and
// compares the decoder with the contract there.
void expect_contract_at(BulkDecoder decoder, std::mt19937_64& rng, const std::string& text,
                        std::string_view junk, bool digits_before, std::size_t offset) {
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

  std::vector<std::int32_t> got(text.size() / 2 + kBulkValuesPerWindow + 1);
  const BulkDecodeResult have = decoder(begin, end, got.data(), got.size());
  ASSERT_EQ(have.stop - begin, want.stop - begin) << "offset " << offset << " in [" << text << "]";
  ASSERT_EQ(have.count, want.count);
  ASSERT_EQ(have.newlines, want.newlines);
  got.resize(have.count);
  ASSERT_EQ(std::vector<int>(got.begin(), got.end()), expected);
}

// Streams where signed tokens are the common case, so that windows with
// signs take the fast path: signs on most tokens, every length, the limits
// of the range on both sides, and a run of whitespace now and then longer
// than a window.
std::string signed_stream(std::mt19937_64& rng, std::size_t size) {
  static const char* const kEdges[] = {
      "-2147483648", "+2147483647", "2147483647", "-2147483647", "-0", "+0", "-0000000000000007"};
  static const char kSpaces[] = {' ', ' ', '\n', '\t', '\r'};
  std::string s;
  while (s.size() < size) {
    if (!s.empty() || rng() % 2 == 0) {
      const std::size_t spaces = rng() % 30 == 0 ? 1 + rng() % 70 : 1 + rng() % 2;
      for (std::size_t k = 0; k < spaces; ++k) s += kSpaces[rng() % sizeof kSpaces];
    }
    if (rng() % 15 == 0) {
      s += kEdges[rng() % std::size(kEdges)];
      continue;
    }
    const auto kind = rng() % 8;
    if (kind < 4) s += '-';
    if (kind == 4) s += '+';
    const std::size_t digits = 1 + rng() % 10;
    for (std::size_t d = 0; d < digits; ++d) {
      s += static_cast<char>('0' + rng() % (digits == 10 && d == 0 ? 2 : 10));
    }
  }
  if (rng() % 2 != 0) s += '\n';
  return s;
}

// Streams of mostly nine- and ten-digit tokens, as wide sides are, so that
// the decoder takes them one at a time: a sign on a third of them, and now
// and then a shorter token, a longer run of whitespace, or an odd token.
std::string long_token_stream(std::mt19937_64& rng, std::size_t size) {
  static const char kSpaces[] = {' ', ' ', '\n', '\t', '\r'};
  std::string s;
  while (s.size() < size) {
    if (!s.empty()) {
      const std::size_t spaces = rng() % 20 == 0 ? 2 + rng() % 3 : 1;
      for (std::size_t k = 0; k < spaces; ++k) s += kSpaces[rng() % sizeof kSpaces];
    }
    if (rng() % 40 == 0) {
      s += fixtures::odd_tokens()[rng() % fixtures::odd_tokens().size()];
      continue;
    }
    if (rng() % 3 == 0) s += '-';
    const std::size_t digits = rng() % 4 == 0 ? 1 + rng() % 8 : 9 + rng() % 2;
    for (std::size_t d = 0; d < digits; ++d) {
      s += static_cast<char>('0' + rng() % (digits == 10 && d == 0 ? 3 : 10));
    }
  }
  s += '\n';
  return s;
}

// A long run of signed tokens, then unsigned ones only, the last signed
// token running over a window edge with its sign before it: a decoder that
// classifies windows with and without signs, and switches at such an edge
// after a long run, must still negate that token. The edges lie at one,
// two and many windows from `begin`, past a run of 63 and more.
TEST_P(BulkDecodeTest, NegatesTheLastSignedTokenWhereSignsStop) {
  std::mt19937_64 rng(8128);
  for (const std::size_t windows : {1U, 2U, 62U, 63U, 64U, 126U, 127U}) {
    for (std::size_t before_edge = 1; before_edge <= 6; ++before_edge) {
      const std::size_t sign_at = 64 * windows - before_edge;
      std::string text;
      while (text.size() + 3 <= sign_at) text += "-7 ";
      text.resize(sign_at, ' ');
      text += "-12345 ";
      for (int t = 0; t < 100; ++t) text += "123 ";
      text += '\n';
      for (std::size_t offset = 0; offset < 64; offset += 21) {
        ASSERT_NO_FATAL_FAILURE(
            expect_contract_at(decoder_, rng, text, "0123456789 \n", false, offset))
            << "sign at " << sign_at;
      }
    }
  }
  // Runs of negative tokens and of unsigned ones, each up to a few
  // thousand bytes, in turn.
  for (int round = 0; round < 40; ++round) {
    std::string text;
    for (int run = 0; run < 8; ++run) {
      const std::size_t until = text.size() + 1 + rng() % 5000;
      const bool negative = run % 2 == 0;
      while (text.size() < until) {
        if (negative) text += '-';
        text += std::to_string(rng() % 1'000'000'000 >> (rng() % 30));
        text += rng() % 7 == 0 ? '\n' : ' ';
      }
    }
    ASSERT_NO_FATAL_FAILURE(
        expect_contract_at(decoder_, rng, text, "0123456789 \n", false, rng() % 64))
        << "round " << round;
  }
}

// With little room, a decoder stops early, between tokens; calling it again
// from there, with `room` values of room each time, gives the rest.
void expect_resumes_after_running_out_of_room(BulkDecoder decoder, const std::string& text,
                                              std::size_t room) {
  const Padded input = padded(text, '\0');
  const char* begin = input.begin;
  const char* end = input.end;

  std::vector<int> expected;
  const BulkDecodeResult want = reference_decode(begin, end, expected);

  std::vector<int> values;
  std::uint64_t newlines = 0;
  const char* at = begin;
  std::vector<std::int32_t> out(room);
  for (;;) {
    const BulkDecodeResult step = decoder(at, end, out.data(), out.size());
    ASSERT_LE(step.count, out.size());
    values.insert(values.end(), out.begin(), out.begin() + static_cast<long>(step.count));
    newlines += step.newlines;
    at = step.stop;
    if (step.count == 0) break;
  }
  EXPECT_EQ(at, want.stop);
  EXPECT_EQ(newlines, want.newlines);
  EXPECT_EQ(values, expected);
}

TEST_P(BulkDecodeTest, StopsBetweenTokensWhenOutOfRoom) {
  std::mt19937_64 rng(777);
  expect_resumes_after_running_out_of_room(decoder_, random_stream(rng, 2000, 0),
                                           kBulkValuesPerWindow + 5);
}

// The same with long tokens, which are taken one at a time.
TEST_P(BulkDecodeTest, StopsBetweenLongTokensWhenOutOfRoom) {
  std::mt19937_64 rng(778);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string text = long_token_stream(rng, 4000);
    expect_resumes_after_running_out_of_room(decoder_, text, kBulkValuesPerWindow + rng() % 40);
  }
}

// A decoder writes nothing past `capacity`, whatever the room left when a
// full window comes: windows of as many tokens as they can hold (32 short
// ones, 31 with a sign, long ones), with 32 to 40 values of room, at every
// offset of a window.
TEST_P(BulkDecodeTest, WritesNothingPastTheCapacity) {
  std::string short_tokens;
  std::string signed_tokens;
  std::string long_tokens;
  for (int k = 0; k < 300; ++k) short_tokens += k % 5 == 0 ? "9\n" : "1 ";
  for (int k = 0; k < 300; ++k) signed_tokens += k % 31 == 0 ? "-1 " : "2 ";
  for (int k = 0; k < 100; ++k) long_tokens += "1234567 8 ";
  constexpr std::int32_t kUntouched = 0x5a5a5a5a;
  for (const std::string* text : {&short_tokens, &signed_tokens, &long_tokens}) {
    for (std::size_t shift = 0; shift < 64; ++shift) {
      const Padded input = padded(std::string(shift, ' ') + *text, ' ');
      for (std::size_t room = kBulkValuesPerWindow; room <= kBulkValuesPerWindow + 8; ++room) {
        std::vector<std::int32_t> out(room + 16, kUntouched);
        decoder_(input.begin, input.end, out.data(), room);
        for (std::size_t i = room; i < out.size(); ++i) {
          ASSERT_EQ(out[i], kUntouched) << "slot " << i << " of room " << room << ", shift "
                                        << shift << " in [" << *text << "]";
        }
      }
    }
  }
}

struct Reading {
  std::vector<std::int32_t> values;
  ReadFailure failure;
  std::string token;
};

// Reader options that give `input` in blocks, as read(2) would.
ReaderOptions from_memory(FakeInput& input, std::size_t block_size, BulkDecoder decoder) {
  ReaderOptions options;
  options.block_size = block_size;
  options.decoder = decoder;
  options.read = input.read_function();
  return options;
}

Reading read_all(const std::string& input, std::size_t block_size, BulkDecoder decoder) {
  FakeInput source(input);
  TokenReader reader(-1, from_memory(source, block_size, decoder));
  Reading reading;
  std::int32_t value = 0;
  while (reader.next(value) == ReadStatus::ok) reading.values.push_back(value);
  reading.failure = reader.failure();
  reading.token = std::string(reading.failure.token);
  return reading;
}

// The reader with `decoder` gives the exact reader's values and failure.
void expect_same_reading(const std::string& input, std::size_t block_size, BulkDecoder decoder,
                         const std::string& context) {
  const Reading portable = read_all(input, block_size, nullptr);
  const Reading fast = read_all(input, block_size, decoder);
  ASSERT_EQ(fast.values, portable.values) << "block " << block_size << " " << context;
  EXPECT_EQ(fast.failure.status, portable.failure.status) << context;
  EXPECT_EQ(fast.failure.line, portable.failure.line) << context;
  EXPECT_EQ(fast.token, portable.token) << context;
  EXPECT_EQ(fast.failure.token.cut, portable.failure.token.cut) << context;
  EXPECT_EQ(fast.failure.zeros_left_out, portable.failure.zeros_left_out) << context;
}

// What surrounds an odd token in the sweep below: each kind of run that a
// decoder's fast paths take (windows of short tokens more than one byte
// apart or exactly one, of signed tokens, long tokens taken one at a time),
// and whitespace alone.
enum class Around { spaced, one_byte_apart, signed_tokens, long_tokens, whitespace };

// Appends a token of `length` digits, the first not 0.
void add_digits(std::string& s, std::mt19937_64& rng, std::size_t length) {
  s += static_cast<char>('1' + rng() % 9);
  for (std::size_t d = 1; d < length; ++d) s += static_cast<char>('0' + rng() % 10);
}

// `size` bytes of tokens (all in range) and whitespace of `around`'s kind,
// ending in whitespace.
std::string run_of(Around around, std::size_t size, std::mt19937_64& rng) {
  std::string s;
  // Each unit is a token and its separator, at most 12 bytes.
  while (size - s.size() > 13) {
    if (around == Around::whitespace) {
      s += " \t\n\r"[rng() % 4];
      continue;
    }
    const bool sign = (around == Around::signed_tokens && rng() % 2 == 0) ||
                      (around == Around::long_tokens && rng() % 3 == 0);
    if (sign) s += '-';
    const std::size_t length = around == Around::long_tokens     ? 9
                               : around == Around::signed_tokens ? 1 + rng() % 6
                                                                 : 1 + rng() % 4;
    add_digits(s, rng, length);
    s += rng() % 3 == 0 ? '\n' : ' ';
    if (around == Around::spaced && rng() % 2 == 0) s += '\t';
  }
  // The last 0..13 bytes: as many spaces, or one or two tokens that fill them.
  const std::size_t left = size - s.size();
  if (around == Around::whitespace || left < 2) {
    s.append(left, ' ');
  } else if (left <= 10) {
    add_digits(s, rng, left - 1);
    s += '\n';
  } else {
    add_digits(s, rng, 4);
    s += ' ';
    add_digits(s, rng, left - 6);
    s += '\n';
  }
  return s;
}

// Every odd token at every byte 0..127 from the decoder's start, so at each
// place of the first two windows, amid each kind of run, followed by a
// separator and more of the run, or ending the input: the decoder follows
// the contract, and the reader with it gives what the exact reader gives.
TEST_P(BulkDecodeTest, TakesOrLeavesEveryOddTokenAtEveryPosition) {
  const Around kArounds[] = {Around::spaced, Around::one_byte_apart, Around::signed_tokens,
                             Around::long_tokens, Around::whitespace};
  std::mt19937_64 rng(8080);
  for (const std::string& odd : fixtures::odd_tokens()) {
    for (const Around around : kArounds) {
      for (std::size_t at = 0; at < 128; ++at) {
        for (const bool last : {false, true}) {
          std::string text = run_of(around, at, rng);
          text += odd;
          if (!last) {
            text += around == Around::one_byte_apart ? "\n" : " \n";
            text += run_of(around == Around::whitespace ? Around::spaced : around, 140, rng);
          }
          std::string context = "at ";
          context += std::to_string(at);
          context += last ? ", last, in [" : " in [";
          context += text;
          context += ']';
          ASSERT_NO_FATAL_FAILURE(
              expect_contract_at(decoder_, rng, text, "0123456789 -\n", false, rng() % 64))
              << context;
          ASSERT_NO_FATAL_FAILURE(expect_same_reading(text, 4096, decoder_, context));
        }
      }
    }
  }
}

// Streams for the reader with a decoder against the exact reader, each read
// in blocks of one of `block_sizes`, drawn for it.
struct ReadingCase {
  const char* name;  // the test's, after the kernel set's
  std::uint64_t seed;
  int rounds;
  std::vector<std::size_t> block_sizes;
  std::string (*input)(std::mt19937_64& rng, int round);
};

void PrintTo(const ReadingCase& c, std::ostream* os) { *os << c.name; }

const ReadingCase kReadingCases[] = {
    {"random_streams",
     2024,
     400,
     {1, 3, 17, 63, 64, 65, 200, 4096, 128 * 1024},
     [](std::mt19937_64& rng, int /*round*/) {
       return random_stream(rng, 1 + rng() % 300, static_cast<int>(rng() % 4));
     }},
    // Mostly signed tokens, with malformed signs now and then, at block sizes
    // that put signs right after a block's start and at its end.
    {"signed_streams",
     4711,
     300,
     {1, 2, 63, 64, 65, 127, 4096, 128 * 1024},
     [](std::mt19937_64& rng, int round) {
       const std::vector<std::string>& bad = fixtures::malformed_signed_tokens();
       std::string input = signed_stream(rng, 1 + rng() % 6000);
       if (round % 2 == 0) {
         const std::size_t at = rng() % input.size();
         input.insert(at, " " + bad[rng() % bad.size()] + " ");
       }
       return input;
     }},
    {"long_tokens",
     4712,
     200,
     {1, 63, 64, 65, 127, 4096, 128 * 1024},
     [](std::mt19937_64& rng, int /*round*/) { return long_token_stream(rng, 1 + rng() % 8000); }},
};

using ReadingTest = DecoderTest<std::tuple<Kernels, ReadingCase>>;

TEST_P(ReadingTest, GivesTheSameTokensAndFailuresAsTheExactReader) {
  const ReadingCase& c = std::get<1>(GetParam());
  std::mt19937_64 rng(c.seed);
  for (int round = 0; round < c.rounds; ++round) {
    const std::string input = c.input(rng, round);
    const std::size_t block_size = c.block_sizes[rng() % c.block_sizes.size()];
    ASSERT_NO_FATAL_FAILURE(
        expect_same_reading(input, block_size, decoder_, "round " + std::to_string(round)));
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ReadingTest,
                         testing::Combine(fixtures::every_kernel_set(),
                                          testing::ValuesIn(kReadingCases)),
                         set_and_case<ReadingCase>);

// The whole pass with the decoder and the largest-area step, and with the exact
// reader and the portable step; `consumed` is where the reader stands after.
PassResult run_pass(const std::string& input, std::size_t block_size, bool read_ahead,
                    BulkDecoder decoder, LargestArea largest_area, std::string& token,
                    std::uint64_t& consumed) {
  FakeInput source(input);
  ReaderOptions options = from_memory(source, block_size, decoder);
  if (read_ahead) options.read_ahead_from = 1;
  TokenReader reader(-1, std::move(options));
  PassResult result = max_area(reader, largest_area);
  token = result.failure ? std::string(result.failure->read.token) : "";
  consumed = reader.consumed();
  return result;
}

// Streams of pairs that are all in range, of every width, with the count one
// below, at and one above the number of pairs: the pass stops inside the
// decoded values, at their end, and at the end of the input, with the
// largest area of the pairs it was asked for, and the reader just past the
// last side of the last of them.
TEST_P(BulkDecodeTest, PassTakesExactlyTheCountedPairs) {
  std::mt19937_64 rng(5);
  struct Blocks {
    std::size_t size;
    bool read_ahead;
  };
  const Blocks kBlocks[] = {{1, false}, {7, false}, {64, false}, {64 * 1024, true}};
  const auto side = [&rng]() -> std::int64_t {
    static const std::int64_t kLimits[] = {10'000, 10'000'000, 2'147'483'648};
    const auto value =
        static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(kLimits[rng() % 3]));
    return rng() % 20 == 0 ? -value : value;
  };
  for (int round = 0; round < 40; ++round) {
    const std::size_t pairs = 1 + rng() % 6000;
    std::vector<std::int64_t> sides;
    std::vector<std::size_t> ends;  // just past each pair in `body`
    std::string body;
    for (std::size_t k = 0; k < 2 * pairs; ++k) {
      sides.push_back(std::min<std::int64_t>(side(), 2147483647));
      body += std::to_string(sides.back());
      if (k % 2 != 0) ends.push_back(body.size());
      body += k % 2 == 0 ? " " : (rng() % 8 == 0 ? "\r\n" : "\n");
    }
    for (const std::size_t n : {pairs - 1, pairs, pairs + 1}) {
      std::int64_t want = 0;
      for (std::size_t k = 0; k < std::min(n, pairs); ++k) {
        want = std::max(want, sides[2 * k] * sides[2 * k + 1]);
      }
      const std::string head = std::to_string(n) + "\n";
      const std::string input = head + body;
      const std::uint64_t end =
          n == 0 ? head.size() - 1 : head.size() + ends[std::min(n, pairs) - 1];
      const Blocks blocks = kBlocks[rng() % std::size(kBlocks)];
      std::string token;
      std::uint64_t portable_end = 0;
      std::uint64_t fast_end = 0;
      const PassResult portable = run_pass(input, blocks.size, blocks.read_ahead, nullptr,
                                           portable::largest_area, token, portable_end);
      const PassResult fast =
          run_pass(input, blocks.size, blocks.read_ahead, decoder_, largest_area_, token, fast_end);
      EXPECT_FALSE(portable.failure || fast.failure) << "round " << round << ", count " << n;
      EXPECT_EQ(portable.smax, want) << "round " << round << ", count " << n;
      EXPECT_EQ(fast.smax, want) << "round " << round << ", count " << n;
      EXPECT_EQ(portable_end, end) << "round " << round << ", count " << n;
      EXPECT_EQ(fast_end, end) << "round " << round << ", count " << n;
    }
  }
}

// Random streams with bad tokens mixed in: the same answer or the same
// failure, at the same rectangle and line, on both paths; on success, the
// reader stops at the same byte.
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
    std::uint64_t portable_end = 0;
    std::uint64_t fast_end = 0;
    const PassResult portable = run_pass(input, block_size, false, nullptr, portable::largest_area,
                                         portable_token, portable_end);
    const PassResult fast =
        run_pass(input, block_size, false, decoder_, largest_area_, fast_token, fast_end);
    ASSERT_EQ(fast.smax, portable.smax) << "round " << round;
    ASSERT_EQ(fast.failure.has_value(), portable.failure.has_value()) << "round " << round;
    if (!portable.failure) {
      EXPECT_EQ(fast_end, portable_end) << "round " << round;
      continue;
    }
    EXPECT_EQ(fast.failure->reading, portable.failure->reading);
    EXPECT_EQ(fast.failure->rectangle, portable.failure->rectangle);
    EXPECT_EQ(fast.failure->read.status, portable.failure->read.status);
    EXPECT_EQ(fast.failure->read.line, portable.failure->read.line);
    EXPECT_EQ(fast_token, portable_token);
  }
}

// What a case of the contract table calls for each of its texts: the text
// goes at every offset of a window (the first `offsets` of them), in
// padding drawn from the case's junk, or only digits before `begin` when
// `digits_before`.
using TextCheck = std::function<void(const std::string& text, bool digits_before)>;

struct ContractCase {
  const char* name;  // the test's, after the kernel set's
  std::uint64_t seed;
  std::string_view junk;
  // Makes the texts, calling `check` for each; `rng` is shared with the
  // padding.
  void (*texts)(std::mt19937_64& rng, const TextCheck& check);
  std::size_t offsets = 64;
};

void PrintTo(const ContractCase& c, std::ostream* os) { *os << c.name; }

std::string repeat(std::string_view unit, std::size_t times) {
  std::string s;
  for (std::size_t k = 0; k < times; ++k) s += unit;
  return s;
}

// Nine-digit tokens, which a decoder takes one at a time.
std::string nine_digit_tokens(int count) {
  std::string s;
  for (int k = 0; k < count; ++k) s += "987654321 ";
  return s;
}

const ContractCase kContractCases[] = {
    // Junk padding (digits, spaces, line feeds) must not be taken for input.
    {"random_streams", 12345, "0123456789  \n",
     [](std::mt19937_64& rng, const TextCheck& check) {
       for (int round = 0; round < 300; ++round) {
         check(random_stream(rng, 1 + rng() % 40, round % 4 == 0 ? 20 : 2), false);
       }
     }},
    // The same with bytes from 0x80 up in the padding, which a decoder
    // must not take for whitespace or digits beside a short first token.
    {"random_streams_high_bit_padding", 2468, "0123456789 \xb0\xa0\xff",
     [](std::mt19937_64& rng, const TextCheck& check) {
       for (int round = 0; round < 100; ++round) {
         check(random_stream(rng, 1 + rng() % 40, 2), false);
       }
     }},
    // On shaped streams, with only digits before `begin`: none of them may
    // be taken for part of a token that starts there.
    {"every_token_shape", 4242, "0123456789 \n",
     [](std::mt19937_64& rng, const TextCheck& check) {
       for (int round = 0; round < 200; ++round) check(shaped_stream(rng, 1 + rng() % 400), true);
     }},
    {"long_tokens", 1009, "0123456789 \n",
     [](std::mt19937_64& rng, const TextCheck& check) {
       for (int round = 0; round < 100; ++round) {
         check(long_token_stream(rng, 1 + rng() % 700), round % 2 == 0);
       }
     }},
    // Long tokens without a sign, then the first '-' (a signed token, or a
    // sign that starts none) after every number of them, so that it falls at
    // each place in a round of tokens taken one at a time; signed and
    // unsigned tokens follow.
    {"first_sign_among_long_tokens", 555, "0123456789 \n",
     [](std::mt19937_64& rng, const TextCheck& check) {
       static const char* const kFirst[] = {"-123456789", "-2147483648", "-2147483649",
                                            "-",          "--1",         "-\xb1"};
       const auto nine_digits = [&] { return std::to_string(100'000'000 + rng() % 900'000'000); };
       for (const char* first : kFirst) {
         for (int before = 0; before < 40; ++before) {
           std::string text;
           for (int t = 0; t < before; ++t) text += nine_digits() + ' ';
           text += first;
           for (int t = 0; t < 20; ++t) text += (t % 2 == 0 ? "\n-" : "\n") + nine_digits();
           text += '\n';
           check(text, false);
         }
       }
     }},
    {"signed_streams", 31337, "0123456789 \n",
     [](std::mt19937_64& rng, const TextCheck& check) {
       for (int round = 0; round < 200; ++round) {
         check(signed_stream(rng, 1 + rng() % 400), round % 2 == 0);
       }
     }},
    // The same with '-' in every byte of the padding: a token at `begin`
    // has no sign, whatever the byte before it.
    {"signed_streams_minus_padding", 31338, "-",
     [](std::mt19937_64& rng, const TextCheck& check) {
       for (int round = 0; round < 200; ++round) check(signed_stream(rng, 1 + rng() % 400), false);
     }},
    // Texts that fill whole windows in the ways a bulk decoder lays them
    // out: as many tokens as a window can end (32, or exactly 16), signed
    // tokens, tokens of fifteen and sixteen digits, and one odd token between
    // runs of plain ones longer than a window. Windows start at `begin`, so
    // each text goes after every number of spaces from 0 to 63: each token
    // then meets each window edge (and a sign lands on every byte of a
    // window).
    {"full_windows_and_signs", 31337, "0123456789 -+\n",
     [](std::mt19937_64& /*rng*/, const TextCheck& check) {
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
       // One token that the fast path must leave, or take exactly.
       for (const std::string& odd : fixtures::odd_tokens()) {
         texts.push_back(plain + odd + " " + plain);
       }
       // A sign as the last byte of the input, and before its end.
       texts.push_back(plain + "-");
       texts.push_back(plain + "-1");
       for (const std::string& text : texts) {
         for (std::size_t shift = 0; shift < 64; ++shift)
           check(std::string(shift, ' ') + text, false);
       }
     }},
    // Tokens of up to four digits, as narrow sides are, and among them one
    // longer token (or a short or signed one) at every byte of the first
    // three windows: a decoder that lays tiny tokens out four digits to a
    // lane must see a fifth digit, also where it lies in the window before.
    {"a_longer_token_among_tiny_ones", 606, "0123456789 \n",
     [](std::mt19937_64& rng, const TextCheck& check) {
       const auto tiny = [&](std::size_t size) {
         std::string s;
         while (s.size() + 5 <= size) {
           add_digits(s, rng, 1 + rng() % 4);
           s += rng() % 3 == 0 ? '\n' : ' ';
         }
         s.append(size - s.size(), ' ');
         return s;
       };
       static const char* const kTokens[] = {"12345",  "10000",   "99999", "-12345",
                                             "100000", "1234567", "-7",    "1"};
       for (const char* token : kTokens) {
         for (std::size_t at = 0; at < 192; ++at) check(tiny(at) + token + ' ' + tiny(200), false);
       }
     },
     2},
    // Two tokens of every length and sign side by side, among long tokens
    // that the decoder takes one at a time, so that the first non-digit of a
    // token falls at every byte of the sixteen it loads, with digits after it.
    {"neighbours_of_every_length", 1013, "0123456789 \n",
     [](std::mt19937_64& rng, const TextCheck& check) {
       const std::string around = nine_digit_tokens(8);
       const auto token = [&](std::size_t digits, bool negative) {
         std::string t = negative ? "-" : "";
         for (std::size_t d = 0; d < digits; ++d) t += static_cast<char>('1' + rng() % 9);
         return t;
       };
       for (std::size_t first = 1; first <= 11; ++first) {
         for (std::size_t second = 1; second <= 11; ++second) {
           for (int signs = 0; signs < 4; ++signs) {
             std::string text = around + token(first, (signs & 1) != 0) + ' ';
             text += token(second, (signs & 2) != 0) + '\n' + around;
             check(text, false);
           }
         }
       }
     }},
    // Tokens of every length up to 17 whose digits test each place of a
    // lane: ten to the power of the length less one, all nines, and the
    // limits of the range led by zeros, unsigned and negative, after
    // nine-digit tokens, so that a digit read from the wrong place or
    // weighted wrongly shows.
    {"every_place_of_a_long_token", 2029, "0123456789 \n",
     [](std::mt19937_64& /*rng*/, const TextCheck& check) {
       const std::string around = nine_digit_tokens(6);
       for (std::size_t digits = 1; digits <= 17; ++digits) {
         std::vector<std::string> tokens = {'1' + std::string(digits - 1, '0'),
                                            std::string(digits, '9')};
         for (const std::string limit : {"7", "2147483647", "2147483648"}) {
           if (limit.size() <= digits) {
             tokens.push_back(std::string(digits - limit.size(), '0') + limit);
           }
         }
         for (const std::string& token : tokens) {
           for (const char* sign : {"", "-"}) check(around + sign + token + " 5\n" + around, false);
         }
       }
     }},
    // One call over a long run of plain lines (many windows, short and long
    // tokens mixed, long stretches of line feeds): the line feeds, kept in
    // narrow counters along the way, and the values must still come out
    // exact. At four offsets.
    {"line_feeds_over_long_runs", 99, "7",
     [](std::mt19937_64& rng, const TextCheck& check) {
       std::string text;
       for (int line = 0; line < 20000; ++line) {
         for (int side = 0; side < 2; ++side) {
           const int digits = 1 + static_cast<int>(rng() % (line % 1000 < 500 ? 4 : 10));
           for (int d = 0; d < digits; ++d) {
             text += static_cast<char>('0' + rng() % (d == 0 ? 2 : 10));
           }
           text += side == 0 ? ' ' : '\n';
         }
         if (rng() % 7 == 0) text += '\n';
         // Long stretches where every byte, or every other one, is a line feed.
         if (line == 5000) text += std::string(20000, '\n');
         for (int k = 0; line == 10000 && k < 10000; ++k) text += "1\n";
       }
       check(text, false);
     },
     4},
    // Short tokens with one byte between them, as pairs one to a line are: a
    // window of them is found plain from the bytes after its tokens alone.
    // Each byte value in turn is the byte after one token, among whitespace
    // of every kind, and the text goes at every offset of a window.
    {"one_byte_between_tokens", 2024, "0123456789 \n",
     [](std::mt19937_64& rng, const TextCheck& check) {
       static const char kSpaces[] = {' ', ' ', '\n', '\n', '\t', '\r', '\v', '\f'};
       for (int value = 0; value < 256; ++value) {
         std::string text;
         for (int token = 0; token < 40; ++token) {
           // Mostly up to four digits; now and then up to nine.
           const int digits = 1 + static_cast<int>(rng() % (token % 8 == 0 ? 9 : 4));
           for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + rng() % 10);
           text += token == 20 ? static_cast<char>(value) : kSpaces[rng() % sizeof kSpaces];
         }
         check(text, false);
       }
     }},
    // Signs, well-formed and not, and bytes from 0x80 up whose low seven
    // bits are a digit, whitespace or '-' (they are none of these, whether
    // `char` is signed or not), each between plain tokens, with enough of
    // them after it that a window holds it, at every offset. A decoder takes
    // a signed token whole or leaves it; it never takes a lone sign, a sign
    // after a digit or a second sign, and never drops a sign.
    {"signs_and_malformed_signs", 31, "0123456789 -\n",
     [](std::mt19937_64& rng, const TextCheck& check) {
       for (const std::string& odd : fixtures::signed_odd_tokens()) {
         for (int round = 0; round < 4; ++round) {
           std::string text = random_stream(rng, rng() % 12, 0) + ' ' + odd;
           text += round % 2 == 0 ? " -7 8 -99\n" : "\n";
           text += random_stream(rng, 20 + rng() % 12, 0) + ' ';
           check(text, false);
         }
       }
     }},
    // Bytes with the high bit set are never digits or whitespace.
    {"high_bit_bytes", 32, "0123456789 \xb0\xa0",
     [](std::mt19937_64& rng, const TextCheck& check) {
       for (const std::string& odd : fixtures::high_bit_odd_tokens()) {
         for (int round = 0; round < 4; ++round) {
           std::string text = random_stream(rng, rng() % 12, 0) + ' ' + odd + ' ';
           text += random_stream(rng, 20 + rng() % 12, 0) + ' ';
           check(text, false);
         }
       }
     }},
};

using ContractTest = DecoderTest<std::tuple<Kernels, ContractCase>>;

// The decoder against the contract on each of the case's texts, stopping
// at the first text where it differs.
TEST_P(ContractTest, MatchesTheContract) {
  const ContractCase& c = std::get<1>(GetParam());
  std::mt19937_64 rng(c.seed);
  c.texts(rng, [&](const std::string& text, bool digits_before) {
    if (HasFatalFailure()) return;
    SCOPED_TRACE("[" + text + "]");
    for (std::size_t offset = 0; offset < c.offsets && !HasFatalFailure(); ++offset) {
      expect_contract_at(decoder_, rng, text, c.junk, digits_before, offset);
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Kernels, ContractTest,
                         testing::Combine(fixtures::every_kernel_set(),
                                          testing::ValuesIn(kContractCases)),
                         set_and_case<ContractCase>);

// The word arithmetic of the portable decoder, against the byte classes it
// stands for: every byte value in every position of a word, its neighbours
// random, so that a carry or borrow between bytes shows.
TEST(PortableWords, ClassifyEveryByteValueInEveryPosition) {
  namespace swar = portable::swar;
  std::mt19937_64 rng(8);
  for (int value = 0; value < 256; ++value) {
    for (int position = 0; position < 8; ++position) {
      for (int round = 0; round < 16; ++round) {
        unsigned char bytes[8];
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(rng());
        bytes[position] = static_cast<unsigned char>(value);
        swar::Word word = 0;
        for (int i = 0; i < 8; ++i) word |= swar::Word{bytes[i]} << (8 * i);
        const swar::Word low = word & swar::kLow7;
        const swar::Word digits = ~(swar::non_digit(low) | word) & swar::kHigh;
        const swar::Word spaces = ~(swar::non_space(low) | word) & swar::kHigh;
        const swar::Word minuses = swar::equal_flags(word, '-');
        for (int i = 0; i < 8; ++i) {
          const char c = static_cast<char>(bytes[i]);
          const auto flag = [i](swar::Word flags) { return (flags >> (8 * i) & 0xff) == 0x80; };
          ASSERT_EQ(flag(digits), digit(c)) << "byte " << int{bytes[i]} << " at " << i;
          ASSERT_EQ(flag(spaces), space(c)) << "byte " << int{bytes[i]} << " at " << i;
          ASSERT_EQ(flag(minuses), c == '-') << "byte " << int{bytes[i]} << " at " << i;
          ASSERT_EQ(swar::flag_bits(digits) >> i & 1, std::uint64_t{digit(c)});
        }
        ASSERT_EQ((digits | spaces | minuses) & ~swar::kHigh, 0U);
      }
    }
  }
}

TEST(PortableWords, ConvertEightDigits) {
  namespace swar = portable::swar;
  std::mt19937_64 rng(9);
  for (int round = 0; round < 10000; ++round) {
    std::string text;
    for (int d = 0; d < 8; ++d) text += round == 0 ? '9' : static_cast<char>('0' + rng() % 10);
    swar::Word digits = 0;
    for (std::size_t i = 0; i < 8; ++i) digits |= swar::Word(text[i] - '0') << (8 * i);
    ASSERT_EQ(swar::eight_digits(digits), std::stoull(text)) << text;
  }
}

// Words are loaded with their first byte lowest on either byte order; on a
// big-endian machine the load gives the bytes the other way round. Both
// orders go through first_byte_lowest, as load() does: a few words, and each
// byte value at each place among neighbours of every bit.
TEST(PortableWords, PutTheFirstByteLowestOnEitherByteOrder) {
  namespace swar = portable::swar;
  const auto check = [](const std::array<unsigned char, 8>& bytes) {
    swar::Word little = 0;  // as a little-endian load gives the bytes
    swar::Word big = 0;     // as a big-endian one does
    for (std::size_t i = 0; i < 8; ++i) {
      little |= swar::Word{bytes[i]} << (8 * i);
      big |= swar::Word{bytes[i]} << (8 * (7 - i));
    }
    ASSERT_EQ(swar::first_byte_lowest<std::endian::little>(little), little);
    ASSERT_EQ(swar::first_byte_lowest<std::endian::big>(big), little);
    ASSERT_EQ(swar::load(reinterpret_cast<const char*>(bytes.data())), little);
  };
  using Bytes = std::array<unsigned char, 8>;
  for (const Bytes& bytes :
       {Bytes{1, 2, 3, 4, 5, 6, 7, 8}, Bytes{0xff, 0, 0xff, 0, 0xff, 0, 0xff, 0},
        Bytes{0, 0xff, 0, 0xff, 0, 0xff, 0, 0xff}, Bytes{0x80, 1, 0x80, 1, 0x80, 1, 0x80, 1},
        Bytes{'1', '2', ' ', '-', '7', '\n', '0', '9'}}) {
    ASSERT_NO_FATAL_FAILURE(check(bytes));
  }
  for (const int around : {0x00, 0xff, 0x55, 0xaa}) {
    for (int value = 0; value < 256; ++value) {
      for (std::size_t place = 0; place < 8; ++place) {
        Bytes bytes;
        bytes.fill(static_cast<unsigned char>(around));
        bytes[place] = static_cast<unsigned char>(value);
        ASSERT_NO_FATAL_FAILURE(check(bytes)) << "byte " << value << " at " << place;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, BulkDecodeTest, fixtures::every_kernel_set(),
                         fixtures::kernel_set_name);

}  // namespace
}  // namespace maxarea
