#include "file_pass.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "read_retry.hpp"
#include "token_bytes.hpp"
#include "token_reader.hpp"
#include "worker_threads.hpp"

namespace maxarea {
namespace {

constexpr std::uint64_t kNoEnd = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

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

// The index of the last token the pass takes: the count's own when it is 0
// or less, else the second side of the last pair it asks for.
std::uint64_t last_needed(std::int32_t count) {
  return count <= 0 ? 0 : 2 * static_cast<std::uint64_t>(count);
}

// The bytes that a chunk owns, served to its reader the way read(2) serves a
// file: from its first owned byte to its end, then only the rest of the word
// that runs over the end (up to the first whitespace), then 0.
class ChunkInput {
 public:
  ChunkInput(int fd, const PreadFunction& pread) : fd_(fd), pread_(pread) {}

  void start(std::uint64_t from, std::uint64_t end) {
    from_ = from;
    first_space_ = true;
    pos_ = from;
    end_ = end;
    done_ = false;
    ended_ = false;
    last_space_ = true;
    past_read_ = kFirstPastRead;
  }

  // A pread returned 0: the input itself ends where this chunk stopped.
  [[nodiscard]] bool ended() const { return ended_; }

  // The offset of the next byte it serves.
  [[nodiscard]] std::uint64_t at() const { return pos_; }

  ssize_t read(void* buffer, std::size_t size) {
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

  // The first whitespace byte from `at` on, read as a chunk reads the rest
  // of its last word past its end: `bound` where there is none before it;
  // nothing where a read failed (error()) or the input ended first.
  std::optional<std::uint64_t> find_space(std::uint64_t at, std::uint64_t bound,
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

  // Whether the first byte served was whitespace (true before it is read).
  [[nodiscard]] bool first_space() const { return first_space_; }

  // The errno of the last read that failed.
  [[nodiscard]] int error() const { return error_; }

 private:
  // The rest of the word at pos_, up to the first whitespace, which ends it.
  ssize_t read_word(void* buffer, std::size_t size) {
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
  ssize_t read_at(void* buffer, std::size_t size) {
    const ssize_t got = pread_at(pread_, fd_, buffer, size, pos_);
    if (got < 0) error_ = errno;
    if (got == 0) {
      ended_ = true;
      done_ = true;
    }
    return got;
  }

  int fd_;
  const PreadFunction& pread_;
  std::uint64_t from_ = 0;
  std::uint64_t pos_ = 0;
  std::uint64_t end_ = 0;
  bool first_space_ = true;
  bool done_ = true;
  bool ended_ = false;
  bool last_space_ = true;  // the byte before pos_, while pos_ < end_
  std::size_t past_read_ = kFirstPastRead;
  int error_ = 0;
};

// What one chunk holds, for the fold. Token indices are the chunk's own.
struct ChunkResult {
  std::uint64_t from = 0;  // its first owned byte
  std::uint64_t tokens = 0;
  // The largest area of the pairs of tokens (j, j + 1) inside the chunk, by
  // the parity of j; never below 0.
  std::array<std::int64_t, 2> largest{};
  std::int32_t first = 0;
  std::int32_t last = 0;
  bool limited = false;  // it stopped after the tokens it was allowed
  // With status ok: where its reads stopped, the whitespace that ends the
  // word across its end (the end itself when no word crosses it).
  std::uint64_t to = 0;
  // When limited, or when it has tokens and the input ended in it: the
  // offset just past its last token.
  std::uint64_t last_end = kNoEnd;
  // ok: the chunk's end, or the limit; end_of_input: the end of the input.
  ReadStatus status = ReadStatus::ok;
  // The chunk stopped because the pass needs no more of it, the one way a
  // chunk ends early. Reading from a chunk's size past its end (a long
  // word, or a file that grew), the worker's read function asks may_need
  // whether the token being read is one the pass takes; may_need waits
  // until the chunks before are folded and asks Fold::needs. Where it is
  // not, the read function fails, the reader stops, and the result is
  // cancelled, with the tokens before that one. The fold takes it in that
  // same state (the chunk is the next to fold), so the chunk holds the
  // last token needed and is read again with its limit: Fold::add never
  // folds a cancelled chunk as it is. A read's own error, whatever its
  // errno, is an io_error.
  bool cancelled = false;
  bool from_space = false;  // its span's at_space
  // Two reads of one byte disagreed: the whitespace at `from` was not.
  bool changed = false;
  std::uint64_t line = 1;  // 1 + the line feeds before the failure or the end
  std::array<char, TokenReader::kMaxShownToken> shown{};
  std::size_t shown_size = 0;
  bool cut = false;
  int error_number = 0;
};

struct ChunkSpan {
  std::uint64_t from = 0;
  std::uint64_t end = 0;
  // `from` is the whitespace that ends the word before it, as the skip
  // read it, and the reader reads that byte again.
  bool at_space = false;
};

// Whether the pass may need token `token` (from 0) of chunk `chunk`, whose
// first token is `first` when `token` > 0. Asked only by a chunk that has
// read far past its end: a long word runs over it, or the file grew.
using MayNeed = std::function<bool(std::uint64_t chunk, std::uint64_t token, std::int32_t first)>;

// One worker's reader and its input, reused from chunk to chunk.
class Worker {
 public:
  Worker(int fd, const FilePassOptions& options, MayNeed may_need)
      : options_(options),
        may_need_(std::move(may_need)),
        input_(fd, options.pread),
        reader_(fd, reader_options()) {}

  // Chunk k over [from, end): first skips what belongs to the word before
  // it. Reading from `ask_at` on, it asks may_need whether to go on: the
  // streaming pass would stop after its last pair, and the rest of a word
  // or of a growing file may be endless.
  ChunkResult chunk(std::uint64_t k, ChunkSpan span, std::uint64_t ask_at) {
    if (k != 0 && !skip_word(span)) return skipped(span);
    chunk_ = k;
    return scan(span, kNoLimit, k == 0, ask_at);
  }

  // Reads the tokens of [from, end), `limit` of them, to the end of the
  // last: the pass needs them all, so it never asks whether to go on.
  ChunkResult reread(ChunkSpan span, std::uint64_t limit) {
    return scan(span, limit, false, kNoEnd);
  }

 private:
  ChunkResult scan(ChunkSpan span, std::uint64_t limit, bool count_limits, std::uint64_t ask_at) {
    ChunkResult r = read_tokens(span, limit, count_limits, ask_at);
    r.from_space = span.at_space;
    r.changed = span.at_space && !input_.first_space();
    return r;
  }

  // Reads the tokens of [from, end), at most `limit` of them; when
  // `count_limits`, the first token is the count and sets the limit.
  ChunkResult read_tokens(ChunkSpan span, std::uint64_t limit, bool count_limits,
                          std::uint64_t ask_at) {
    ChunkResult r;
    r.from = span.from;
    input_.start(span.from, span.end);
    reader_.restart();
    ask_at_ = ask_at;
    cancelled_ = false;
    const LargestArea largest_area = options_.largest_area;

    std::uint64_t t = 0;
    std::int32_t last = 0;
    std::array<std::int64_t, 2> big{};
    ReadStatus status = ReadStatus::ok;
    while (t < limit) {
      std::int32_t v = 0;
      reading_ = t;
      status = reader_.next(v);
      if (status != ReadStatus::ok) break;
      if (t == 0) {
        first_ = v;
        r.first = v;
        if (count_limits) limit = last_needed(v) + 1;
      } else {
        std::int64_t& slot = big[(t - 1) & 1];
        slot = std::max(slot, std::int64_t{last} * v);
      }
      last = v;
      ++t;
      // Then the values decoded already, in whole pairs: the pairs that
      // start at t, and the ones that start at t - 1 and at t + 1.
      const std::span<const std::int32_t> sides = reader_.take_decoded_pairs((limit - t) / 2);
      if (!sides.empty()) {
        std::int64_t& odd = big[(t - 1) & 1];
        odd = std::max({odd, std::int64_t{last} * sides[0], largest_area(sides.subspan(1))});
        big[t & 1] = std::max(big[t & 1], largest_area(sides));
        last = sides.back();
        t += sides.size();
      }
    }
    r.tokens = t;
    r.largest = big;
    r.last = last;
    if (status == ReadStatus::ok) {
      r.limited = true;
      r.last_end = span.from + reader_.consumed();
      return r;
    }
    const ReadFailure& failure = reader_.failure();
    r.line = failure.line;
    if (cancelled_) {
      r.cancelled = true;
      return r;
    }
    if (status == ReadStatus::end_of_input) {
      r.status = input_.ended() ? ReadStatus::end_of_input : ReadStatus::ok;
      r.to = input_.at();
      // Found once a pass, in the chunk where the input ends: the pass often
      // ends with it, and then need not read that chunk again for its end.
      if (r.status == ReadStatus::end_of_input && t != 0) {
        r.last_end = span.from + reader_.consumed();
      }
      return r;
    }
    r.status = status;
    r.shown_size = std::min(failure.token.size(), r.shown.size());
    std::memcpy(r.shown.data(), failure.token.data(), r.shown_size);
    r.cut = failure.token_cut;
    r.error_number = failure.error_number;
    return r;
  }

  ReaderOptions reader_options() {
    ReaderOptions options;
    options.block_size = std::max<std::size_t>(options_.block_size, 1);
    options.read_ahead_from = std::numeric_limits<std::size_t>::max();
    options.decoder = options_.decoder;
    options.read = [this](int, void* buffer, std::size_t size) -> ssize_t {
      if (input_.at() >= ask_at_) {
        ask_at_ = kNoEnd;
        // Not needed: the reader fails, cancelled (see ChunkResult).
        if (!may_need_(chunk_, reading_, first_)) {
          cancelled_ = true;
          errno = ECANCELED;
          return -1;
        }
      }
      return input_.read(buffer, size);
    };
    return options;
  }

  // Moves span.from past the part of a word that began before it: to the
  // first whitespace from the byte before it on. False when that leaves
  // nothing to read.
  bool skip_word(ChunkSpan& span) {
    std::array<char, 4096> buffer{};
    const std::optional<std::uint64_t> space = input_.find_space(span.from - 1, span.end, buffer);
    if (!space || *space == span.end) return false;
    span.at_space = *space >= span.from;
    span.from = std::max(span.from, *space);
    return true;
  }

  // The result of a chunk that owns no word: the end of the chunk or of
  // the input, or a read error.
  [[nodiscard]] ChunkResult skipped(ChunkSpan span) const {
    ChunkResult r;
    if (input_.at() >= span.end) {
      r.from = span.end;
      return r;
    }
    r.from = input_.at();
    r.status = input_.ended() ? ReadStatus::end_of_input : ReadStatus::io_error;
    r.error_number = input_.ended() ? 0 : input_.error();
    return r;
  }

  const FilePassOptions& options_;
  MayNeed may_need_;
  ChunkInput input_;
  TokenReader reader_;
  // While a chunk is read: its number, the offset from which its reads ask
  // may_need_, the token being read (from 0) and the first one.
  std::uint64_t chunk_ = 0;
  std::uint64_t ask_at_ = kNoEnd;
  std::uint64_t reading_ = 0;
  std::int32_t first_ = 0;
  bool cancelled_ = false;  // may_need_ said no
};

// Folds the chunks' results, in order, into the pass's outcome, as the
// streaming pass would have met the same tokens.
class Fold {
 public:
  // unsettled: the file changed under the pass, so that two reads of the
  // same bytes disagree; no single read of it gives what the pass saw.
  enum class Next : std::uint8_t { more, done, reread, unsettled };

  // The room for a failure's token is taken here, so that folding, under
  // the workers' lock, never allocates.
  explicit Fold(std::uint64_t start) : start_(start), word_end_(start) {
    result_.token.reserve(TokenReader::kMaxShownToken);
  }

  // The next chunk's result, and where the chunk ends.
  Next add(const ChunkResult& r, std::uint64_t end) {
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

  // What the first read of a chunk to read again gave, that the second must
  // give again.
  struct Reread {
    ChunkSpan span;
    std::uint64_t limit = 0;  // the tokens to read again
    std::uint64_t tokens = 0;
    std::int32_t first = 0;
    std::int32_t last = 0;
    std::array<std::int64_t, 2> largest{};
  };
  [[nodiscard]] const Reread& reread() const { return reread_; }

  // The chunk asked for, read again with its limit. The fold has taken the
  // first read's first token (the count, or the second side of a pair) and
  // its count of tokens, so the second read must give the same first token
  // and all `limit` tokens; where that is all of the first read's tokens,
  // the same summary too. Anything else (fewer tokens, an end of input or a
  // failure the first read did not meet, other values) is a file that
  // changed between the reads, and the pass does not guess which is right.
  Next reread_done(const ChunkResult& r) {
    const Reread& was = reread_;
    const bool same = !r.changed && r.limited && r.tokens == was.limit && r.first == was.first &&
                      (was.limit != was.tokens || (r.last == was.last && r.largest == was.largest));
    if (!same) return Next::unsettled;
    if (!offset_only_) smax_ = std::max(smax_, r.largest[(tokens_ + 1) & 1]);
    return succeed(r.last_end);
  }

  // Whether the pass needs token `token` of the next chunk, whose first
  // token is `first` when `token` > 0.
  [[nodiscard]] bool needs(std::uint64_t token, std::int32_t first) const {
    if (tokens_ == 0) return token <= last_needed(first);
    return tokens_ + token <= last_needed(count_);
  }

  // The input ends after the chunks folded so far.
  Next input_ended() {
    ChunkResult end;
    end.status = ReadStatus::end_of_input;
    return fold(end, 0);
  }

  FilePassResult& result() { return result_; }

 private:
  static Reread reread_of(const ChunkResult& r, std::uint64_t end, std::uint64_t limit) {
    return {{r.from, end, r.from_space}, limit, r.tokens, r.first, r.last, r.largest};
  }

  Next fold(const ChunkResult& r, std::uint64_t end) {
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
    const std::uint64_t line = lines_ + r.line;
    if (r.status == ReadStatus::ok) {
      lines_ = line - 1;
      return Next::more;
    }
    if (r.status == ReadStatus::end_of_input && tokens_ >= 3 && tokens_ % 2 == 1) {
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

  Next succeed(std::uint64_t end) {
    result_.smax = smax_;
    result_.consumed = end - start_;
    return Next::done;
  }

  void fail(const ChunkResult& r, std::uint64_t line) {
    using Reading = PassFailure::Reading;
    PassFailure failure;
    const std::uint64_t t = tokens_;
    if (t != 0) {
      failure.reading = t % 2 == 1 ? Reading::first_side : Reading::second_side;
      failure.rectangle = static_cast<std::int64_t>((t + 1) / 2);
      failure.count = count_;
    }
    failure.read.status = r.status;
    failure.read.line = line;
    failure.read.token_cut = r.cut;
    failure.read.error_number = r.error_number;
    result_.token.assign(r.shown.data(), r.shown_size);
    failure.read.token = result_.token;
    result_.failure = failure;
  }

  std::uint64_t start_;
  std::uint64_t tokens_ = 0;  // in the chunks folded so far
  std::uint64_t lines_ = 0;   // line feeds in them
  std::int32_t count_ = 0;
  std::int32_t last_ = 0;  // their last token
  std::int64_t smax_ = 0;
  Reread last_chunk_;                // the last of them that had tokens, all of them
  std::uint64_t last_end_ = kNoEnd;  // that chunk's last_end
  std::uint64_t word_end_;           // where the word across the next chunk's edge ends
  Reread reread_;
  bool offset_only_ = false;
  FilePassResult result_;
};

// The chunks, handed out in order to the workers, and their results folded
// in order as they come in. A worker takes no new chunk once the outcome is
// known, nor one more than kChunksAheadPerWorker per worker ahead of the fold.
class ParallelPass {
 public:
  ParallelPass(int fd, std::uint64_t start, std::uint64_t size, const FilePassOptions& options)
      : fd_(fd),
        start_(start),
        chunk_size_(std::max<std::size_t>(options.chunk_size, 1)),
        chunks_(std::max<std::uint64_t>(1, (size + chunk_size_ - 1) / chunk_size_)),
        options_(options),
        fold_(start) {
    const auto workers = static_cast<unsigned>(
        std::min<std::uint64_t>(std::clamp(options.workers, 1U, kMostWorkers), chunks_));
    ring_.resize(kChunksAheadPerWorker * workers);
    workers_ = workers;
  }

  FilePassResult run() {
    // Every worker's buffers are made here, before any thread starts: made
    // by the threads themselves, they wait on one another and on the
    // starting of the threads for the process's memory map, for up to a
    // millisecond on many CPUs. Fewer workers where memory runs short.
    std::vector<std::unique_ptr<Worker>> workers;
    workers.reserve(workers_);
    while (workers.size() < workers_) {
      std::unique_ptr<Worker> made = make_worker();
      if (!made) break;
      workers.push_back(std::move(made));
    }
    if (workers.empty()) throw std::bad_alloc();
    run_workers(
        static_cast<unsigned>(workers.size()), [this, &workers](unsigned i) { work(*workers[i]); },
        [this] { stop(); }, options_.threads);
    if (next_ == Fold::Next::more) next_ = fold_.input_ended();
    // One chunk at most is read again: the one with the last pair, or the
    // one where the input's last complete pair ends.
    if (next_ == Fold::Next::reread) {
      const Fold::Reread& reread = fold_.reread();
      next_ = fold_.reread_done(workers.front()->reread(reread.span, reread.limit));
    }
    // reread_done either settles or gives up, and so does input_ended but
    // for a reread: nothing else is left. Were it, the pass would not know
    // the answer, and the streaming pass reads the input instead.
    assert(next_ == Fold::Next::done || next_ == Fold::Next::unsettled);
    FilePassResult result = fold_.result();
    result.unsettled = next_ != Fold::Next::done;
    return result;
  }

 private:
  [[nodiscard]] ChunkSpan span_of(std::uint64_t k) const {
    const std::uint64_t from = start_ + k * chunk_size_;
    return {from, k + 1 == chunks_ ? kNoEnd : from + chunk_size_};
  }

  // Chunk k asks whether to go on once it reads a chunk's size past where
  // it would end if the file had the size it had at the start.
  [[nodiscard]] std::uint64_t ask_at(std::uint64_t k) const {
    return start_ + (k + 2) * chunk_size_;
  }

  // A worker, or none where there is no memory for its buffers.
  std::unique_ptr<Worker> make_worker() {
    try {
      return std::make_unique<Worker>(fd_, options_, may_need());
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

  // The answer needs the chunks before k folded, so it waits for them; they
  // never wait for a later chunk, so they get there.
  MayNeed may_need() {
    return [this](std::uint64_t k, std::uint64_t token, std::int32_t first) {
      std::unique_lock lock(mutex_);
      room_.wait(lock, [&] { return stop_ || folded_ == k; });
      return !stop_ && fold_.needs(token, first);
    };
  }

  // Ends the pass early (a worker threw): no chunk is started or waited for.
  void stop() noexcept {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    room_.notify_all();
  }

  void work(Worker& worker) {
    for (;;) {
      if (stop_.load(std::memory_order_relaxed)) return;
      const std::uint64_t k = handed_out_.fetch_add(1);
      if (k >= chunks_) return;
      {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return stop_ || k < folded_ + ring_.size(); });
        if (stop_) return;
      }
      const ChunkResult r = worker.chunk(k, span_of(k), ask_at(k));
      {
        const std::lock_guard lock(mutex_);
        ring_[k % ring_.size()] = r;
        for (;;) {
          std::optional<ChunkResult>& slot = ring_[folded_ % ring_.size()];
          if (stop_ || !slot) break;
          next_ = fold_.add(*slot, span_of(folded_).end);
          slot.reset();
          ++folded_;
          if (next_ != Fold::Next::more || folded_ == chunks_) stop_ = true;
        }
      }
      room_.notify_all();
    }
  }

  int fd_;
  std::uint64_t start_;
  std::uint64_t chunk_size_;
  std::uint64_t chunks_;
  const FilePassOptions& options_;
  unsigned workers_ = 1;

  std::atomic<std::uint64_t> handed_out_ = 0;
  std::atomic<bool> stop_ = false;  // written under the mutex
  std::mutex mutex_;
  std::condition_variable room_;
  std::vector<std::optional<ChunkResult>> ring_;
  std::uint64_t folded_ = 0;
  Fold fold_;
  Fold::Next next_ = Fold::Next::more;
};

}  // namespace

FilePassResult::FilePassResult(const FilePassResult& other)
    : smax(other.smax),
      failure(other.failure),
      token(other.token),
      consumed(other.consumed),
      unsettled(other.unsettled) {
  if (failure) failure->read.token = token;
}

FilePassResult& FilePassResult::operator=(const FilePassResult& other) {
  if (this == &other) return *this;
  smax = other.smax;
  failure = other.failure;
  token = other.token;
  consumed = other.consumed;
  unsettled = other.unsettled;
  if (failure) failure->read.token = token;
  return *this;
}

FilePassResult file_pass(int fd, std::uint64_t start, std::uint64_t size,
                         const FilePassOptions& options) {
  ParallelPass pass(fd, start, size, options);
  return pass.run();
}

std::size_t chunk_size_for(std::uint64_t size, unsigned workers) {
  constexpr std::uint64_t kSmallest = std::uint64_t{256} << 10;
  constexpr std::uint64_t kLargest = std::uint64_t{1} << 20;
  const std::uint64_t share = size / (std::uint64_t{8} * std::max(workers, 1U));
  return static_cast<std::size_t>(std::clamp(share, kSmallest, kLargest));
}

}  // namespace maxarea
