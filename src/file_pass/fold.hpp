// The fold: the chunks' results, taken in order, into the pass's outcome, as
// the streaming pass would have met the same tokens. Pure and single-threaded:
// the pass calls it under its lock, and the tests with results made by hand.
#pragma once

#include <cstdint>
#include <optional>

#include "file_pass/chunk.hpp"
#include "max_area.hpp"

namespace maxarea {

// What the file pass gives: what the streaming pass would have given, and
// what only the file pass has beside it.
struct FilePassResult {
  PassResult pass;
  // On success: bytes from `start` to just past the last token the pass
  // took (the second side of the last pair, or the count when it is 0 or
  // less), as TokenReader::consumed() counts them on the streaming path.
  std::uint64_t consumed = 0;
  // The file changed under the pass, so that two reads of the same bytes
  // disagreed: no single read of it gives what the pass saw, and the rest
  // of the result means nothing. The pass has moved no offset (pread(2)
  // leaves it), so the caller can read the input again from `start`.
  bool changed = false;
};

class Fold {
 public:
  // changed: the file changed under the pass, so that two reads of the
  // same bytes disagree; no single read of it gives what the pass saw.
  enum class Next : std::uint8_t { more, done, reread, changed };

  explicit Fold(std::uint64_t start);

  // The next chunk's result, and where the chunk ends.
  Next add(const ChunkResult& r, std::uint64_t end);

  // A chunk to read again: its span, the tokens of it to read, and what its
  // first read gave, that the second must give again.
  struct Reread {
    ChunkSpan span;
    std::uint64_t limit = 0;
    ChunkResult was;
  };
  // The chunk to read again, after Next::reread.
  [[nodiscard]] const Reread& reread() const { return reread_; }

  // The chunk asked for, read again with its limit. The fold has taken the
  // first read's first token (the count, or the second side of a pair) and
  // its count of tokens, so the second read must give the same first token
  // and all `limit` tokens; where that is all of the first read's tokens,
  // the same summary too. Anything else (fewer tokens, an end of input or a
  // failure the first read did not meet, other values) is a file that
  // changed between the reads, and the pass does not guess which is right.
  Next reread_done(const ChunkResult& r);

  // Whether the pass needs token `token` of the next chunk, whose first
  // token is `first` when `token` > 0.
  [[nodiscard]] bool needs(std::uint64_t token, std::int32_t first) const;

  // The input ends after the chunks folded so far.
  Next input_ended();

  FilePassResult& result() { return result_; }

 private:
  static Reread reread_of(const ChunkResult& r, std::uint64_t end, std::uint64_t limit);
  Next fold(const ChunkResult& r, std::uint64_t end);
  Next succeed(std::uint64_t end);
  void fail(const ChunkResult& r, std::uint64_t line);

  std::uint64_t start_;
  std::uint64_t tokens_ = 0;  // in the chunks folded so far
  std::uint64_t lines_ = 0;   // line feeds in them
  std::int32_t count_ = 0;
  std::int32_t last_ = 0;  // their last token
  std::int64_t smax_ = 0;
  Reread last_with_tokens_;                // the last of them with tokens, all of its tokens
  std::optional<std::uint64_t> last_end_;  // that chunk's last_end
  std::uint64_t word_end_;                 // where the word across the next chunk's edge ends
  Reread reread_;
  bool offset_only_ = false;
  FilePassResult result_;
};

}  // namespace maxarea
