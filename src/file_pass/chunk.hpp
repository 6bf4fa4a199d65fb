// What the pass's units hand one another about a chunk: the bytes it owns,
// what reading them gave, and the question a chunk asks before it reads on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

#include "token_reader.hpp"

namespace maxarea {

// The end of the last chunk's span, which has none: it reads on until the
// input ends, so that a file that grows is read as far as a stream would be.
constexpr std::uint64_t kOpenEnd = std::numeric_limits<std::uint64_t>::max();

// The limit of a chunk read that is limited by its span alone.
constexpr std::uint64_t kEveryToken = std::numeric_limits<std::uint64_t>::max();

struct ChunkSpan {
  std::uint64_t from = 0;
  std::uint64_t end = 0;
  // `from` is the whitespace that ends the word before it, as the skip
  // read it, and the reader reads that byte again.
  bool at_space = false;
};

// What one chunk holds, for the fold. Token indices are the chunk's own.
struct ChunkResult {
  std::uint64_t from = 0;  // its first owned byte
  std::uint64_t tokens = 0;
  // The largest area of the pairs of tokens (j, j + 1) inside the chunk, as
  // Pairs counts them (max_area.hpp): smax of those with j odd, across of
  // those with j even; never below 0.
  std::int64_t smax = 0;
  std::int64_t across = 0;
  std::int32_t first = 0;
  std::int32_t last = 0;
  // Where its reading stopped.
  enum class Stop : std::uint8_t {
    chunk_end,  // it ran out of chunk: its end, or the word across its end
    limit,      // after the tokens it was allowed
    input_end,  // the input ended in it
    cancelled,  // the pass needs no more of it (see MayNeed)
    failed,     // read.status says why
  };
  Stop stop = Stop::chunk_end;
  // With chunk_end: where its reads stopped, the whitespace that ends the
  // word across its end (the end itself when no word crosses it).
  std::uint64_t to = 0;
  // With limit, or with input_end where it has tokens: the offset just past
  // its last token.
  std::optional<std::uint64_t> last_end;
  bool from_space = false;  // its span's at_space
  // Two reads of one byte disagreed: the whitespace at `from` was not.
  bool changed = false;
  // What the reader met where it stopped: its line (1 + the line feeds
  // before the failure or the end) and, with input_end or failed, its status
  // and the rest of the failure.
  ReadFailure read;

  // The largest area of the chunk's pairs where `before` tokens of the input
  // come before it: those whose first token is an odd one of the input's.
  [[nodiscard]] std::int64_t smax_after(std::uint64_t before) const {
    return before % 2 == 0 ? smax : across;
  }
};

// Whether the pass may need token `token` (from 0) of chunk `chunk`, whose
// first token is `first` when `token` > 0.
//
// The cancel protocol, the one way a chunk ends early. Reading from a
// chunk's size past its end (a long word, or a file that grew), the chunk
// reader asks MayNeed, before its reader reads the next block, whether the
// token being read is one the pass takes; the pass's MayNeed waits until the
// chunks before are folded and asks Fold::needs. Where it is not, the
// reader stops (ReadStatus::cancelled), and the result stops as cancelled,
// with the tokens before that one. The fold takes it in that same state (the
// chunk is the next to fold), so the chunk holds the last token needed and
// is read again with its limit: Fold::add never folds a cancelled chunk as
// it is. A read's own error, whatever its errno, is an io_error.
using MayNeed = std::function<bool(std::uint64_t chunk, std::uint64_t token, std::int32_t first)>;

}  // namespace maxarea
