// The reading of one chunk: its owned bytes served as a file (ChunkInput),
// and the exact reader run over them into a ChunkResult (ChunkReader).
//
// A chunk owns the whitespace-separated words that start in it: it skips the
// part of a word that began before it, and reads on past its end to finish
// its last word (up to the first whitespace, or the first failure).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "file_pass/chunk.hpp"
#include "file_pass/options.hpp"
#include "token_reader.hpp"

namespace maxarea {

// The bytes that a chunk owns, served to its reader the way read(2) serves a
// file: from its first owned byte to its end, then only the rest of the word
// that runs over the end (up to the first whitespace), then 0.
class ChunkInput {
 public:
  ChunkInput(int fd, const PreadFunction& pread) : fd_(fd), pread_(pread) {}

  void start(std::uint64_t from, std::uint64_t end);

  // A pread returned 0: the input itself ends where this chunk stopped.
  [[nodiscard]] bool ended() const { return ended_; }

  // The offset of the next byte it serves.
  [[nodiscard]] std::uint64_t at() const { return pos_; }

  ssize_t read(void* buffer, std::size_t size);

  // The first whitespace byte from `at` on, read as a chunk reads the rest
  // of its last word past its end: `bound` where there is none before it;
  // nothing where a read failed (error()) or the input ended first.
  std::optional<std::uint64_t> find_space(std::uint64_t at, std::uint64_t bound,
                                          std::span<char> buffer);

  // Whether the first byte served was whitespace (true before it is read).
  [[nodiscard]] bool first_space() const { return first_space_; }

  // The errno of the last read that failed.
  [[nodiscard]] int error() const { return error_; }

 private:
  ssize_t read_word(void* buffer, std::size_t size);
  ssize_t read_at(void* buffer, std::size_t size);

  int fd_;
  const PreadFunction& pread_;
  std::uint64_t from_ = 0;
  std::uint64_t pos_ = 0;
  std::uint64_t end_ = 0;
  bool first_space_ = true;
  bool done_ = true;
  bool ended_ = false;
  bool last_space_ = true;  // the byte before pos_, while pos_ < end_
  std::size_t past_read_ = 0;
  int error_ = 0;
};

// One worker's reader and its input, reused from chunk to chunk.
class ChunkReader {
 public:
  ChunkReader(int fd, const FilePassOptions& options, MayNeed may_need);

  // Chunk k over [from, end): first skips what belongs to the word before
  // it. Reading from `ask_at` on, it asks may_need whether to go on: the
  // streaming pass would stop after its last pair, and the rest of a word
  // or of a growing file may be endless.
  ChunkResult chunk(std::uint64_t k, ChunkSpan span, std::uint64_t ask_at);

  // Reads the tokens of [from, end), `limit` of them, to the end of the
  // last: the pass needs them all, so it never asks whether to go on.
  ChunkResult reread(ChunkSpan span, std::uint64_t limit);

 private:
  ChunkResult scan(ChunkSpan span, std::uint64_t limit, bool count_limits,
                   std::optional<std::uint64_t> ask_at);
  ChunkResult read_tokens(ChunkSpan span, std::uint64_t limit, bool count_limits,
                          std::optional<std::uint64_t> ask_at);
  ReaderOptions reader_options();
  bool skip_word(ChunkSpan& span);
  [[nodiscard]] ChunkResult skipped(ChunkSpan span) const;

  const FilePassOptions& options_;
  MayNeed may_need_;
  ChunkInput input_;
  TokenReader reader_;
  // While a chunk is read: its number, the offset from which its reads ask
  // may_need_ (none: it never asks), the token being read (from 0) and the
  // first one.
  std::uint64_t chunk_ = 0;
  std::optional<std::uint64_t> ask_at_;
  std::uint64_t reading_ = 0;
  std::int32_t first_ = 0;
};

}  // namespace maxarea
