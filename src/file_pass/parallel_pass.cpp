#include "file_pass/parallel_pass.hpp"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "file_pass/chunk.hpp"
#include "file_pass/chunk_reader.hpp"
#include "file_pass/fold.hpp"
#include "file_pass/worker_threads.hpp"

namespace maxarea {
namespace {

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
        static_cast<unsigned>(std::min<std::uint64_t>(workers_for(options.workers), chunks_));
    ring_.resize(kChunksAheadPerWorker * workers);
    workers_ = workers;
  }

  FilePassResult run() {
    // Every worker's buffers are made here, before any thread starts: made
    // by the threads themselves, they wait on one another and on the
    // starting of the threads for the process's memory map. Fewer workers
    // where memory runs short.
    std::vector<std::unique_ptr<ChunkReader>> workers;
    workers.reserve(workers_);
    while (workers.size() < workers_) {
      std::unique_ptr<ChunkReader> made = make_worker();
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
    assert(next_ == Fold::Next::done || next_ == Fold::Next::changed);
    FilePassResult result = fold_.result();
    result.changed = next_ != Fold::Next::done;
    return result;
  }

 private:
  [[nodiscard]] ChunkSpan span_of(std::uint64_t k) const {
    const std::uint64_t from = start_ + k * chunk_size_;
    return {from, k + 1 == chunks_ ? kOpenEnd : from + chunk_size_};
  }

  // Chunk k asks whether to go on once it reads a chunk's size past where
  // it would end if the file had the size it had at the start.
  [[nodiscard]] std::uint64_t ask_at(std::uint64_t k) const {
    return start_ + (k + 2) * chunk_size_;
  }

  // A worker, or none where there is no memory for its buffers.
  std::unique_ptr<ChunkReader> make_worker() {
    try {
      return std::make_unique<ChunkReader>(fd_, options_, may_need());
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

  // The pass's side of the cancel protocol (see MayNeed). The answer needs
  // the chunks before k folded, so it waits for them; they never wait for a
  // later chunk, so they get there.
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

  void work(ChunkReader& worker) {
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

FilePassResult parallel_pass(int fd, std::uint64_t start, std::uint64_t size,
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
