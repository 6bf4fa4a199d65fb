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
  if (!agree && !skip_failed) return Next::changed;
  const Next next = fold(r, end);
  if (next == Next::more && !owns_none) word_end_ = r.to;
  return next;
}

Fold::Next Fold::reread_done(const ChunkResult& r) {
  const std::uint64_t limit = reread_.limit;
  const ChunkResult& was = reread_.was;
  const bool same =
      !r.changed && r.stop == ChunkResult::Stop::limit && r.tokens == limit &&
      r.first == was.first &&
      (limit != was.tokens || (r.last == was.last && r.smax == was.smax && r.across == was.across));
  if (!same) return Next::changed;
  if (!offset_only_) smax_ = std::max(smax_, r.smax_after(tokens_));
  return succeed(*r.last_end);
}

bool Fold::needs(std::uint64_t token, std::int32_t first) const {
  if (tokens_ == 0) return token < tokens_for_count(first);
  return tokens_ + token < tokens_for_count(count_);
}

Fold::Next Fold::input_ended() {
  ChunkResult end;
  end.stop = ChunkResult::Stop::input_end;
  end.read.status = ReadStatus::end_of_input;
  return fold(end, 0);
}

Fold::Reread Fold::reread_of(const ChunkResult& r, std::uint64_t end, std::uint64_t limit) {
  return {{r.from, end, r.from_space}, limit, r};
}

// Token j of the chunk is token before + j of the input, whose pairs start
// at the odd tokens (max_area.hpp).
Fold::Next Fold::fold(const ChunkResult& r, std::uint64_t end) {
  const std::uint64_t before = tokens_;
  if (r.tokens > 0) {
    if (before == 0) count_ = r.first;
    const std::uint64_t needed = tokens_for_count(count_);
    // The pair whose first side ended the chunks before.
    if (is_second_side(before) && before < needed) {
      smax_ = std::max(smax_, std::int64_t{last_} * r.first);
    }
    const std::uint64_t through = before + r.tokens;
    if (through >= needed) {
      // The chunk holds the last token needed: it counts only up to there.
      // Where it has just as many and knows where they end, it is done.
      if (through != needed || !r.last_end) {
        reread_ = reread_of(r, end, needed - before);
        offset_only_ = false;
        return Next::reread;
      }
      smax_ = std::max(smax_, r.smax_after(before));
      return succeed(*r.last_end);
    }
    smax_ = std::max(smax_, r.smax_after(before));
    last_ = r.last;
    tokens_ = through;
    last_with_tokens_ = reread_of(r, end, r.tokens);
    last_end_ = r.last_end;
  }
  if (r.stop == ChunkResult::Stop::cancelled || r.stop == ChunkResult::Stop::limit) {
    // Cannot be: a chunk stops short only where it holds the last token
    // needed, which the branch above settles.
    assert(false && "a chunk stopped short before the last token needed");
    return Next::changed;
  }
  const std::uint64_t line = lines_ + r.read.line;
  if (r.stop == ChunkResult::Stop::chunk_end) {
    lines_ = line - 1;
    return Next::more;
  }
  if (r.stop == ChunkResult::Stop::input_end && may_end_after(tokens_)) {
    // The input ends right after a complete pair, where the streaming pass
    // stops early too: the answer so far, and the end of that pair, found by
    // reading its chunk again unless the input ended in that chunk. Ending
    // before the first pair, or inside one, is a failure.
    if (last_end_) return succeed(*last_end_);
    reread_ = last_with_tokens_;
    offset_only_ = true;
    return Next::reread;
  }
  fail(r, line);
  return Next::done;
}

Fold::Next Fold::succeed(std::uint64_t end) {
  result_.pass.smax = smax_;
  result_.consumed = end - start_;
  return Next::done;
}

void Fold::fail(const ChunkResult& r, std::uint64_t line) {
  PassFailure failure = failure_at(tokens_, count_, r.read);
  failure.read.line = line;
  result_.pass.failure = failure;
}

}  // namespace maxarea
