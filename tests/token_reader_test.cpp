// The token reader fed from memory through an injected read function, in
// blocks from one byte (so that tokens, zero runs and whitespace runs cross
// blocks) to the default size, with the exact reader alone and with each
// built set's bulk decoder.
#include "token_reader.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fake_input.hpp"
#include "kernel_sets.hpp"
#include "kernels/kernels.hpp"
#include "streams.hpp"

namespace maxarea {
namespace {

using fixtures::FakeInput;
using fixtures::StreamMaker;

// Taken from a default-constructed ReaderOptions, so the tests below follow the reader's default
// if it changes.
const std::size_t kDefaultBlock = ReaderOptions{}.block_size;
// The most characters of a failing token that are kept. A token of exactly this length is shown
// whole, and one character more sets `cut`.
constexpr std::size_t kShown = ShownToken::kMost;

// The range from '\t' to '\r' takes in \t, \n, \v, \f and \r, which with the space are the
// whitespace of the C locale. Plain comparisons also hold for bytes from 0x80 up, which
// std::isspace may not be given as a negative char.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string repeat(std::string_view piece, std::size_t times) {
  std::string s;
  s.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) s += piece;
  return s;
}

// What one run over an input showed. `values` and `ends` grow together, so the same index in both
// belongs to one value; the other fields describe the failure that ended the run, and the end of
// the input counts as one.
struct Outcome {
  std::vector<std::int32_t> values;
  std::vector<std::uint64_t> ends;  // consumed() after each value
  ReadStatus status = ReadStatus::ok;
  std::uint64_t line = 0;
  std::string token;
  bool cut = false;
  std::uint64_t zeros = 0;
  int error_number = 0;
};

// Reads up to the first failure, and checks that the failure then stays and
// leaves the value alone.
Outcome read_all(TokenReader& reader) {
  // `status` is declared outside the loop because the status that ends it is needed afterwards.
  // Any status but ok ends it, end_of_input included.
  Outcome outcome;
  std::int32_t value = 0;
  ReadStatus status;
  while ((status = reader.next(value)) == ReadStatus::ok) {
    outcome.values.push_back(value);
    outcome.ends.push_back(reader.consumed());
  }
  // The details are copied into `outcome` before next() is called again, so that the checks
  // further down compare the later answers with the first one.
  const ReadFailure& failure = reader.failure();
  EXPECT_EQ(failure.status, status);
  outcome.status = status;
  outcome.line = failure.line;
  outcome.token = std::string(failure.token);
  outcome.cut = failure.token.cut;
  outcome.zeros = failure.zeros_left_out;
  outcome.error_number = failure.error_number;

  // 12345 is a marker: a call that fails must leave it in place. Two calls are made so that a
  // failure that is repeated once and then forgotten shows up as well.
  for (int again = 0; again < 2; ++again) {
    std::int32_t untouched = 12345;
    EXPECT_EQ(reader.next(untouched), status);
    EXPECT_EQ(untouched, 12345);
  }
  EXPECT_EQ(std::string(reader.failure().token), outcome.token);
  EXPECT_EQ(reader.failure().line, outcome.line);
  // Whatever the failed reads went through, the count stays at the last value.
  EXPECT_EQ(reader.consumed(), outcome.ends.empty() ? 0 : outcome.ends.back());
  return outcome;
}

// The parameter of the suite: how the input is divided into blocks, and which decoder goes with
// it.
struct ReaderPath {
  std::size_t block_size;
  const Kernels* set;  // nullptr: the exact reader alone
};

// The name also becomes part of a test's name at the end of this file, where googletest accepts
// only letters, digits and underscores.
std::string_view decoder_name(const ReaderPath& path) {
  return path.set == nullptr ? "exact" : path.set->name;
}

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReaderPath; without it a failing test would print the parameter as raw bytes.
void PrintTo(const ReaderPath& path, std::ostream* os) {
  *os << path.block_size << "-byte blocks, " << decoder_name(path);
}

// Each block size with the exact reader and with each built set's decoder.
std::vector<ReaderPath> reader_paths() {
  std::vector<const Kernels*> sets = fixtures::decoding_kernel_sets();
  // The null entry keeps the exact reader in the list even if no set has a decoder.
  sets.insert(sets.begin(), nullptr);
  std::vector<ReaderPath> paths;
  // With the smallest sizes even short tokens are split: the ten digits of 2147483648 touch at
  // least four blocks of 3 bytes.
  for (const std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                                  std::size_t{64}, kDefaultBlock}) {
    for (const Kernels* set : sets) paths.push_back({block, set});
  }
  return paths;
}

class TokenReaderTest : public testing::TestWithParam<ReaderPath> {
 protected:
  void SetUp() override {
    // This is done in SetUp because googletest does not run the body of a test that was skipped
    // there, so a set that was built but cannot run on this machine is not called.
    if (GetParam().set != nullptr) fixtures::skip_unless_runs_here(*GetParam().set);
  }

  // Reads `source` through a reader on this path; no read may ask for more
  // than one block.
  Outcome read(FakeInput& source, int fd = -1) const {
    source.expect_requests(0, GetParam().block_size);
    ReaderOptions options;
    options.block_size = GetParam().block_size;
    options.read = source.read_function();
    options.decoder = GetParam().set == nullptr ? nullptr : GetParam().set->decode;
    // The bytes come from the injected function, so `fd` can stay -1 except where the reader has
    // to wait on a descriptor. The options are moved from here and must be complete by now.
    TokenReader reader(fd, std::move(options));
    Outcome outcome = read_all(reader);
    // read_all calls next() twice more after the failure, so this also catches a reader that goes
    // back to its source on those calls.
    EXPECT_EQ(source.calls_after_end(), 0) << "read again after the input ended";
    return outcome;
  }

  Outcome read(std::string text) const {
    FakeInput source(std::move(text));
    return read(source);
  }
};

TEST_P(TokenReaderTest, ReadsTokensAcrossBlocks) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::int32_t> values;
    // One more than the line feeds in the text, since the reader goes through the trailing
    // whitespace before it reports the end: two line feeds give 3, and 3000 "\r\n" pairs give
    // 3001.
    std::uint64_t end_line;
  };
  const std::string zeros(100'000, '0');
  // The smallest value is written as -2147483647 - 1 because the literal 2147483648 does not fit
  // in a 32-bit int.
  const Case cases[] = {
      {"single", "7", {7}, 1},
      {"all_whitespace_bytes", " \t1\n\v-2\f\r+3\r\n", {1, -2, 3}, 3},
      {"crlf_lines", "3\r\n2 5\r\n4 3\r\n", {3, 2, 5, 4, 3}, 4},
      {"limits",
       "2147483647 -2147483648 +2147483647 -0 +0 0",
       {2147483647, -2147483647 - 1, 2147483647, 0, 0, 0},
       1},
      {"leading_zeros", "007 +007 -007 0000000000000000000000000000000042\n", {7, 7, -7, 42}, 2},
      {"long_zero_run",
       zeros + "7 -" + zeros + "2147483648 +" + zeros + " " + zeros,
       {7, -2147483647 - 1, 0, 0},
       1},
      {"long_whitespace_run",
       std::string(70'000, ' ') + "1" + repeat("\r\n", 3000) + "2" + repeat("\t\v\f ", 20'000),
       {1, 2},
       3001},
      {"sign_ends_a_token", "5-3+4", {5, -3, 4}, 1},
      {"sixteen_and_more_digits",
       "0000001234567890 0000002147483647 0000000002147483647\n",
       {1234567890, 2147483647, 2147483647},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome got = read(c.text);
    EXPECT_EQ(got.values, c.values);
    EXPECT_EQ(got.status, ReadStatus::end_of_input);
    EXPECT_EQ(got.line, c.end_line);
  }
}

// Many plain tokens in a row, the bulk decoder's case, with tokens it must
// leave to the exact reader mixed in, and a failure at the very end whose
// line must count every line feed before it.
TEST_P(TokenReaderTest, ReadsLongStreamsAndCountsTheirLines) {
  const std::vector<fixtures::OddInteger>& odd = fixtures::odd_integers();
  std::string text;
  std::vector<std::int32_t> expected;
  std::uint64_t lines = 1;
  for (std::int32_t i = 0; i < 20'000; ++i) {
    if (i % 97 == 0) {
      // Every 97th token comes from the list of odd ones, taken in turn and starting again at its
      // end: i = 0 takes the first, i = 97 the second.
      const fixtures::OddInteger& token = odd[static_cast<std::size_t>(i / 97) % odd.size()];
      text += token.text;
      expected.push_back(token.value);
    } else {
      // The product wraps in 32 unsigned bits, and the remainder keeps it within 0 to 2147483647,
      // so it fits the signed type. For i = 1 it is 2654435761 - 2147483648 = 506952113.
      const std::int32_t value =
          static_cast<std::int32_t>((static_cast<std::uint32_t>(i) * 2654435761U) % 2147483648U);
      text += std::to_string(value);
      expected.push_back(value);
    }
    // Every fifth token ends a line, by turns with "\r\n" and "\n". That makes 4000 line feeds, so
    // `lines` ends at 4001.
    if (i % 5 == 4) {
      text += i % 10 == 4 ? "\r\n" : "\n";
      ++lines;
    } else {
      text += i % 3 == 0 ? "\t" : " ";
    }
  }
  text += "\n2147483648\n";
  const Outcome got = read(text);
  EXPECT_EQ(got.values, expected);
  EXPECT_EQ(got.status, ReadStatus::out_of_range);
  EXPECT_EQ(got.line, lines + 1);
  EXPECT_EQ(got.token, "2147483648");
}

TEST_P(TokenReaderTest, ReportsWhatEndedTheTokens) {
  struct Case {
    const char* name;
    // A std::string, so that a row can hold a NUL byte. Such a row gives its length, as the text
    // would otherwise stop at the NUL.
    std::string text;
    std::vector<std::int32_t> values;
    ReadStatus status;
    // The line on which the failing token starts, or on which the input ends. Only line feeds
    // count: a lone "\r" does not start a line.
    std::uint64_t line;
    std::string token;
    bool cut;
    std::uint64_t zeros = 0;  // leading zeros left out of `token`
  };
  const std::string zeros(100'000, '0');
  using enum ReadStatus;
  // A value ends at the first byte that cannot continue it, so one may come before the failure:
  // "0x1f" gives 0, then fails on "x1f". In the zero-padded rows a sign, kShown - 11 zeros and ten
  // digits make exactly kShown characters and are shown whole. One more zero is too many: all
  // kShown - 10 zeros are then left out and counted, and since the rest fits, `cut` stays false.
  const Case cases[] = {
      {"empty", "", {}, end_of_input, 1, "", false},
      {"only_whitespace", " \t\n\v\f\r\n", {}, end_of_input, 3, "", false},
      {"word", "1 2\nfour 5", {1, 2}, not_an_integer, 2, "four", false},
      {"lone_sign_at_end", "\n\n+", {}, not_an_integer, 3, "+", false},
      {"sign_then_space", "- 5", {}, not_an_integer, 1, "-", false},
      {"two_signs", "+-5", {}, not_an_integer, 1, "+-5", false},
      {"junk_after_digits", "12abc 3", {12}, not_an_integer, 1, "abc", false},
      {"junk_after_sign_token", "5-3x", {5, -3}, not_an_integer, 1, "x", false},
      {"hex_prefix", "0x1f", {0}, not_an_integer, 1, "x1f", false},
      {"decimal_point", "1.5", {1}, not_an_integer, 1, ".5", false},
      {"above_max", "2147483648", {}, out_of_range, 1, "2147483648", false},
      {"below_min", "1\n-2147483649 2", {1}, out_of_range, 2, "-2147483649", false},
      {"ten_nines", "9999999999", {}, out_of_range, 1, "9999999999", false},
      {"huge_then_junk",
       "99999999999999999999abc",
       {},
       out_of_range,
       1,
       "99999999999999999999",
       false},
      // Leading zeros are put back where the whole token fits, else counted.
      {"zero_padded_above_max_that_fits",
       std::string("+").append(kShown - 11, '0') + "2147483648",
       {},
       out_of_range,
       1,
       std::string("+").append(kShown - 11, '0') + "2147483648",
       false},
      {"zero_padded_above_max",
       std::string("+").append(kShown - 10, '0') + "2147483648",
       {},
       out_of_range,
       1,
       "+2147483648",
       false,
       kShown - 10},
      {"zeros_then_a_long_number",
       std::string("-").append(zeros).append(100, '9').append(" 1"),
       {},
       out_of_range,
       1,
       std::string("-").append(kShown - 1, '9'),
       true,
       100'000},
      {"very_long_number",
       std::string(100'000, '9') + " 1",
       {},
       out_of_range,
       1,
       std::string(kShown, '9'),
       true},
      {"word_that_just_fits",
       std::string(kShown, 'w') + " 1",
       {},
       not_an_integer,
       1,
       std::string(kShown, 'w'),
       false},
      {"word_one_too_long",
       std::string(kShown + 1, 'w'),
       {},
       not_an_integer,
       1,
       std::string(kShown, 'w'),
       true},
      {"very_long_word",
       "1 " + std::string(100'000, 'w') + "\n",
       {1},
       not_an_integer,
       1,
       std::string(kShown, 'w'),
       true},
      {"raw_bytes",
       std::string("\x01\x7f\x80\xff\0'\\\n", 8),
       {},
       not_an_integer,
       1,
       std::string("\x01\x7f\x80\xff\0'\\", 7),
       false},
      {"lines_count_line_feeds_only",
       "1\r2\r\n3\n\n\r\n\f\vx",
       {1, 2, 3},
       not_an_integer,
       5,
       "x",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome got = read(c.text);
    EXPECT_EQ(got.values, c.values);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.line, c.line);
    EXPECT_EQ(got.token, c.token);
    EXPECT_EQ(got.cut, c.cut);
    EXPECT_EQ(got.zeros, c.zeros);
  }
}

TEST_P(TokenReaderTest, RetriesInterruptedAndShortReads) {
  const std::string text = "  12 -345\n+6789 0000000000000000000042\n7";
  const std::vector<std::int32_t> values = {12, -345, 6789, 42, 7};
  for (const std::size_t limit : {std::size_t{1}, std::size_t{2}, std::size_t{3}, kDefaultBlock}) {
    SCOPED_TRACE("at most " + std::to_string(limit) + " bytes a read");
    FakeInput source(text);
    source.limit_calls(limit);
    // The interruptions fall before the first byte, between the digits of 12, before the sign of
    // +6789, between that sign and its digits, within the run of zeros, and at the end of the
    // text. None may lose or repeat a byte.
    for (const std::size_t offset : {std::size_t{0}, std::size_t{3}, std::size_t{10},
                                     std::size_t{11}, std::size_t{20}, text.size()}) {
      source.fail_at(offset, EINTR);
    }
    const Outcome got = read(source);
    EXPECT_EQ(got.values, values);
    EXPECT_EQ(got.status, ReadStatus::end_of_input);
    EXPECT_EQ(got.line, 3U);
  }
}

// A read error is never taken for the end of the input, and a token that the
// failed read might have continued is not returned.
TEST_P(TokenReaderTest, ReportsReadErrors) {
  struct Case {
    std::string text;
    std::size_t offset;
    std::vector<std::int32_t> values;
  };
  // Whether a value is returned depends on the byte after it having been read. With "12 34"
  // failing at 2, both digits of 12 have arrived but a third might follow, so nothing is returned;
  // at 3 the space has been seen and 12 is. In the same way the lone sign is reported as a read
  // error and not as a bad token, because its digits may still have been to come.
  const Case cases[] = {
      {"12 34", 0, {}},   {"12 34", 1, {}},        {"12 34", 2, {}}, {"12 34", 3, {12}},
      {"12 34", 5, {12}}, {"12 34 ", 6, {12, 34}}, {"1 -", 3, {1}},  {"1\n\n\n", 3, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.text + "] failing at " + std::to_string(c.offset));
    FakeInput source(c.text);
    // The error lasts, so a reader that just tried again would not get past it.
    source.fail_at(c.offset, EIO, FakeInput::Lasting::for_good);
    const Outcome got = read(source);
    EXPECT_EQ(got.values, c.values);
    EXPECT_EQ(got.status, ReadStatus::io_error);
    EXPECT_EQ(got.error_number, EIO);
  }
}

// A non-blocking descriptor with nothing to read yet is waited on, not
// reported as an error.
TEST_P(TokenReaderTest, WaitsOnNonBlockingInput) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // The byte only makes the descriptor readable. The reader's data comes from `source`, so no "x"
  // turns up in the result.
  ASSERT_EQ(::write(ends[1], "x", 1), 1);  // so that waiting returns at once
  FakeInput source("12 34\n");
  // Once before any byte has arrived and once inside the token 12. Linux gives both names the same
  // number, but POSIX lets them differ.
  source.fail_at(0, EAGAIN);
  source.fail_at(1, EWOULDBLOCK);
  const Outcome got = read(source, ends[0]);
  ::close(ends[0]);
  ::close(ends[1]);
  EXPECT_EQ(got.values, (std::vector<std::int32_t>{12, 34}));
  EXPECT_EQ(got.status, ReadStatus::end_of_input);
}

// --- The reader against std::istringstream >> std::int32_t on random streams.

struct Reference {
  // These fields mirror those of Outcome, except for the error number: a string in memory has no
  // read errors.
  std::vector<std::int32_t> values;
  std::vector<std::uint64_t> ends;  // where the stream stands after each value
  ReadStatus status = ReadStatus::ok;
  std::uint64_t line = 1;
  std::string token;
  bool cut = false;
  std::uint64_t zeros = 0;
};

// The standard extraction decides the values and where reading stops. On
// failure, libstdc++ stores 0 for a token that is not a number and INT_MAX or
// INT_MIN for one out of range; only whitespace left means the input ended.
Reference reference_reading(const std::string& text) {
  Reference ref;
  std::istringstream in(text);
  for (;;) {
    // A value that runs up to the end of the text sets eofbit, and tellg() then fails and returns
    // -1, so the size of the text is used as the position instead.
    const auto pos = in.eof() ? text.size() : static_cast<std::size_t>(in.tellg());
    std::int32_t value = 0;
    if (in >> value) {
      ref.values.push_back(value);
      ref.ends.push_back(in.eof() ? text.size() : static_cast<std::uint64_t>(in.tellg()));
      continue;
    }
    // `pos` is where the failed extraction began, before any whitespace. The token starts after
    // it, and the line feeds skipped here count towards its line.
    std::size_t start = pos;
    while (start < text.size() && is_space(text[start])) ++start;
    ref.line = 1 + static_cast<std::uint64_t>(std::count(
                       text.begin(), text.begin() + static_cast<std::ptrdiff_t>(start), '\n'));
    std::size_t stop = start;
    // This has to be tested before `value`, which is still 0 when only whitespace is left and
    // would make the end look like a bad token.
    if (start == text.size()) {
      ref.status = ReadStatus::end_of_input;
    } else if (value == 0) {
      // The whole word is shown, up to the next whitespace.
      ref.status = ReadStatus::not_an_integer;
      while (stop < text.size() && !is_space(text[stop])) ++stop;
    } else {
      EXPECT_TRUE(value == std::numeric_limits<std::int32_t>::max() ||
                  value == std::numeric_limits<std::int32_t>::min());
      // Here the token is the sign and the digits alone, so "99999999999999999999abc" is shown
      // without its letters.
      ref.status = ReadStatus::out_of_range;
      if (text[stop] == '+' || text[stop] == '-') ++stop;
      while (stop < text.size() && is_digit(text[stop])) ++stop;
    }
    ref.token = text.substr(start, stop - start);
    if (ref.status == ReadStatus::out_of_range && ref.token.size() > kShown) {
      // Too long to show whole: the sign, then the significant digits.
      const std::size_t sign = is_digit(ref.token[0]) ? 0 : 1;
      // A token out of range has a digit other than 0, so the search finds one. With a sign and n
      // zeros, `sign` is 1, `first` is n + 1 and n characters are erased after the sign.
      const std::size_t first = ref.token.find_first_not_of('0', sign);
      ref.zeros = first - sign;
      ref.token.erase(sign, first - sign);
    }
    // Measured again after the zeros are gone: a token that fits by now is not cut.
    if (ref.token.size() > kShown) {
      ref.token.resize(kShown);
      ref.cut = true;
    }
    return ref;
  }
}

TEST_P(TokenReaderTest, AgreesWithStreamExtraction) {
  StreamMaker maker(20'240'611);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = maker.stream();
    const Reference want = reference_reading(text);
    const Outcome got = read(text);
    // ASSERT stops at the first stream that disagrees, and the message holds the whole input so
    // that it can be tried alone.
    ASSERT_EQ(got.values, want.values) << "input [" << text << "]";
    // consumed() must stand right after the value, as the stream does, however far ahead a block
    // was read: for "12 34" the ends are 2 and 5.
    ASSERT_EQ(got.ends, want.ends) << "input [" << text << "]";
    ASSERT_EQ(got.status, want.status) << "input [" << text << "]";
    ASSERT_EQ(got.line, want.line) << "input [" << text << "]";
    ASSERT_EQ(got.token, want.token) << "input [" << text << "]";
    ASSERT_EQ(got.cut, want.cut) << "input [" << text << "]";
    ASSERT_EQ(got.zeros, want.zeros) << "input [" << text << "]";
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, TokenReaderTest, testing::ValuesIn(reader_paths()),
                         [](const testing::TestParamInfo<ReaderPath>& param) {
                           // Gives names such as block64_exact. They must be unique, so the
                           // default block size must not equal one of the sizes listed beside it
                           // in reader_paths().
                           return "block" + std::to_string(param.param.block_size) + "_" +
                                  std::string(decoder_name(param.param));
                         });

}  // namespace
}  // namespace maxarea
