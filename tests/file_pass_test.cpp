// The pass over a file on several threads against the streaming pass (the
// exact reader with the portable step): the same answer, the same failure
// (what was being read, the rectangle, the status, the line, the token and
// whether it was cut, errno) and the same end of the last pair, with chunks
// of 1 to 64 bytes and 1 to 8 workers, so that every kind of token, run and
// failure falls across chunk edges.
#include "file_pass.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fake_input.hpp"
#include "kernels/kernels.hpp"
#include "max_area.hpp"
#include "streams.hpp"
#include "token_reader.hpp"

namespace maxarea {
namespace {

using fixtures::FakeInput;

struct Outcome {
  std::int64_t smax = 0;
  std::optional<PassFailure> failure;
  std::string token;
  std::uint64_t consumed = 0;  // on success
};

// The streaming pass on `text`, and where its last pair (or its count) ends.
Outcome streaming(const std::string& text) {
  auto reader_options = [&text] {
    ReaderOptions options;
    options.block_size = 7;
    options.read = [&text, offset = std::size_t{0}](int, void* buffer,
                                                    std::size_t size) mutable -> ssize_t {
      const std::size_t n = std::min(size, text.size() - offset);
      std::memcpy(buffer, text.data() + offset, n);
      offset += n;
      return static_cast<ssize_t>(n);
    };
    return options;
  };
  TokenReader in(-1, reader_options());
  const PassResult pass = max_area(in, portable::largest_area);
  Outcome outcome{pass.smax, pass.failure, "", 0};
  if (pass.failure) {
    outcome.token = std::string(pass.failure->read.token);
    outcome.failure->read.token = {};
    return outcome;
  }
  // Token by token, for the end of the last token the pass took.
  TokenReader tokens(-1, reader_options());
  std::vector<std::uint64_t> ends;
  std::int32_t value = 0;
  std::int32_t count = 0;
  while (tokens.next(value) == ReadStatus::ok) {
    if (ends.empty()) count = value;
    ends.push_back(tokens.consumed());
  }
  const std::uint64_t last =
      count <= 0 ? 0 : std::min<std::uint64_t>(2 * std::uint64_t(count), ends.size() - 1);
  outcome.consumed = ends[last];
  return outcome;
}

struct PassSetup {
  std::size_t chunk_size;
  unsigned workers;
  BulkDecoder decoder;
  LargestArea largest_area;
};

// The decoders to run: the exact reader alone, and the CPU's own set.
std::vector<std::pair<BulkDecoder, LargestArea>> decoders() {
  std::vector<std::pair<BulkDecoder, LargestArea>> sets = {{nullptr, portable::largest_area}};
  const Kernels& chosen = select_kernels();
  if (chosen.decode != nullptr) sets.emplace_back(chosen.decode, chosen.largest_area);
  return sets;
}

// The pass over `file` from `start`, told that the file has size() bytes.
Outcome chunked(FakeInput& file, std::uint64_t start, const PassSetup& setup) {
  FilePassOptions options;
  options.chunk_size = setup.chunk_size;
  options.block_size = std::max<std::size_t>(1, setup.chunk_size / 2);
  options.workers = setup.workers;
  options.pread = file.pread_function();
  options.decoder = setup.decoder;
  options.largest_area = setup.largest_area;
  const FilePassResult got = file_pass(-1, start, file.size() - start, options);
  Outcome outcome{got.smax, got.failure, got.token, got.consumed};
  if (outcome.failure) {
    EXPECT_EQ(outcome.failure->read.token, got.token);
    outcome.failure->read.token = {};
  }
  return outcome;
}

std::string describe_setup(const PassSetup& setup) {
  return "chunks of " + std::to_string(setup.chunk_size) + ", " + std::to_string(setup.workers) +
         " workers, " + (setup.decoder == nullptr ? "exact reader" : "wide decoder");
}

void expect_same(const Outcome& got, const Outcome& want, const std::string& context) {
  ASSERT_EQ(got.failure.has_value(), want.failure.has_value()) << context;
  EXPECT_EQ(got.smax, want.smax) << context;
  if (!want.failure) {
    EXPECT_EQ(got.consumed, want.consumed) << context;
    return;
  }
  const PassFailure& g = *got.failure;
  const PassFailure& w = *want.failure;
  EXPECT_EQ(g.reading, w.reading) << context;
  EXPECT_EQ(g.rectangle, w.rectangle) << context;
  EXPECT_EQ(g.count, w.count) << context;
  EXPECT_EQ(g.read.status, w.read.status) << context;
  EXPECT_EQ(g.read.line, w.read.line) << context;
  EXPECT_EQ(got.token, want.token) << context;
  EXPECT_EQ(g.read.token_cut, w.read.token_cut) << context;
  EXPECT_EQ(g.read.error_number, w.read.error_number) << context;
}

// Runs `text` (after `prefix`, which the pass must not see) with every setup
// in `setups` and compares each with the streaming pass.
void expect_like_streaming(const std::string& text, const std::vector<PassSetup>& setups,
                           const std::string& prefix = "") {
  const Outcome want = streaming(text);
  for (const PassSetup& setup : setups) {
    FakeInput file(prefix + text);
    const Outcome got = chunked(file, prefix.size(), setup);
    const std::string context = describe_setup(setup) + " on [" + text + "]";
    ASSERT_NO_FATAL_FAILURE(expect_same(got, want, context));
    if (testing::Test::HasFailure()) return;
  }
}

std::vector<PassSetup> every_setup() {
  std::vector<PassSetup> setups;
  for (const auto& [decoder, largest_area] : decoders()) {
    for (const std::size_t chunk : {1, 2, 3, 5, 8, 13, 64}) {
      for (const unsigned workers : {1U, 2U, 3U, 8U}) {
        setups.push_back({chunk, workers, decoder, largest_area});
      }
    }
  }
  return setups;
}

std::vector<PassSetup> some_setups(std::mt19937_64& rng, std::size_t how_many) {
  const std::vector<PassSetup> all = every_setup();
  std::vector<PassSetup> some;
  for (std::size_t i = 0; i < how_many; ++i) some.push_back(all[rng() % all.size()]);
  return some;
}

// Random token streams behind a count: plain tokens mostly, with every kind
// of odd token, runs of zeros and of whitespace, glued tokens and CRLF.
std::string random_input(std::mt19937_64& rng) {
  static const std::string kOdd[] = {"-5",
                                     "+7",
                                     "-",
                                     "+",
                                     "x",
                                     "12abc",
                                     "1-2",
                                     "5-3+4",
                                     "2147483647",
                                     "2147483648",
                                     "-2147483648",
                                     "-2147483649",
                                     "-0",
                                     "-+1",
                                     "99999999999",
                                     "\xff",
                                     "0x1f",
                                     "1.5",
                                     "abc\r\ndef",
                                     std::string(1, '\0'),
                                     "000000000000000000000000000000000000000000042",
                                     "+0000000000000000000000000000000000000002147483648"};
  static const char* const kSpaces[] = {" ", " ", "\n", "\r\n", "\t", "\v\f", "  \n\n   "};
  const std::size_t tokens = rng() % 60;
  const int odd_percent = static_cast<int>(rng() % 3) * 6;
  std::string body;
  for (std::size_t t = 0; t < tokens; ++t) {
    if (rng() % 15 != 0) body += kSpaces[rng() % std::size(kSpaces)];
    if (static_cast<int>(rng() % 100) < odd_percent) {
      body += kOdd[rng() % std::size(kOdd)];
    } else {
      if (rng() % 10 == 0) body += rng() % 2 == 0 ? '-' : '+';
      body += std::to_string(rng() % (rng() % 2 == 0 ? 100 : 2'000'000'000));
    }
  }
  if (rng() % 2 == 0) body += "\n";
  if (rng() % 8 == 0) body += std::string(1 + rng() % 80, ' ');
  // A count below, at or above the pairs there are, now and then 0 or less.
  const std::int64_t pairs = static_cast<std::int64_t>(tokens / 2);
  const std::int64_t count = rng() % 10 == 0 ? -static_cast<std::int64_t>(rng() % 3)
                                             : pairs - 2 + static_cast<std::int64_t>(rng() % 5);
  const std::string lead =
      rng() % 4 == 0 ? std::string(rng() % 70, rng() % 2 == 0 ? ' ' : '\n') : "";
  return lead + std::to_string(count) + body;
}

// A count below, at or above the pairs that `tokens` tokens hold, now and
// then 0 or less.
std::string count_for(std::mt19937_64& rng, std::size_t tokens) {
  const auto pairs = static_cast<std::int64_t>(tokens / 2);
  return std::to_string(rng() % 10 == 0 ? -static_cast<std::int64_t>(rng() % 3)
                                        : pairs - 2 + static_cast<std::int64_t>(rng() % 5));
}

// Every stream generator of the tests, each behind a count.
TEST(FilePass, AgreesWithStreamingOnRandomStreams) {
  std::mt19937_64 rng(20'261'224);
  fixtures::StreamMaker maker(rng());
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    switch (round % 4) {
      case 0:
        text = random_input(rng);
        break;
      case 1: {
        const std::size_t tokens = rng() % 80;
        text = count_for(rng, tokens) +
               fixtures::random_stream(rng, tokens, static_cast<int>(rng() % 3) * 5);
        break;
      }
      case 2:
        text = count_for(rng, 40) + " " + maker.stream();
        break;
      default: {
        const std::string body = fixtures::shaped_stream(rng, 1 + rng() % 300);
        text = count_for(rng,
                         2 * static_cast<std::size_t>(std::count(body.begin(), body.end(), ' '))) +
               "\n" + body;
        break;
      }
    }
    ASSERT_NO_FATAL_FAILURE(expect_like_streaming(text, some_setups(rng, 5)));
    if (HasFailure()) return;
  }
}

// Every setup on inputs built so that edges cut each kind of word: tokens
// glued by a sign or to junk, long runs of zeros and whitespace, CRLF,
// signs, the limits, and the end of input at each point of a pair.
TEST(FilePass, AgreesWithStreamingWhereverChunksAreCut) {
  const std::string zeros(150, '0');
  const std::string cases[] = {
      "3\n2 5\n4 3\n1 10\n",
      "3\r\n2 5\r\n4 3\r\n1 10\r\n",
      std::string("4 1-2 -3-4 +5+6 7 8"),
      "2 12abc 3 4",
      "2 3 12abc",
      "2 3 4 5 12abc",
      "1 " + zeros + "7 -" + zeros + "6 trailing" + zeros,
      std::string("2").append(100, ' ').append("1\n").append(90, '\n').append("2 3 4"),
      "2 -2147483648 -2147483648 2147483647 2147483647",
      "2 2147483648 1 1 1",
      "1 " + std::string(70, 'w') + " 1",
      "1 2 " + std::string(70, '9'),
      "",
      "   \n\n  ",
      "3",
      "3\n",
      "3 1",
      "3 1 2",
      "3 1 2\n 4",
      "3 1 2 3 4   \n",
      "0 junk",
      "-5 four",
      "0",
      "-2147483648 \xff",
      "2147483647 2 5 4 3",
      "1 2 5abc",
      "1 2 5 2147483648 x",
      std::string("2 1 2 \0 3", 9),
      "x",
      "+",
      "1\n\n\n- 5",
  };
  const std::vector<PassSetup> setups = every_setup();
  for (const std::string& text : cases) {
    ASSERT_NO_FATAL_FAILURE(expect_like_streaming(text, setups));
    ASSERT_NO_FATAL_FAILURE(expect_like_streaming(text, setups, "9 9 9\n12"));
  }
}

// A bad token at every position of a valid input, which the count covers
// or not.
TEST(FilePass, AgreesWithStreamingOnAFailureAnywhere) {
  std::mt19937_64 rng(7);
  const std::string valid = "5\n1 2\n30 4\n-5 -6\n7 8\n9 10\n";
  for (const char* bad : {"x", "2147483648", "12abc", "1-2", " - ", "\n+\n"}) {
    for (std::size_t at = 0; at <= valid.size(); ++at) {
      std::string text = valid;
      text.insert(at, bad);
      for (const char* count : {"", "3 ", "9 "}) {
        ASSERT_NO_FATAL_FAILURE(expect_like_streaming(count + text, some_setups(rng, 4)));
      }
    }
  }
}

// A file that grows after its size was taken is read to its end; one that
// shrinks ends where its reads end.
TEST(FilePass, ReadsAFileThatChangedSize) {
  std::mt19937_64 rng(11);
  for (int round = 0; round < 300; ++round) {
    const std::string text = random_input(rng);
    const Outcome want = streaming(text);
    for (const PassSetup& setup : some_setups(rng, 3)) {
      const std::size_t sizes[] = {0, text.size() / 2, text.size() + 1 + rng() % 200};
      for (const std::size_t size : sizes) {
        FakeInput file(text);
        file.claim_size(size);
        const std::string context =
            describe_setup(setup) + ", size " + std::to_string(size) + " on [" + text + "]";
        ASSERT_NO_FATAL_FAILURE(expect_same(chunked(file, 0, setup), want, context));
      }
    }
  }
}

// Interrupted and short reads are retried; an error is reported where the
// pass needs the bytes, and never where it needs none.
TEST(FilePass, RetriesInterruptedReadsAndReportsErrors) {
  std::string text = "6\n";
  for (int i = 1; i <= 6; ++i) text += std::to_string(i) + " " + std::to_string(100 * i) + "\n";
  const std::string all = text + "77 88\n" + std::string(4000, '9') + "\n";
  for (const PassSetup& setup : every_setup()) {
    FakeInput interrupted(all);
    interrupted.limit_calls(3);
    for (std::size_t at = 0; at < all.size(); at += 5) interrupted.fail_at(at, EINTR);
    ASSERT_NO_FATAL_FAILURE(
        expect_same(chunked(interrupted, 0, setup), streaming(all), describe_setup(setup)));

    FakeInput broken(all);
    broken.fail_at(10, EIO, FakeInput::Lasting::for_good);
    const Outcome failed = chunked(broken, 0, setup);
    ASSERT_TRUE(failed.failure) << describe_setup(setup);
    EXPECT_EQ(failed.failure->read.status, ReadStatus::io_error);
    EXPECT_EQ(failed.failure->read.error_number, EIO);

    FakeInput broken_after(all);
    broken_after.fail_at(text.size() + 2000, EIO, FakeInput::Lasting::for_good);
    ASSERT_NO_FATAL_FAILURE(
        expect_same(chunked(broken_after, 0, setup), streaming(all), describe_setup(setup)));
  }
}

// A count of 1 at the head of a huge file of NUL bytes: the work is bounded
// by the chunks and the workers, not by the file.
TEST(FilePass, ReadsLittleMoreThanTheCountedPairs) {
  constexpr std::uint64_t kHuge = std::uint64_t{100} << 30;
  for (const std::string head : {"1\n2 5\n", "1\n2 5", "3 1 2 3 4 5 6 \n"}) {
    std::atomic<std::uint64_t> served = 0;
    FilePassOptions options;
    options.chunk_size = 64 * 1024;
    options.block_size = 4096;
    options.workers = 8;
    options.pread = [&](int, void* buffer, std::size_t size, off_t offset) -> ssize_t {
      const auto at = static_cast<std::uint64_t>(offset);
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, kHuge - at));
      std::memset(buffer, 0, n);
      if (at < head.size()) {
        std::memcpy(buffer, head.data() + at, std::min(n, head.size() - at));
      }
      served += n;
      return static_cast<ssize_t>(n);
    };
    options.largest_area = portable::largest_area;
    const FilePassResult got = file_pass(-1, 0, kHuge, options);
    const Outcome want = streaming(head);
    EXPECT_FALSE(got.failure) << head;
    EXPECT_EQ(got.smax, want.smax) << head;
    EXPECT_EQ(got.consumed, want.consumed) << head;
    // However the workers are scheduled, no chunk starts more than the
    // read-ahead margin past the fold, and none reads more than its own
    // size past its end: a bound that does not grow with the file.
    const std::uint64_t bound =
        (kChunksAheadPerWorker + 1) * options.workers * 3 * options.chunk_size;
    EXPECT_LE(served.load(), bound) << head;
  }
}

// The last pair ends in the second chunk and is followed by a word of
// zeros that runs to the end of a 512 MiB file, or (told a size of two
// chunks: the file grew) by tokens of zeros. The streaming pass stops
// after the pair; the chunk that holds it must not read on through the rest.
TEST(FilePass, StopsInALongWordOrAGrownFilePastTheLastPair) {
  constexpr std::uint64_t kSize = std::uint64_t{512} << 20;
  constexpr std::size_t kChunk = 64 * 1024;
  struct Case {
    const char* name;
    std::string head;
    std::string filler;  // repeated to kSize
    std::uint64_t claimed;
  };
  std::string pad(kChunk, ' ');
  pad[0] = '1';
  const Case cases[] = {
      {"a word of zeros", pad + "2 5 ", "0", kSize},
      {"a signed word of zeros", pad + "2 5\n+", "0", kSize},
      {"a grown file", pad + "2 5\n", "0 ", 2 * kChunk},
  };
  for (const Case& c : cases) {
    for (const unsigned workers : {2U, 8U}) {
      std::atomic<std::uint64_t> served = 0;
      FilePassOptions options;
      options.chunk_size = kChunk;
      options.block_size = 4096;
      options.workers = workers;
      options.pread = [&](int, void* buffer, std::size_t size, off_t offset) -> ssize_t {
        const auto at = static_cast<std::uint64_t>(offset);
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, kSize - at));
        auto* bytes = static_cast<char*>(buffer);
        for (std::size_t i = 0; i < n; ++i) {
          const std::uint64_t k = at + i;
          bytes[i] =
              k < c.head.size() ? c.head[k] : c.filler[(k - c.head.size()) % c.filler.size()];
        }
        served += n;
        return static_cast<ssize_t>(n);
      };
      options.largest_area = portable::largest_area;
      const FilePassResult got = file_pass(-1, 0, c.claimed, options);
      const std::string context = std::string(c.name) + ", " + std::to_string(workers) + " workers";
      EXPECT_FALSE(got.failure) << context;
      EXPECT_EQ(got.smax, 10) << context;
      EXPECT_EQ(got.consumed, kChunk + 3) << context;
      // The chunks ahead of the fold are a bounded few; the file is not read.
      EXPECT_LT(served.load(), kSize / 8) << context;
    }
  }
}

}  // namespace
}  // namespace maxarea
