#include "file_pass/chunk_reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "max_area.hpp"
#include "retry.hpp"
#include "token_bytes.hpp"

namespace maxarea {
namespace {

// The rest of a word, past a chunk's end or before its start, is read in
// pieces that start small, since most words end within a few bytes.
constexpr std::size_t kFirstPastRead = 64;
constexpr std::size_t kLastPastRead = std::size_t{1} << 20;
constexpr std::uint64_t kPage = 4096;

// Every pread of the pass: EINTR tried again and EAGAIN waited out as on
// every read of the input, so that two reads of the same bytes (a word that
// crosses a chunk's edge, a chunk read again) meet the same faults alike.
ssize_t pread_at(const PreadFunction& pread, int fd, void* buffer, std::size_t size,
                 std::uint64_t offset) {
  const auto at = static_cast<off_t>(offset);
  return retry_read(
      fd, [&] { return pread ? pread(fd, buffer, size, at) : ::pread(fd, buffer, size, at); });
}

}  // namespace

void ChunkInput::start(std::uint64_t from, std::uint64_t end) {
  from_ = from;
  first_space_ = true;
  pos_ = from;
  end_ = end;
  done_ = false;
  ended_ = false;
  last_space_ = true;
  past_read_ = kFirstPastRead;
}

ssize_t ChunkInput::read(void* buffer, std::size_t size) {
  if (done_) return 0;
  if (pos_ >= end_) {
    // A word ends at the chunk's end when the byte before it is whitespace.
    if (last_space_) {
      done_ = true;
      return 0;
    }
    return read_word(buffer, size);
  }
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, end_ - pos_));
  // Up to a page boundary of the file first: the kernel copies a page
  // cache page faster into a buffer that starts where the page does.
  const std::uint64_t into_page = pos_ % kPage;
  if (into_page != 0) size = std::min<std::size_t>(size, kPage - into_page);
  const ssize_t got = read_at(buffer, size);
  if (got <= 0) return got;
  const char* bytes = static_cast<const char*>(buffer);
  if (pos_ == from_) first_space_ = is_space_byte(bytes[0]);
  last_space_ = is_space_byte(bytes[got - 1]);
  pos_ += static_cast<std::uint64_t>(got);
  return got;
}

std::optional<std::uint64_t> ChunkInput::find_space(std::uint64_t at, std::uint64_t bound,
                                                    std::span<char> buffer) {
  start(at, bound);
  last_space_ = false;
  while (!done_) {
    if (pos_ >= bound) return bound;
    const auto size =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), bound - pos_));
    if (read_word(buffer.data(), size) < 0 || ended_) return std::nullopt;
  }
  return pos_;
}

// The rest of the word at pos_, up to the first whitespace, which ends it.
ssize_t ChunkInput::read_word(void* buffer, std::size_t size) {
  size = std::min(size, past_read_);
  past_read_ = std::min(2 * past_read_, kLastPastRead);
  const ssize_t got = read_at(buffer, size);
  if (got <= 0) return got;
  const char* bytes = static_cast<const char*>(buffer);
  const char* space = std::find_if(bytes, bytes + got, is_space_byte);
  done_ = space != bytes + got;
  pos_ += static_cast<std::uint64_t>(space - bytes);
  return space - bytes;
}

// A pread at pos_: a 0 is the end of the input.
ssize_t ChunkInput::read_at(void* buffer, std::size_t size) {
  const ssize_t got = pread_at(pread_, fd_, buffer, size, pos_);
  if (got < 0) error_ = errno;
  if (got == 0) {
    ended_ = true;
    done_ = true;
  }
  return got;
}

ChunkReader::ChunkReader(int fd, const FilePassOptions& options, MayNeed may_need)
    : options_(options),
      may_need_(std::move(may_need)),
      input_(fd, options.pread),
      reader_(-1, reader_options()) {}

ChunkResult ChunkReader::chunk(std::uint64_t k, ChunkSpan span, std::uint64_t ask_at) {
  if (k != 0 && !skip_word(span)) return skipped(span);
  chunk_ = k;
  return scan(span, kEveryToken, k == 0, ask_at);
}

ChunkResult ChunkReader::reread(ChunkSpan span, std::uint64_t limit) {
  return scan(span, limit, false, std::nullopt);
}

ChunkResult ChunkReader::scan(ChunkSpan span, std::uint64_t limit, bool count_limits,
                              std::optional<std::uint64_t> ask_at) {
  ChunkResult r = read_tokens(span, limit, count_limits, ask_at);
  r.from_space = span.at_space;
  r.changed = span.at_space && !input_.first_space();
  return r;
}

// Reads the tokens of [from, end), at most `limit` of them; when
// `count_limits`, the first token is the count and sets the limit.
ChunkResult ChunkReader::read_tokens(ChunkSpan span, std::uint64_t limit, bool count_limits,
                                     std::optional<std::uint64_t> ask_at) {
  ChunkResult r;
  r.from = span.from;
  input_.start(span.from, span.end);
  reader_.restart();
  ask_at_ = ask_at;
  // The chunk's first token is read here, since it may be the count; the
  // pairs from it on are counted both ways, by the parity of their first
  // token in the chunk: (1, 2), (3, 4)... are `smax`, (0, 1)... `across`.
  Pairs p;
  ReadStatus status = ReadStatus::ok;
  if (limit > 0) {
    std::int32_t v = 0;
    reading_ = 0;
    status = reader_.next(v);
    if (status == ReadStatus::ok) {
      first_ = v;
      r.first = v;
      if (count_limits) limit = tokens_for_count(v);
      p = {1, v, 0, 0};
      status = read_pairs<true>(reader_, p, limit, options_.largest_area,
                                [this](std::uint64_t t) { reading_ = t; });
    }
  }
  const std::uint64_t t = p.tokens;
  r.tokens = t;
  r.smax = p.smax;
  r.across = p.across;
  r.last = p.last;
  if (status == ReadStatus::ok) {
    r.stop = ChunkResult::Stop::limit;
    r.last_end = span.from + reader_.consumed();
    return r;
  }
  r.read = reader_.failure();
  if (status == ReadStatus::cancelled) {
    r.stop = ChunkResult::Stop::cancelled;
    return r;
  }
  if (status == ReadStatus::end_of_input) {
    r.stop = input_.ended() ? ChunkResult::Stop::input_end : ChunkResult::Stop::chunk_end;
    r.to = input_.at();
    // Found once a pass, in the chunk where the input ends: the pass often
    // ends with it, and then need not read that chunk again for its end.
    if (r.stop == ChunkResult::Stop::input_end && t != 0) {
      r.last_end = span.from + reader_.consumed();
    }
    return r;
  }
  r.stop = ChunkResult::Stop::failed;
  return r;
}

ReaderOptions ChunkReader::reader_options() {
  ReaderOptions options;
  options.block_size = std::max<std::size_t>(options_.block_size, 1);
  options.decoder = options_.decoder;
  // The chunk's own input, whose preads are retried where they are made; it
  // is read on this thread, a block a call.
  options.input = [this](void* buffer, std::size_t size) { return input_.read(buffer, size); };
  // Reading past ask_at_, whether the pass needs the token being read; where
  // it does not, the reader stops, cancelled (see MayNeed).
  options.go_on = [this] {
    if (!ask_at_ || input_.at() < *ask_at_) return true;
    ask_at_.reset();
    return may_need_(chunk_, reading_, first_);
  };
  return options;
}

// Moves span.from past the part of a word that began before it: to the
// first whitespace from the byte before it on. False when that leaves
// nothing to read.
bool ChunkReader::skip_word(ChunkSpan& span) {
  std::array<char, 4096> buffer{};
  const std::optional<std::uint64_t> space = input_.find_space(span.from - 1, span.end, buffer);
  if (!space || *space == span.end) return false;
  span.at_space = *space >= span.from;
  span.from = std::max(span.from, *space);
  return true;
}

// The result of a chunk that owns no word: the end of the chunk or of the
// input, or a read error.
ChunkResult ChunkReader::skipped(ChunkSpan span) const {
  ChunkResult r;
  if (input_.at() >= span.end) {
    r.from = span.end;
    return r;
  }
  r.from = input_.at();
  r.stop = input_.ended() ? ChunkResult::Stop::input_end : ChunkResult::Stop::failed;
  r.read.status = input_.ended() ? ReadStatus::end_of_input : ReadStatus::io_error;
  r.read.error_number = input_.ended() ? 0 : input_.error();
  return r;
}

}  // namespace maxarea
