#include "file_pass/fold.hpp"

#include <algorithm>
#include <cassert>

namespace maxarea {

Fold::Fold(std::uint64_t start) : start_(start), word_end_(start) {}

Fold::Next Fold::add(const ChunkResult& r, std::uint64_t end) {
  // The word across the edge before the chunk is read twice: to its end
  // by the chunk before, skipped by this one. Both must end it at the
  // same byte, which the chunk reads again as whitespace; a chunk that
  // owns no word lies inside it.
  const bool owns_none = r.from == end;
  const bool agree = owns_none ? word_end_ >= end : r.from == word_end_ && !r.changed;
  // A read that failed in the skip, before the chunk had a token, is that
  // failure wherever it struck: an error is not a change of the file.
  const bool skip_failed =
      r.stop == ChunkResult::Stop::failed && r.tokens == 0 && r.read.status == ReadStatus::io_error;
  if (!agree && !skip_failed) return Next::unsettled;
  const Next next = fold(r, end);
  if (next == Next::more && !owns_none) word_end_ = r.to;
  return next;
}

Fold::Next Fold::reread_done(const ChunkResult& r) {
  const FirstRead& was = reread_;
  const bool same = !r.changed && r.stop == ChunkResult::Stop::limit && r.tokens == was.limit &&
                    r.first == was.first &&
                    (was.limit != was.tokens || (r.last == was.last && r.largest == was.largest));
  if (!same) return Next::unsettled;
  if (!offset_only_) smax_ = std::max(smax_, r.largest[(tokens_ + 1) & 1]);
  return succeed(*r.last_end);
}

bool Fold::needs(std::uint64_t token, std::int32_t first) const {
  if (tokens_ == 0) return token <= last_needed_index(first);
  return tokens_ + token <= last_needed_index(count_);
}

Fold::Next Fold::input_ended() {
  ChunkResult end;
  end.stop = ChunkResult::Stop::input_end;
  end.read.status = ReadStatus::end_of_input;
  return fold(end, 0);
}

Fold::FirstRead Fold::first_read(const ChunkResult& r, std::uint64_t end, std::uint64_t limit) {
  return {{r.from, end, r.from_space}, limit, r.tokens, r.first, r.last, r.largest};
}

// Token j of the chunk is token before + j of the input, where token 0 is
// the count and the pairs start at the odd tokens (1, 3, ...): so the
// chunk's pairs are those whose first token j has the parity of before + 1.
Fold::Next Fold::fold(const ChunkResult& r, std::uint64_t end) {
  const std::uint64_t before = tokens_;
  if (r.tokens > 0) {
    if (before == 0) count_ = r.first;
    const std::uint64_t needed = last_needed_index(count_);
    // The pair whose first side ended the chunks before: they hold the
    // count and an odd number of sides.
    if (before >= 2 && before % 2 == 0 && before <= needed) {
      smax_ = std::max(smax_, std::int64_t{last_} * r.first);
    }
    const std::uint64_t through = before + r.tokens;
    if (through > needed) {
      // The chunk holds the last token needed: it counts only up to there.
      // Where it has just as many and knows where they end, it is done.
      if (through != needed + 1 || !r.last_end) {
        reread_ = first_read(r, end, needed + 1 - before);
        offset_only_ = false;
        return Next::reread;
      }
      smax_ = std::max(smax_, r.largest[(before + 1) & 1]);
      return succeed(*r.last_end);
    }
    smax_ = std::max(smax_, r.largest[(before + 1) & 1]);
    last_ = r.last;
    tokens_ = through;
    last_with_tokens_ = first_read(r, end, r.tokens);
    last_end_ = r.last_end;
  }
  if (r.stop == ChunkResult::Stop::cancelled || r.stop == ChunkResult::Stop::limit) {
    // Cannot be: a chunk stops short only where it holds the last token
    // needed, which the branch above settles.
    assert(false && "a chunk stopped short before the last token needed");
    return Next::unsettled;
  }
  const std::uint64_t line = lines_ + r.read.line;
  if (r.stop == ChunkResult::Stop::chunk_end) {
    lines_ = line - 1;
    return Next::more;
  }
  if (r.stop == ChunkResult::Stop::input_end && tokens_ >= 3 && tokens_ % 2 == 1) {
    // The input ends right after a complete pair (the count and an even
    // number of sides, at least two), where the streaming pass stops early
    // too: the answer so far, and the end of that pair, found by reading its
    // chunk again unless the input ended in that chunk. Ending before the
    // first pair, or inside one, is a failure.
    if (last_end_) return succeed(*last_end_);
    reread_ = last_with_tokens_;
    offset_only_ = true;
    return Next::reread;
  }
  fail(r, line);
  return Next::done;
}

Fold::Next Fold::succeed(std::uint64_t end) {
  result_.smax = smax_;
  result_.consumed = end - start_;
  return Next::done;
}

void Fold::fail(const ChunkResult& r, std::uint64_t line) {
  using Reading = PassFailure::Reading;
  PassFailure failure;
  const std::uint64_t t = tokens_;
  if (t != 0) {
    failure.reading = t % 2 == 1 ? Reading::first_side : Reading::second_side;
    failure.rectangle = static_cast<std::int64_t>((t + 1) / 2);
    failure.count = count_;
  }
  failure.read = r.read;
  failure.read.line = line;
  result_.failure = failure;
}

}  // namespace maxarea
