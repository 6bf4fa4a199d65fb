// The pass over a file on several threads against the streaming pass (the
// exact reader with the portable step): the same answer, the same failure
// (what was being read, the rectangle, the status, the line, the token and
// whether it was cut, errno) and the same end of the last pair, with chunks
// of 1 to 64 bytes and 1 to 8 workers, so that every kind of token, run and
// failure falls across chunk edges.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.hpp"
#include "fake_input.hpp"
#include "file_pass/parallel_pass.hpp"
#include "kernels/kernels.hpp"
#include "max_area.hpp"
#include "streams.hpp"
#include "thread_hooks.hpp"
#include "token_reader.hpp"

namespace maxarea {
namespace {

using fixtures::FakeInput;

struct Outcome {
  std::int64_t smax = 0;
  std::optional<PassFailure> failure;
  std::string token;
  std::uint64_t consumed = 0;  // on success
  bool changed = false;        // the file pass could not settle it
};

bool same(const Outcome& a, const Outcome& b) {
  if (a.changed || b.changed) return a.changed == b.changed;
  if (a.failure.has_value() != b.failure.has_value() || a.smax != b.smax) return false;
  if (!a.failure) return a.consumed == b.consumed;
  const PassFailure& f = *a.failure;
  const PassFailure& g = *b.failure;
  return f.reading == g.reading && f.rectangle == g.rectangle && f.count == g.count &&
         f.read.status == g.read.status && f.read.line == g.read.line && a.token == b.token &&
         f.read.token.cut == g.read.token.cut && f.read.zeros_left_out == g.read.zeros_left_out &&
         f.read.error_number == g.read.error_number;
}

void PrintTo(const Outcome& outcome, std::ostream* os) {
  if (outcome.changed) {
    *os << "changed";
  } else if (outcome.failure) {
    *os << "failure " << static_cast<int>(outcome.failure->read.status) << " in rectangle "
        << outcome.failure->rectangle << " line " << outcome.failure->read.line << " ["
        << outcome.token << "]";
  } else {
    *os << outcome.smax << ", " << outcome.consumed << " bytes";
  }
}

// The streaming pass on `text`, and where its last pair (or its count) ends.
Outcome streaming(const std::string& text) {
  auto reader_options = [](FakeInput& input) {
    ReaderOptions options;
    options.block_size = 7;
    options.read = input.read_function();
    return options;
  };
  FakeInput input(text);
  FakeInput again(text);
  TokenReader in(-1, reader_options(input));
  const PassResult pass = max_area(in, portable::largest_area);
  Outcome outcome{pass.smax, pass.failure, "", 0};
  if (pass.failure) {
    outcome.token = std::string(pass.failure->read.token);
    outcome.failure->read.token.size = 0;  // its bytes are in `token`; the cut stays
    return outcome;
  }
  // Token by token, for the end of the last token the pass took.
  TokenReader tokens(-1, reader_options(again));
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
  ThreadHooks threads = {};
  int fd = -1;  // for poll(2), where a read waits out EAGAIN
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
  options.threads = setup.threads;
  const FilePassResult got = parallel_pass(setup.fd, start, file.size() - start, options);
  Outcome outcome{got.pass.smax, got.pass.failure, "", got.consumed, got.changed};
  if (outcome.failure) {
    outcome.token = std::string(got.pass.failure->read.token);
    // The copy holds the bytes shown, not a view of the result's.
    EXPECT_EQ(outcome.failure->read.token, outcome.token);
    outcome.failure->read.token.size = 0;  // its bytes are in `token`; the cut stays
  }
  return outcome;
}

std::string describe_setup(const PassSetup& setup) {
  return "chunks of " + std::to_string(setup.chunk_size) + ", " + std::to_string(setup.workers) +
         " workers, " + (setup.decoder == nullptr ? "exact reader" : "bulk decoder");
}

void expect_same(const Outcome& got, const Outcome& want, const std::string& context) {
  ASSERT_FALSE(got.changed) << context;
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
  EXPECT_EQ(g.read.token.cut, w.read.token.cut) << context;
  EXPECT_EQ(g.read.zeros_left_out, w.read.zeros_left_out) << context;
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
    for (const std::size_t chunk : {1U, 2U, 3U, 5U, 8U, 13U, 64U}) {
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
  static const char* const kSpaces[] = {" ", " ", "\n", "\r\n", "\t", "\v\f", "  \n\n   "};
  const std::size_t tokens = rng() % 60;
  const int odd_percent = static_cast<int>(rng() % 3) * 6;
  std::string body;
  for (std::size_t t = 0; t < tokens; ++t) {
    if (rng() % 15 != 0) body += kSpaces[rng() % std::size(kSpaces)];
    if (static_cast<int>(rng() % 100) < odd_percent) {
      body += fixtures::odd_tokens()[rng() % fixtures::odd_tokens().size()];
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

// Chunks large enough for the bulk decoder, and the one large pair at each
// place in the first pairs of the second chunk, which starts on a first
// side or on a second: each pair, whether read one side at a time or taken
// from the decoder, and the one across the two, is counted at its parity.
TEST(FilePass, FindsTheLargestPairAtEachPlaceInAChunk) {
  constexpr std::size_t kChunk = 1024;
  constexpr std::size_t kPairs = 1000;  // each side two bytes, "1 " or "9 "
  for (const auto& [decoder, largest_area] : decoders()) {
    // The edge falls on the space after a second side, or after a first.
    for (const std::size_t spaces : {1U, 3U}) {
      const std::string count = std::to_string(kPairs).append(spaces, ' ');
      const std::size_t at = (kChunk - count.size()) / 4;  // the pair cut by the edge
      for (std::size_t big = at - 2; big <= at + 24; ++big) {
        std::string text = count;
        for (std::size_t i = 0; i < kPairs; ++i) text += i == big ? "9 9 " : "1 1 ";
        ASSERT_NO_FATAL_FAILURE(expect_like_streaming(
            text, {{kChunk, 1, decoder, largest_area}, {kChunk, 3, decoder, largest_area}}));
      }
    }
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

// A read is tried again at once on EINTR and once the descriptor is
// readable on EAGAIN, by every read of the pass alike: the chunk's own,
// the one past its end and the skip of a word across its start. An error,
// ECANCELED as any other, is reported where the pass needs the bytes, and
// never where it needs none.
TEST(FilePass, RetriesInterruptedReadsAndReportsErrors) {
  const int readable = ::open("/dev/null", O_RDONLY | O_CLOEXEC);  // poll finds it readable
  ASSERT_GE(readable, 0);
  std::string text = "6\n";
  for (int i = 1; i <= 6; ++i) text += std::to_string(i) + " " + std::to_string(100 * i) + "\n";
  const std::string all = text + "77 88\n" + std::string(4000, '9') + "\n";
  for (PassSetup setup : every_setup()) {
    setup.fd = readable;
    for (const int error : {EINTR, EAGAIN}) {
      FakeInput interrupted(all);
      interrupted.limit_calls(3);
      for (std::size_t at = 0; at < text.size(); ++at) interrupted.fail_at(at, error);
      for (std::size_t at = text.size(); at < all.size(); at += 5) interrupted.fail_at(at, error);
      ASSERT_NO_FATAL_FAILURE(expect_same(chunked(interrupted, 0, setup), streaming(all),
                                          describe_setup(setup) + ", " + std::strerror(error)));
    }
    for (const int error : {EIO, ECANCELED}) {
      FakeInput broken(all);
      broken.fail_at(10, error, FakeInput::Lasting::for_good);
      const Outcome failed = chunked(broken, 0, setup);
      ASSERT_TRUE(failed.failure) << describe_setup(setup);
      EXPECT_EQ(failed.failure->read.status, ReadStatus::io_error);
      EXPECT_EQ(failed.failure->read.error_number, error);

      FakeInput broken_after(all);
      broken_after.fail_at(text.size() + 2000, error, FakeInput::Lasting::for_good);
      ASSERT_NO_FATAL_FAILURE(
          expect_same(chunked(broken_after, 0, setup), streaming(all), describe_setup(setup)));
    }
  }
  ::close(readable);
}

// A read that fails, once, where a chunk starts reading the word before it
// to skip it (the byte before its start): the pass fails with that read's
// error, never with another or with none, and never takes the failure for a
// file that changed under it (which would read it again and find no fault).
// Past the start of the last word the pass needs, the chunks there may be
// read or not; any failure is still that error.
TEST(FilePass, AFailedSkipOfTheWordBeforeAChunkIsThatError) {
  std::string text = "12\n";
  for (int i = 1; i <= 24; ++i) text += "000000" + std::to_string(i * 7) + (i % 5 ? " " : "\n");
  const std::size_t last_word = text.find_last_of(" \n", text.size() - 2) + 1;
  const std::string message = "error reading standard input: " + std::string(std::strerror(EIO));
  for (PassSetup setup : every_setup()) {
    if (setup.chunk_size < 2 || setup.workers < 2) continue;
    for (std::size_t from = setup.chunk_size; from < text.size(); from += setup.chunk_size) {
      FakeInput file(text);
      file.fail_at(from - 1, EIO);
      const Outcome got = chunked(file, 0, setup);
      const std::string context = describe_setup(setup) + ", EIO at " + std::to_string(from - 1);
      ASSERT_FALSE(got.changed) << context;
      ASSERT_TRUE(got.failure || from > last_word) << context;
      if (got.failure) {
        EXPECT_EQ(describe(*got.failure), message) << context;
      }
    }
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
    const FilePassResult got = parallel_pass(-1, 0, kHuge, options);
    const Outcome want = streaming(head);
    EXPECT_FALSE(got.pass.failure) << head;
    EXPECT_EQ(got.pass.smax, want.smax) << head;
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
      const FilePassResult got = parallel_pass(-1, 0, c.claimed, options);
      const std::string context = std::string(c.name) + ", " + std::to_string(workers) + " workers";
      EXPECT_FALSE(got.pass.failure) << context;
      EXPECT_EQ(got.pass.smax, 10) << context;
      EXPECT_EQ(got.consumed, kChunk + 3) << context;
      // The chunks ahead of the fold are a bounded few; the file is not read.
      EXPECT_LT(served.load(), kSize / 8) << context;
    }
  }
}

// --- A file rewritten in place while the pass reads it.

// What one forward read can give of a file that changes from `a` to `b`,
// the same size, while it is read: each byte where they differ read from
// either (a few more outcomes than one read can give, and none that takes
// one byte from two reads).
std::vector<Outcome> outcomes_of_mixes(const std::string& a, const std::string& b) {
  std::vector<std::size_t> differ;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) differ.push_back(i);
  }
  std::vector<Outcome> outcomes;
  for (std::size_t mask = 0; mask < (std::size_t{1} << differ.size()); ++mask) {
    std::string mix = a;
    for (std::size_t j = 0; j < differ.size(); ++j) {
      if ((mask >> j & 1) != 0) mix[differ[j]] = b[differ[j]];
    }
    outcomes.push_back(streaming(mix));
  }
  return outcomes;
}

// What one forward read can give of `a` when the file is cut to its first
// `cut` bytes while it is read: it ends anywhere from there on.
std::vector<Outcome> outcomes_of_cuts(const std::string& a, std::size_t cut) {
  std::vector<Outcome> outcomes;
  for (std::size_t size = cut; size <= a.size(); ++size)
    outcomes.push_back(streaming(a.substr(0, size)));
  return outcomes;
}

// The pass on `file` as main runs it: where it cannot settle, the streaming
// pass reads the file as it is by then.
Outcome as_main_runs(FakeInput& file, const PassSetup& setup, bool& fell_back) {
  const Outcome got = chunked(file, 0, setup);
  fell_back = got.changed;
  return got.changed ? streaming(file.bytes()) : got;
}

bool one_of(const Outcome& got, const std::vector<Outcome>& outcomes) {
  return std::any_of(outcomes.begin(), outcomes.end(),
                     [&](const Outcome& want) { return same(got, want); });
}

std::vector<PassSetup> rewrite_setups() {
  std::vector<PassSetup> setups;
  for (const auto& [decoder, largest_area] : decoders()) {
    for (const std::size_t chunk : {3U, 4U, 5U, 7U, 8U, 9U, 11U, 16U, 21U, 32U}) {
      for (const unsigned workers : {1U, 3U})
        setups.push_back({chunk, workers, decoder, largest_area});
    }
  }
  return setups;
}

// The count's last pair is `99 99`, at the end of a 7- and a 21-byte chunk,
// with pairs after it; 11 * 11 is the answer of a pass that loses it.
const std::string kRewritten = "4\n1 2\n3 4\n11 11\n99 99\n98 98\n5 6\n7 8\n9 10\n";

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  return text.replace(text.find(from), from.size(), to);
}

// A version of the file served from call `change` + 1 on, `change` from 0
// to past the calls a pass makes: between the first read of the last
// pair's chunk and its second read too. The pass must give what one read
// of the file could, the outcome of either version or one between them,
// or say that it could not settle, and then the streaming pass decides.
// Where the change comes before the first read, no read disagrees.
TEST(FilePass, GivesWhatOneReadGivesOfAFileRewrittenUnderIt) {
  struct Case {
    const char* name;
    std::string text;
    std::string then;
    std::vector<Outcome> outcomes;
  };
  const std::string spaced = replaced(kRewritten, "99 99", "     ");
  const std::string glued = replaced(kRewritten, "99 99", "99999");
  const std::string cut = kRewritten.substr(0, kRewritten.find("99 99") + 3);
  // The pair (90, 5) across the edge of a 9-byte chunk, whose 5
  // the chunk read again finds longer: the fold has multiplied the first.
  const std::string straddled = "3\n1 2\n90 5 97 96\n1 1\n";
  const std::string longer = replaced(straddled, "5 97", "5097");
  const Case cases[] = {
      {"the last pair rewritten as spaces", kRewritten, spaced,
       outcomes_of_mixes(kRewritten, spaced)},
      // A word across a chunk's edge is read by both chunks.
      {"the last pair glued into one word", kRewritten, glued,
       outcomes_of_mixes(kRewritten, glued)},
      {"cut inside the last pair", kRewritten, cut, outcomes_of_cuts(kRewritten, cut.size())},
      {"the second side across an edge made longer", straddled, longer,
       outcomes_of_mixes(straddled, longer)},
  };
  for (const Case& c : cases) {
    bool some_fell_back = false;
    for (const PassSetup& setup : rewrite_setups()) {
      for (int change = 0; change < 120; ++change) {
        FakeInput file(c.text);
        file.change_after(change, c.then);
        bool fell_back = false;
        const Outcome got = as_main_runs(file, setup, fell_back);
        const std::string context = std::string(c.name) + " after " + std::to_string(change) +
                                    " calls, " + describe_setup(setup);
        ASSERT_TRUE(one_of(got, c.outcomes)) << context << ": " << testing::PrintToString(got);
        if (change == 0) {
          EXPECT_FALSE(fell_back) << context;
          EXPECT_TRUE(same(got, streaming(c.then))) << context;
        }
        some_fell_back |= fell_back && setup.workers == 1;
      }
    }
    EXPECT_TRUE(some_fell_back) << c.name << ": no second read ever met the change";
  }
}

// One token that comes and goes every call, or every 2 or 3: every read
// may see another version, and every pass must still give what one read
// could, or fall back.
TEST(FilePass, GivesWhatOneReadGivesOfATokenThatComesAndGoes) {
  const std::string gone = replaced(kRewritten, "99 99", "   99");
  const std::vector<Outcome> outcomes = outcomes_of_mixes(kRewritten, gone);
  for (const PassSetup& setup : rewrite_setups()) {
    for (const int period : {1, 2, 3}) {
      for (int phase = 0; phase < 2 * period; ++phase) {
        FakeInput file(kRewritten);
        for (int k = 0; k < 300; ++k)
          file.change_after(phase + k * period, k % 2 == 0 ? gone : kRewritten);
        bool fell_back = false;
        const Outcome got = as_main_runs(file, setup, fell_back);
        ASSERT_TRUE(one_of(got, outcomes))
            << "every " << period << " calls from " << phase << ", " << describe_setup(setup)
            << ": " << testing::PrintToString(got);
      }
    }
  }
}

// --- The workers' threads.

// Where the system gives no stacks, or fewer threads than asked, the pass
// runs on the workers it has, and asks for kMostWorkers at most whatever
// the number of CPUs it is told.
TEST(FilePass, AnswersOnTheThreadsItGetsAndAsksForABoundedFew) {
  std::mt19937_64 rng(5);
  std::string text = "300\n";
  for (int i = 0; i < 700; ++i)
    text += std::to_string(rng() % 1000) + " " + std::to_string(rng() % 1000) + "\n";
  const Outcome want = streaming(text);
  struct Case {
    const char* name;
    ThreadHooks (*hooks)();
    unsigned workers;
  };
  const Case cases[] = {
      {"no stacks", [] { return fixtures::ThreadLimit::no_stacks(); }, 8},
      {"no thread", [] { return fixtures::ThreadLimit::allow(0); }, 8},
      {"two threads", [] { return fixtures::ThreadLimit::allow(2); }, 8},
      {"1000 CPUs", [] { return fixtures::ThreadLimit::counting(); }, 1000},
  };
  for (const Case& c : cases) {
    for (const auto& [decoder, largest_area] : decoders()) {
      FakeInput file(text);
      const PassSetup setup{64, c.workers, decoder, largest_area, c.hooks()};
      ASSERT_NO_FATAL_FAILURE(expect_same(chunked(file, 0, setup), want, c.name));
      EXPECT_LE(fixtures::ThreadLimit::threads_asked(), static_cast<int>(kMostWorkers) - 1)
          << c.name;
      EXPECT_LE(file.threads().size(), kMostWorkers) << c.name;
    }
  }
}

// A read that throws, on any worker: the others stop, all are joined, and
// the throw reaches the caller of the pass (main then reads the input as a
// stream). The file holds more chunks than the workers may read ahead of
// the fold, so that workers left running would wait for ever.
TEST(FilePass, AThrowOnAWorkerEndsThePassWithEveryThreadJoined) {
  std::string text = "100000\n";
  while (text.size() < 64 * 1024) text += "12 34\n";
  for (const unsigned workers : {1U, 2U, 8U}) {
    for (const std::size_t at : {std::size_t{0}, std::size_t{3000}, text.size() / 2}) {
      FakeInput file(text);
      FilePassOptions options;
      options.chunk_size = 8;
      options.block_size = 8;
      options.workers = workers;
      options.largest_area = portable::largest_area;
      const fixtures::PreadFunction pread = file.pread_function();
      options.pread = [&](int fd, void* buffer, std::size_t size, off_t offset) -> ssize_t {
        if (static_cast<std::size_t>(offset) <= at &&
            at < static_cast<std::size_t>(offset) + size) {
          throw std::runtime_error("read");
        }
        return pread(fd, buffer, size, offset);
      };
      EXPECT_THROW(parallel_pass(-1, 0, text.size(), options), std::runtime_error)
          << workers << " workers, throwing at " << at;
    }
  }
}

}  // namespace
}  // namespace maxarea
