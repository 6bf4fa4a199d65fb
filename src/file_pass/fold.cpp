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
  if (!agree) return Next::unsettled;
  const Next next = fold(r, end);
  if (next == Next::more && !owns_none) word_end_ = r.to;
  return next;
}

Fold::Next Fold::reread_done(const ChunkResult& r) {
  const Reread& was = reread_;
  const bool same = !r.changed && r.limited && r.tokens == was.limit && r.first == was.first &&
                    (was.limit != was.tokens || (r.last == was.last && r.largest == was.largest));
  if (!same) return Next::unsettled;
  if (!offset_only_) smax_ = std::max(smax_, r.largest[(tokens_ + 1) & 1]);
  return succeed(r.last_end);
}

bool Fold::needs(std::uint64_t token, std::int32_t first) const {
  if (tokens_ == 0) return token <= last_needed(first);
  return tokens_ + token <= last_needed(count_);
}

Fold::Next Fold::input_ended() {
  ChunkResult end;
  end.read.status = ReadStatus::end_of_input;
  return fold(end, 0);
}

Fold::Reread Fold::reread_of(const ChunkResult& r, std::uint64_t end, std::uint64_t limit) {
  return {{r.from, end, r.from_space}, limit, r.tokens, r.first, r.last, r.largest};
}

Fold::Next Fold::fold(const ChunkResult& r, std::uint64_t end) {
  const std::uint64_t before = tokens_;
  if (r.tokens > 0) {
    if (before == 0) count_ = r.first;
    const std::uint64_t needed = last_needed(count_);
    // The pair whose first side ended the chunks before.
    if (before >= 2 && before % 2 == 0 && before <= needed) {
      smax_ = std::max(smax_, std::int64_t{last_} * r.first);
    }
    const std::uint64_t through = before + r.tokens;
    if (through > needed) {
      // The chunk holds the last token needed: it counts only up to there.
      // Where it has just as many and knows where they end, it is done.
      if (through != needed + 1 || r.last_end == kNoEnd) {
        reread_ = reread_of(r, end, needed + 1 - before);
        offset_only_ = false;
        return Next::reread;
      }
      smax_ = std::max(smax_, r.largest[(before + 1) & 1]);
      return succeed(r.last_end);
    }
    smax_ = std::max(smax_, r.largest[(before + 1) & 1]);
    last_ = r.last;
    tokens_ = through;
    last_chunk_ = reread_of(r, end, r.tokens);
    last_end_ = r.last_end;
  }
  if (r.cancelled) {
    // Cannot be: a chunk is cancelled only where it holds the last token
    // needed, which the branch above reads again.
    assert(false && "a cancelled chunk that the pass needs");
    return Next::unsettled;
  }
  const std::uint64_t line = lines_ + r.read.line;
  if (r.read.status == ReadStatus::ok) {
    lines_ = line - 1;
    return Next::more;
  }
  if (r.read.status == ReadStatus::end_of_input && tokens_ >= 3 && tokens_ % 2 == 1) {
    // The input ends right after a complete pair: the answer so far, and
    // the end of that pair, found by reading its chunk again unless the
    // input ended in that chunk.
    if (last_end_ != kNoEnd) return succeed(last_end_);
    reread_ = last_chunk_;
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
