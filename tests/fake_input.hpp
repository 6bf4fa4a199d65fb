// A fake input for the readers: a string served through a read(2)-shaped
// ReadFunction, from its current position, or a pread(2)-shaped function, by
// absolute offset. Either way the same bytes and the same events: at most N
// bytes a call, no call crossing a chosen boundary, failures (errno) at
// chosen offsets, once or lasting, and ends of input (a 0) at chosen
// offsets, with more bytes behind them, and new bytes from a chosen call on
// (a file rewritten in place while it is read), and EINVAL for a call not
// aligned as O_DIRECT wants. It counts the calls, the calls made
// after a 0 or a failure, and records which threads called it and whether
// two sequential reads ever overlapped. Safe to call from several threads.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "block_source.hpp"

namespace maxarea::fixtures {

// pread(2): reads `size` bytes at `offset` of `fd`, leaving its offset alone.
using PreadFunction = std::function<ssize_t(int, void*, std::size_t, off_t)>;

class FakeInput {
 public:
  enum class Lasting : std::uint8_t { once, for_good };

  explicit FakeInput(std::string data = {}) : data_(std::move(data)) {}
  FakeInput(const FakeInput&) = delete;  // the functions handed out point here
  FakeInput& operator=(const FakeInput&) = delete;

  // Appends `bytes`; no call returns bytes from both sides of the seam.
  FakeInput& then(std::string_view bytes) {
    if (!bytes.empty()) {
      seams_.push_back(data_.size());
      data_ += bytes;
    }
    return *this;
  }
  // A failure, once, or a 0, once, where the bytes so far end.
  FakeInput& then_fail(int error) { return fail_at(data_.size(), error); }
  FakeInput& then_end() { return end_at(data_.size()); }

  // A call that starts at `offset` fails with `error` (once: only the first
  // such call; for good: every one); calls before it stop short of it.
  // Events at one offset fire in the order they were added.
  FakeInput& fail_at(std::size_t offset, int error, Lasting lasting = Lasting::once) {
    events_.push_back({offset, error, lasting == Lasting::for_good, false});
    return *this;
  }
  // A call that starts at `offset` returns 0, once; the next goes on from there.
  FakeInput& end_at(std::size_t offset) {
    events_.push_back({offset, 0, false, false});
    return *this;
  }

  // From the call after the first `calls` on (read and pread alike), the
  // input is `bytes`: a file rewritten in place between two reads. Offsets
  // of events and seams stay as they are; several make a sequence.
  FakeInput& change_after(int calls, std::string bytes) {
    versions_.push_back({calls, std::move(bytes)});
    std::stable_sort(versions_.begin(), versions_.end(),
                     [](const Version& a, const Version& b) { return a.after < b.after; });
    return *this;
  }

  // At most `bytes` a call.
  FakeInput& limit_calls(std::size_t bytes) {
    limit_ = bytes;
    return *this;
  }
  // Fails the test if a call asks for more than `most` or fewer than `least`.
  FakeInput& expect_requests(std::size_t least, std::size_t most) {
    least_request_ = least;
    most_request_ = most;
    return *this;
  }
  // Fails with EINVAL, as a file opened with O_DIRECT does, any call whose
  // buffer is not aligned to `memory` or whose offset or size is not a
  // whole number of `offset`.
  FakeInput& refuse_unaligned(std::size_t memory, std::size_t offset) {
    alignment_ = {memory, offset};
    return *this;
  }
  // Yields inside every read, so that overlapping reads are easier to catch.
  FakeInput& widen_overlaps() {
    widen_ = true;
    return *this;
  }
  // The size a file of these bytes claims (fstat). Larger than the bytes: the
  // file was cut after its size was taken, and reads past the bytes give 0.
  FakeInput& claim_size(std::size_t size) {
    claimed_ = size;
    return *this;
  }

  [[nodiscard]] std::size_t size() const { return claimed_ ? *claimed_ : data_.size(); }
  [[nodiscard]] const std::string& bytes() const { return data_; }

  ReadFunction read_function() {
    return [this](int, void* buffer, std::size_t size) { return read(buffer, size); };
  }
  PreadFunction pread_function() {
    return [this](int, void* buffer, std::size_t size, off_t offset) {
      return pread(buffer, size, offset);
    };
  }

  [[nodiscard]] int calls() const { return counted(calls_); }
  // Calls made after one returned 0, or after one failed (any errno).
  [[nodiscard]] int calls_after_end() const { return counted(after_end_); }
  [[nodiscard]] int calls_after_failure() const { return counted(after_failure_); }
  // pread calls at or past size().
  [[nodiscard]] int preads_past_size() const { return counted(past_size_); }
  [[nodiscard]] bool overlapped() const { return overlapped_; }
  // Calls refused as unaligned.
  [[nodiscard]] int refused() const { return counted(refused_); }
  [[nodiscard]] std::set<std::thread::id> threads() const {
    const std::lock_guard lock(mutex_);
    return threads_;
  }

  // Waits until a call has started at `offset` or later; false if none did
  // within a generous bound.
  bool wait_for_call_at(std::size_t offset) {
    std::unique_lock lock(mutex_);
    return reached_.wait_for(lock, std::chrono::seconds(30),
                             [&] { return furthest_call_ && *furthest_call_ >= offset; });
  }

 private:
  struct Event {
    std::size_t offset;
    int error;  // 0: the end of input
    bool lasting;
    bool spent;
  };

  struct Version {
    int after;  // calls
    std::string bytes;
  };

  int counted(const int& counter) const {
    const std::lock_guard lock(mutex_);
    return counter;
  }

  // read(2): one call at a time, from the current position.
  ssize_t read(void* buffer, std::size_t size) {
    if (inside_.fetch_add(1) != 0) overlapped_ = true;
    if (widen_) std::this_thread::yield();
    ssize_t got = 0;
    {
      const std::lock_guard lock(mutex_);
      got = serve(buffer, size, position_);
      if (got > 0) position_ += static_cast<std::size_t>(got);
    }
    reached_.notify_all();
    inside_.fetch_sub(1);
    return got;
  }

  ssize_t pread(void* buffer, std::size_t size, off_t offset) {
    ssize_t got = 0;
    {
      const std::lock_guard lock(mutex_);
      EXPECT_GE(offset, 0);
      const auto at = static_cast<std::size_t>(std::max<off_t>(offset, 0));
      if (at >= this->size()) ++past_size_;
      got = serve(buffer, size, at);
    }
    reached_.notify_all();
    return got;
  }

  // One call at `at`, under the lock; sets errno on failure.
  ssize_t serve(void* buffer, std::size_t size, std::size_t at) {
    EXPECT_LE(size, most_request_) << "a call asks for more than expected";
    EXPECT_GE(size, least_request_) << "a call asks for less than expected";
    ++calls_;
    if (alignment_.first != 0 &&
        (reinterpret_cast<std::uintptr_t>(buffer) % alignment_.first != 0 ||
         at % alignment_.second != 0 || size % alignment_.second != 0)) {
      ++refused_;
      errno = EINVAL;
      return -1;
    }
    for (; next_version_ < versions_.size() && versions_[next_version_].after < calls_;
         ++next_version_) {
      data_ = versions_[next_version_].bytes;
    }
    if (ended_) ++after_end_;
    if (failed_) ++after_failure_;
    threads_.insert(std::this_thread::get_id());
    furthest_call_ = std::max(furthest_call_.value_or(0), at);

    const std::size_t available = at < data_.size() ? data_.size() - at : 0;
    std::size_t n = std::min({size, limit_, available});
    for (Event& event : events_) {
      if (event.spent) continue;
      if (event.offset == at) {
        event.spent = !event.lasting;
        if (event.error == 0) {
          ended_ = true;
          return 0;
        }
        failed_ = true;
        errno = event.error;
        return -1;
      }
      if (event.offset > at) n = std::min(n, event.offset - at);
    }
    for (const std::size_t seam : seams_) {
      if (seam > at) n = std::min(n, seam - at);
    }
    if (n == 0) {
      ended_ = true;
      return 0;
    }
    std::memcpy(buffer, data_.data() + at, n);
    return static_cast<ssize_t>(n);
  }

  std::string data_;
  std::vector<std::size_t> seams_;
  std::vector<Event> events_;
  std::size_t limit_ = std::numeric_limits<std::size_t>::max();
  std::size_t least_request_ = 0;
  std::size_t most_request_ = std::numeric_limits<std::size_t>::max();
  bool widen_ = false;
  std::optional<std::size_t> claimed_;
  std::pair<std::size_t, std::size_t> alignment_{0, 0};  // memory, offset; 0: any
  std::vector<Version> versions_;
  std::size_t next_version_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable reached_;
  std::size_t position_ = 0;
  std::optional<std::size_t> furthest_call_;
  int calls_ = 0;
  int after_end_ = 0;
  int after_failure_ = 0;
  int past_size_ = 0;
  int refused_ = 0;
  bool ended_ = false;
  bool failed_ = false;
  std::set<std::thread::id> threads_;
  std::atomic<int> inside_ = 0;
  std::atomic<bool> overlapped_ = false;
};

}  // namespace maxarea::fixtures
