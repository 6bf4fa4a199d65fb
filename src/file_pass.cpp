#include "file_pass.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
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

#include "token_bytes.hpp"
#include "token_reader.hpp"

namespace maxarea {
namespace {

constexpr std::uint64_t kNoEnd = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// Past its end, a chunk reads the rest of its last word in pieces that
// start small, since most words end within a few bytes.
constexpr std::size_t kFirstPastRead = 64;
constexpr std::size_t kLastPastRead = std::size_t{1} << 20;
constexpr std::uint64_t kPage = 4096;

ssize_t pread_at(const PreadFunction& pread, int fd, void* buffer, std::size_t size,
                 std::uint64_t offset) {
  const auto at = static_cast<off_t>(offset);
  return pread ? pread(fd, buffer, size, at) : ::pread(fd, buffer, size, at);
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
    const bool past = pos_ >= end_;
    if (past) {
      // A word ends at the chunk's end when the byte before it is whitespace.
      if (last_space_) {
        done_ = true;
        return 0;
      }
      size = std::min(size, past_read_);
      past_read_ = std::min(2 * past_read_, kLastPastRead);
    } else {
      size = static_cast<std::size_t>(std::min<std::uint64_t>(size, end_ - pos_));
      // Up to a page boundary of the file first: the kernel copies a page
      // cache page faster into a buffer that starts where the page does.
      const std::uint64_t into_page = pos_ % kPage;
      if (into_page != 0) size = std::min<std::size_t>(size, kPage - into_page);
    }
    const ssize_t got = pread_at(pread_, fd_, buffer, size, pos_);
    if (got < 0) return got;  // errno as pread left it; EINTR is retried by the block source
    if (got == 0) {
      ended_ = true;
      done_ = true;
      return 0;
    }
    auto n = static_cast<std::size_t>(got);
    const char* bytes = static_cast<const char*>(buffer);
    if (past) {
      const char* space = std::find_if(bytes, bytes + n, is_space_byte);
      if (space != bytes + n) {
        done_ = true;
        n = static_cast<std::size_t>(space - bytes);
      }
    } else {
      last_space_ = is_space_byte(bytes[n - 1]);
    }
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

 private:
  int fd_;
  const PreadFunction& pread_;
  std::uint64_t pos_ = 0;
  std::uint64_t end_ = 0;
  bool done_ = true;
  bool ended_ = false;
  bool last_space_ = true;  // the byte before pos_, while pos_ < end_
  std::size_t past_read_ = kFirstPastRead;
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
  // When limited, or when it has tokens and the input ended in it: the
  // offset just past its last token.
  std::uint64_t last_end = kNoEnd;
  // ok: the chunk's end, or the limit; end_of_input: the end of the input.
  ReadStatus status = ReadStatus::ok;
  std::uint64_t line = 1;  // 1 + the line feeds before the failure or the end
  std::array<char, TokenReader::kMaxShownToken> shown{};
  std::size_t shown_size = 0;
  bool cut = false;
  int error_number = 0;
};

struct ChunkSpan {
  std::uint64_t from = 0;
  std::uint64_t end = 0;
};

// Whether the pass may need token `token` (from 0) of chunk `chunk`, whose
// first token is `first` when `token` > 0. Asked only by a chunk that has
// read far past its end: a long word runs over it, or the file grew.
using MayNeed = std::function<bool(std::uint64_t chunk, std::uint64_t token, std::int32_t first)>;

// One worker's reader and its input, reused from chunk to chunk.
class Worker {
 public:
  Worker(int fd, const FilePassOptions& options, MayNeed may_need)
      : fd_(fd),
        options_(options),
        may_need_(std::move(may_need)),
        input_(fd, options.pread),
        reader_(fd, reader_options()) {}

  // Chunk k over [from, end): first skips what belongs to the word before
  // it. Reading from `ask_at` on, it asks may_need whether to go on: the
  // streaming pass would stop after its last pair, and the rest of a word
  // or of a growing file may be endless.
  ChunkResult chunk(std::uint64_t k, ChunkSpan span, std::uint64_t ask_at) {
    if (k != 0) {
      ChunkResult skipped;
      if (!skip_word(span, skipped)) return skipped;
    }
    chunk_ = k;
    return scan(span, kNoLimit, k == 0, ask_at);
  }

  // Reads the tokens of [from, end), `limit` of them, to the end of the
  // last: the pass needs them all, so it never asks whether to go on.
  ChunkResult reread(ChunkSpan span, std::uint64_t limit) {
    return scan(span, limit, false, kNoEnd);
  }

 private:
  // Reads the tokens of [from, end), at most `limit` of them; when
  // `count_limits`, the first token is the count and sets the limit.
  ChunkResult scan(ChunkSpan span, std::uint64_t limit, bool count_limits, std::uint64_t ask_at) {
    ChunkResult r;
    r.from = span.from;
    input_.start(span.from, span.end);
    reader_.restart();
    ask_at_ = ask_at;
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
    if (status == ReadStatus::end_of_input) {
      r.status = input_.ended() ? ReadStatus::end_of_input : ReadStatus::ok;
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
        // Not needed: the chunk fails, and the fold, which then has the
        // needed tokens before this one, reads them again with their limit.
        if (!may_need_(chunk_, reading_, first_)) {
          errno = ECANCELED;
          return -1;
        }
      }
      return input_.read(buffer, size);
    };
    return options;
  }

  // Moves span.from past the part of a word that began before it, to the
  // first whitespace. False when that leaves nothing to read, with the
  // chunk's result in `r`: no tokens, and the end of the chunk or of the
  // input, or a read error.
  bool skip_word(ChunkSpan& span, ChunkResult& r) {
    std::array<char, 4096> buffer{};
    std::uint64_t at = span.from - 1;
    bool before = true;  // buffer[0] will be the byte before the chunk
    while (at < span.end) {
      const std::size_t want = before ? kFirstPastRead : buffer.size();
      const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(want, span.end - at));
      const ssize_t got = pread_at(options_.pread, fd_, buffer.data(), size, at);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        r.from = at;
        r.status = got == 0 ? ReadStatus::end_of_input : ReadStatus::io_error;
        r.error_number = got == 0 ? 0 : errno;
        return false;
      }
      const char* first = buffer.data();
      const char* last = first + got;
      if (before) {
        if (is_space_byte(*first)) return true;
        before = false;
        ++first;
        ++at;
      }
      const char* space = std::find_if(first, last, is_space_byte);
      at += static_cast<std::uint64_t>(space - first);
      if (space != last) {
        span.from = at;
        return true;
      }
    }
    r.from = span.end;
    return false;
  }

  int fd_;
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
};

// Folds the chunks' results, in order, into the pass's outcome, as the
// streaming pass would have met the same tokens.
class Fold {
 public:
  enum class Next : std::uint8_t { more, done, reread };

  // The room for a failure's token is taken here, so that folding, under
  // the workers' lock, never allocates.
  explicit Fold(std::uint64_t start) : start_(start) {
    result_.token.reserve(TokenReader::kMaxShownToken);
  }

  // The next chunk's result, and where the chunk ends.
  Next add(const ChunkResult& r, std::uint64_t end) {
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
          reread_ = {{r.from, end}, needed + 1 - before};
          offset_only_ = false;
          return Next::reread;
        }
        smax_ = std::max(smax_, r.largest[(before + 1) & 1]);
        return succeed(r.last_end);
      }
      smax_ = std::max(smax_, r.largest[(before + 1) & 1]);
      last_ = r.last;
      tokens_ = through;
      last_chunk_ = {{r.from, end}, r.tokens};
      last_end_ = r.last_end;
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

  struct Reread {
    ChunkSpan span;
    std::uint64_t limit = 0;
  };
  [[nodiscard]] const Reread& reread() const { return reread_; }

  // The chunk asked for, read again with its limit.
  Next reread_done(const ChunkResult& r) {
    if (offset_only_) return succeed(r.limited ? r.last_end : r.from);
    const Next next = add(r, reread_.span.end);
    if (next != Next::more) return next;
    return input_ended();  // the file changed under the pass: it ends here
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
    return add(end, 0);
  }

  FilePassResult& result() { return result_; }

 private:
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
  Reread last_chunk_;                // the last of them that had tokens, and how many
  std::uint64_t last_end_ = kNoEnd;  // that chunk's last_end
  Reread reread_;
  bool offset_only_ = false;
  FilePassResult result_;
};

// The worker threads, each started on a CPU of its own and on a stack that
// the group maps for them all, and joined when the group ends.
//
// A new thread starts on its creator's CPU, and the system may leave it
// there, sharing that CPU, for many milliseconds before it moves it to an
// idle one: so each is started on another allowed CPU than its creator's,
// and once running allows them all again, to be moved as the system sees fit.
// The stacks are the group's because a thread on a stack of the C library's
// gives the unused part of it back as it ends (madvise), or unmaps it, and on
// a virtual machine each of those stops every CPU of the process to flush
// its address translations: the workers' ends took a millisecond on 15 CPUs.
class WorkerThreads {
 public:
  using Body = std::function<void(unsigned)>;

  // Starts workers 1 to n - 1 (the caller is worker 0), each running
  // body(i); fewer where the system refuses them.
  WorkerThreads(unsigned n, Body body) : body_(std::move(body)) {
    if (n < 2) return;
    // Where the allowed CPUs are unknown, or the creator's is the only one,
    // the threads start unplaced.
    CPU_ZERO(&allowed_);
    std::vector<std::size_t> others;
    if (::sched_getaffinity(0, sizeof allowed_, &allowed_) == 0) {
      const int here = ::sched_getcpu();
      for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed_) && static_cast<int>(cpu) != here) others.push_back(cpu);
      }
    }
    placed_ = !others.empty();
    stacks_size_ = std::size_t{n - 1} * kStack;
    void* stacks = ::mmap(nullptr, stacks_size_, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (stacks == MAP_FAILED) return;
    stacks_ = static_cast<char*>(stacks);
    starts_.reserve(n - 1);
    for (unsigned i = 1; i < n; ++i) {
      char* stack = stacks_ + std::size_t{i - 1} * kStack;
      // A guard page at the bottom, so that a stack that overflows faults.
      if (::mprotect(stack, kGuard, PROT_NONE) != 0) break;
      starts_.push_back({this, i});
      pthread_attr_t attr;
      if (::pthread_attr_init(&attr) != 0) break;
      cpu_set_t one;
      CPU_ZERO(&one);
      if (placed_) CPU_SET(others[(i - 1) % others.size()], &one);
      pthread_t thread{};
      const bool made = ::pthread_attr_setstack(&attr, stack + kGuard, kStack - kGuard) == 0 &&
                        (!placed_ || ::pthread_attr_setaffinity_np(&attr, sizeof one, &one) == 0) &&
                        ::pthread_create(&thread, &attr, &WorkerThreads::run, &starts_.back()) == 0;
      ::pthread_attr_destroy(&attr);
      if (!made) break;
      threads_.push_back(thread);
    }
  }
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;
  WorkerThreads(WorkerThreads&&) = delete;
  WorkerThreads& operator=(WorkerThreads&&) = delete;
  ~WorkerThreads() {
    for (const pthread_t thread : threads_) ::pthread_join(thread, nullptr);
    if (stacks_ != nullptr) ::munmap(stacks_, stacks_size_);
  }

 private:
  // Enough for the reader and the kernels; the stacks take memory only as
  // far as they are used.
  static constexpr std::size_t kStack = std::size_t{1} << 20;
  static constexpr std::size_t kGuard = 4096;

  struct Start {
    WorkerThreads* group;
    unsigned worker;
  };

  static void* run(void* start) {
    const auto& [group, worker] = *static_cast<const Start*>(start);
    if (group->placed_) {
      static_cast<void>(::sched_setaffinity(0, sizeof group->allowed_, &group->allowed_));
    }
    group->body_(worker);
    return nullptr;
  }

  Body body_;
  cpu_set_t allowed_{};
  bool placed_ = false;  // each thread starts on a CPU of its own
  char* stacks_ = nullptr;
  std::size_t stacks_size_ = 0;
  std::vector<Start> starts_;  // reserved: the threads hold pointers into it
  std::vector<pthread_t> threads_;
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
    const auto workers =
        static_cast<unsigned>(std::min<std::uint64_t>(std::max(options.workers, 1U), chunks_));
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
    {
      const WorkerThreads threads(static_cast<unsigned>(workers.size()),
                                  [this, &workers](unsigned i) { work(*workers[i]); });
      work(*workers.front());
    }
    if (next_ == Fold::Next::more) next_ = fold_.input_ended();
    Worker& worker = *workers.front();
    // At most: the chunk with the last pair, then (when the file changed
    // under the pass) the chunk with the last pair read.
    for (int tries = 0; next_ == Fold::Next::reread && tries < 3; ++tries) {
      const Fold::Reread& reread = fold_.reread();
      next_ = fold_.reread_done(worker.reread(reread.span, reread.limit));
    }
    return fold_.result();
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
    : smax(other.smax), failure(other.failure), token(other.token), consumed(other.consumed) {
  if (failure) failure->read.token = token;
}

FilePassResult& FilePassResult::operator=(const FilePassResult& other) {
  if (this == &other) return *this;
  smax = other.smax;
  failure = other.failure;
  token = other.token;
  consumed = other.consumed;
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
