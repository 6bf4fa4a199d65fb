// The fold on chunk results made by hand: which pairs it counts, where it
// asks for a chunk to be read again, where it ends, how it reports a
// failure, and where two reads of the same bytes disagree.
#include "file_pass/fold.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "file_pass/chunk.hpp"

namespace maxarea {
namespace {

using Next = Fold::Next;
using Stop = ChunkResult::Stop;

constexpr std::uint64_t kStart = 100;

// A chunk over [from, to) whose reader took `values`: first, last, and the
// largest area of the pairs (j, j + 1) inside it by the parity of j.
ChunkResult chunk(std::uint64_t from, std::uint64_t to, const std::vector<std::int32_t>& values,
                  Stop stop = Stop::chunk_end, ReadStatus status = ReadStatus::end_of_input) {
  ChunkResult r;
  r.from = from;
  r.to = to;
  r.stop = stop;
  r.read.status = status;
  r.tokens = values.size();
  if (!values.empty()) {
    r.first = values.front();
    r.last = values.back();
  }
  for (std::size_t j = 0; j + 1 < values.size(); ++j) {
    std::int64_t& slot = j % 2 == 1 ? r.smax : r.across;
    slot = std::max(slot, std::int64_t{values[j]} * values[j + 1]);
  }
  return r;
}

TEST(Fold, CountsThePairAcrossChunksAndOnlyPairsThatStartAtOddTokens) {
  Fold fold(kStart);
  // 3 | 10 1 | 2 3 | 4 5: the pairs are (10, 1), (2, 3), (4, 5); 1 * 2 and
  // 3 * 4 are not pairs, and (1, 2) would be the largest if they were.
  EXPECT_EQ(fold.add(chunk(100, 110, {3, 10}), 110), Next::more);
  EXPECT_EQ(fold.add(chunk(110, 120, {1, 2}), 120), Next::more);
  EXPECT_EQ(fold.add(chunk(120, 130, {3, 4}), 130), Next::more);
  ChunkResult last = chunk(130, 140, {5}, Stop::input_end);
  last.last_end = 135;
  EXPECT_EQ(fold.add(last, 140), Next::done);
  EXPECT_FALSE(fold.result().pass.failure);
  EXPECT_EQ(fold.result().pass.smax, 20);  // 4 * 5; 10 * 1 = 10, 2 * 3 = 6
  EXPECT_EQ(fold.result().consumed, 35U);
}

TEST(Fold, TheCountAloneInTheFirstChunk) {
  Fold fold(kStart);
  EXPECT_EQ(fold.add(chunk(100, 110, {2}), 110), Next::more);
  ChunkResult rest = chunk(110, 120, {6, 7, 8, 9}, Stop::input_end);
  rest.last_end = 118;
  EXPECT_EQ(fold.add(rest, 120), Next::done);
  EXPECT_EQ(fold.result().pass.smax, 72);
  EXPECT_EQ(fold.result().consumed, 18U);
}

TEST(Fold, ACountOfZeroOrLessEndsWithTheCount) {
  for (const std::int32_t count : {0, -5}) {
    Fold fold(kStart);
    ChunkResult r = chunk(100, 110, {count}, Stop::limit);
    r.last_end = 102;
    EXPECT_EQ(fold.add(r, 110), Next::done) << count;
    EXPECT_FALSE(fold.result().pass.failure) << count;
    EXPECT_EQ(fold.result().pass.smax, 0) << count;
    EXPECT_EQ(fold.result().consumed, 2U) << count;
  }
}

TEST(Fold, AChunkPastTheLastPairIsReadAgainWithItsLimit) {
  Fold fold(kStart);
  EXPECT_EQ(fold.add(chunk(100, 110, {2, 3}), 110), Next::more);
  // 4 | 100 100 is past the last pair (3, 4): read again, two tokens.
  EXPECT_EQ(fold.add(chunk(110, 120, {4, 5, 6, 100, 100}), 120), Next::reread);
  const Fold::Reread& reread = fold.reread();
  EXPECT_EQ(reread.span.from, 110U);
  EXPECT_EQ(reread.span.end, 120U);
  EXPECT_EQ(reread.limit, 3U);
  ChunkResult again = chunk(110, 120, {4, 5, 6}, Stop::limit);
  again.last_end = 116;
  Fold other = fold;
  EXPECT_EQ(fold.reread_done(again), Next::done);
  EXPECT_EQ(fold.result().pass.smax, 30);
  EXPECT_EQ(fold.result().consumed, 16U);
  // The fold took the first token of the first read, 4, as the second side
  // of the pair (3, 4): a second read must give it again.
  ChunkResult changed = chunk(110, 120, {7, 5, 6}, Stop::limit);
  changed.last_end = 116;
  EXPECT_EQ(other.reread_done(changed), Next::changed);
}

TEST(Fold, TheLastTokenNeededWithoutItsEndIsReadAgain) {
  // Just as many tokens as needed, but not where they end: a chunk that
  // ran out of bytes, or one cancelled on the token after them.
  for (const bool cancelled : {false, true}) {
    Fold fold(kStart);
    EXPECT_EQ(fold.add(chunk(100, 110, {1, 5}), 110), Next::more);
    const ChunkResult r = chunk(110, 120, {6}, cancelled ? Stop::cancelled : Stop::chunk_end);
    EXPECT_EQ(fold.add(r, 120), Next::reread) << cancelled;
    EXPECT_EQ(fold.reread().limit, 1U) << cancelled;
    ChunkResult again = chunk(110, 120, {6}, Stop::limit);
    again.last_end = 113;
    EXPECT_EQ(fold.reread_done(again), Next::done) << cancelled;
    EXPECT_EQ(fold.result().pass.smax, 30) << cancelled;
    EXPECT_EQ(fold.result().consumed, 13U) << cancelled;
  }
}

TEST(Fold, ARereadThatDisagreesIsUnsettled) {
  struct Case {
    std::string name;
    std::vector<std::int32_t> values;
    Stop stop;
    bool changed;
  };
  const std::vector<Case> cases = {
      {"another first token", {9, 5, 6}, Stop::limit, false},
      {"fewer tokens", {4, 5}, Stop::input_end, false},
      {"a changed first byte", {4, 5, 6}, Stop::limit, true},
      {"another last token", {4, 5, 7}, Stop::limit, false},
      {"another area", {4, 6, 6}, Stop::limit, false},
      {"not stopped by the limit", {4, 5, 6}, Stop::chunk_end, false},
  };
  for (const Case& c : cases) {
    Fold fold(kStart);
    EXPECT_EQ(fold.add(chunk(100, 110, {2, 3}), 110), Next::more);
    // All three tokens of the first read are needed: the second read must
    // give the same summary too.
    EXPECT_EQ(fold.add(chunk(110, 120, {4, 5, 6}), 120), Next::reread) << c.name;
    ChunkResult again = chunk(110, 120, c.values, c.stop);
    again.changed = c.changed;
    again.last_end = 116;
    EXPECT_EQ(fold.reread_done(again), Next::changed) << c.name;
  }
}

TEST(Fold, TheInputEndingAfterACompletePair) {
  // Where the input ends in the chunk with the last pair, that chunk knows
  // where the pair ends; else the chunk is read again for it alone.
  Fold known(kStart);
  EXPECT_EQ(known.add(chunk(100, 110, {5, 1, 2}), 110), Next::more);
  ChunkResult ended = chunk(110, 120, {3, 4}, Stop::input_end);
  ended.last_end = 115;
  EXPECT_EQ(known.add(ended, 120), Next::done);
  EXPECT_FALSE(known.result().pass.failure);
  EXPECT_EQ(known.result().pass.smax, 12);
  EXPECT_EQ(known.result().consumed, 15U);

  Fold unknown(kStart);
  EXPECT_EQ(unknown.add(chunk(100, 110, {5, 1, 2}), 110), Next::more);
  EXPECT_EQ(unknown.add(chunk(110, 120, {3, 4}), 120), Next::more);
  EXPECT_EQ(unknown.input_ended(), Next::reread);
  EXPECT_EQ(unknown.reread().span.from, 110U);
  EXPECT_EQ(unknown.reread().limit, 2U);
  // Read again for the offset only: its areas are the first read's.
  ChunkResult again = chunk(110, 120, {3, 4}, Stop::limit);
  again.last_end = 114;
  EXPECT_EQ(unknown.reread_done(again), Next::done);
  EXPECT_EQ(unknown.result().pass.smax, 12);
  EXPECT_EQ(unknown.result().consumed, 14U);
}

TEST(Fold, TheFirstChunkReadAgainForTheEndOfItsLastPair) {
  // 2 100 1: the count times the first side, 200, is no pair.
  Fold fold(kStart);
  EXPECT_EQ(fold.add(chunk(100, 110, {2, 100, 1}), 110), Next::more);
  EXPECT_EQ(fold.input_ended(), Next::reread);
  ChunkResult again = chunk(100, 110, {2, 100, 1}, Stop::limit);
  again.last_end = 108;
  EXPECT_EQ(fold.reread_done(again), Next::done);
  EXPECT_EQ(fold.result().pass.smax, 100);
  EXPECT_EQ(fold.result().consumed, 8U);
}

TEST(Fold, TheInputEndingInsideAPairOrBeforeTheFirst) {
  using Reading = PassFailure::Reading;
  struct Case {
    std::vector<std::int32_t> values;
    Reading reading;
    std::int64_t rectangle;
  };
  const std::vector<Case> cases = {
      {{}, Reading::count, 0},
      {{3}, Reading::first_side, 1},
      {{3, 1}, Reading::second_side, 1},
      {{3, 1, 2, 5}, Reading::second_side, 2},
  };
  for (const Case& c : cases) {
    Fold fold(kStart);
    ChunkResult r = chunk(100, 110, c.values);
    r.read.line = 3;
    EXPECT_EQ(fold.add(r, 110), Next::more);
    EXPECT_EQ(fold.add(chunk(110, 120, {}, Stop::input_end), 120), Next::done);
    ASSERT_TRUE(fold.result().pass.failure) << c.values.size();
    const PassFailure& f = *fold.result().pass.failure;
    EXPECT_EQ(f.reading, c.reading) << c.values.size();
    EXPECT_EQ(f.rectangle, c.rectangle) << c.values.size();
    EXPECT_EQ(f.count, c.values.empty() ? 0 : 3) << c.values.size();
    EXPECT_EQ(f.read.status, ReadStatus::end_of_input) << c.values.size();
    EXPECT_EQ(f.read.line, 3U) << c.values.size();
  }
}

TEST(Fold, AFailureWithItsLineTokenAndErrno) {
  Fold fold(kStart);
  ChunkResult first = chunk(100, 110, {2, 3});
  first.read.line = 3;  // two line feeds
  EXPECT_EQ(fold.add(first, 110), Next::more);
  ChunkResult bad = chunk(110, 120, {4}, Stop::failed, ReadStatus::not_an_integer);
  bad.read.line = 2;
  const std::string shown = "12x";
  bad.read.token.assign(shown.data(), shown.size());
  bad.read.token.cut = true;
  EXPECT_EQ(fold.add(bad, 120), Next::done);
  ASSERT_TRUE(fold.result().pass.failure);
  const PassFailure& f = *fold.result().pass.failure;
  EXPECT_EQ(f.reading, PassFailure::Reading::first_side);
  EXPECT_EQ(f.rectangle, 2);
  EXPECT_EQ(f.count, 2);
  EXPECT_EQ(f.read.status, ReadStatus::not_an_integer);
  EXPECT_EQ(f.read.line, 4U);
  EXPECT_EQ(std::string(f.read.token), shown);
  EXPECT_TRUE(f.read.token.cut);

  Fold io(kStart);
  ChunkResult error = chunk(100, 110, {}, Stop::failed, ReadStatus::io_error);
  error.read.error_number = 5;
  EXPECT_EQ(io.add(error, 110), Next::done);
  ASSERT_TRUE(io.result().pass.failure);
  EXPECT_EQ(io.result().pass.failure->reading, PassFailure::Reading::count);
  EXPECT_EQ(io.result().pass.failure->read.status, ReadStatus::io_error);
  EXPECT_EQ(io.result().pass.failure->read.error_number, 5);
}

TEST(Fold, TheWordAcrossAnEdgeMustEndAtOneByte) {
  // The chunk before ended its last word at 112; the next chunk's skip must
  // have found the same byte, as whitespace.
  struct Case {
    std::string name;
    std::uint64_t from;
    bool changed;
    Next next;
  };
  const std::vector<Case> cases = {
      {"the same byte", 112, false, Next::more},
      {"an earlier byte", 111, false, Next::changed},
      {"a later byte", 113, false, Next::changed},
      {"no longer whitespace", 112, true, Next::changed},
  };
  for (const Case& c : cases) {
    Fold fold(kStart);
    EXPECT_EQ(fold.add(chunk(100, 112, {9, 1}), 110), Next::more) << c.name;
    ChunkResult r = chunk(c.from, 120, {2});
    r.changed = c.changed;
    EXPECT_EQ(fold.add(r, 120), c.next) << c.name;
  }
  // A read that failed in the skip, wherever it struck, is that failure.
  for (const std::uint64_t at : {std::uint64_t{109}, std::uint64_t{111}, std::uint64_t{112}}) {
    Fold fold(kStart);
    EXPECT_EQ(fold.add(chunk(100, 112, {9, 1}), 110), Next::more) << at;
    ChunkResult r = chunk(at, 120, {}, Stop::failed, ReadStatus::io_error);
    r.read.error_number = EIO;
    EXPECT_EQ(fold.add(r, 120), Next::done) << at;
    ASSERT_TRUE(fold.result().pass.failure) << at;
    EXPECT_EQ(fold.result().pass.failure->read.error_number, EIO) << at;
  }
  // A chunk that owns no word lies inside the word across its start.
  for (const std::uint64_t word_end :
       {std::uint64_t{125}, std::uint64_t{120}, std::uint64_t{118}}) {
    Fold fold(kStart);
    EXPECT_EQ(fold.add(chunk(100, word_end, {9, 1}), 110), Next::more);
    EXPECT_EQ(fold.add(chunk(120, 120, {}), 120), word_end >= 120 ? Next::more : Next::changed)
        << word_end;
  }
}

TEST(Fold, NeedsTheTokensUpToTheLastPair) {
  Fold fold(kStart);
  // Before any token: the count is the chunk's own first token.
  EXPECT_TRUE(fold.needs(0, 0));
  EXPECT_FALSE(fold.needs(1, 0));
  EXPECT_TRUE(fold.needs(4, 2));
  EXPECT_FALSE(fold.needs(5, 2));
  EXPECT_EQ(fold.add(chunk(100, 110, {2, 3}), 110), Next::more);
  EXPECT_TRUE(fold.needs(2, 0));
  EXPECT_FALSE(fold.needs(3, 0));
}

}  // namespace
}  // namespace maxarea
