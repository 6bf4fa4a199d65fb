// One retry policy for every system call that reads the input, read(2) or
// pread(2), and for the program's writes: a call is tried again on EINTR at
// once, and on EAGAIN once the descriptor is ready (readable, or writable
// for a write), so that two reads of the same bytes meet the same errors the
// same way and no loop spins. Each call is retried here and only here: by
// retry_read or retry_read_until around a read, by write_all for a write.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>

namespace maxarea {

// What a call that failed leads to: another try, the failure, or the end of
// the waiting because a stop was set.
enum class Retry : std::uint8_t { again, fail, stopped };

// The waiting between the tries of one call. EAGAIN is waited out with
// poll(2); where poll finds the descriptor ready and the call goes on
// failing with EAGAIN (a regular file opened with O_NONBLOCK on some network
// file systems), with a pause that doubles from 1 ms to 100 ms.
class RetryWait {
 public:
  // What a wait waits for: the descriptor readable, or writable.
  enum class For : std::uint8_t { reading, writing };

  // `stop`, where given, is looked at while waiting: once it is set, the
  // call is not tried again (Retry::stopped).
  explicit RetryWait(int fd, const std::atomic<bool>* stop = nullptr, For what = For::reading)
      : fd_(fd), stop_(stop), what_(what) {}

  // After a call that failed with `error`: waits where it is EAGAIN, then
  // says what follows. With Retry::fail, `error` is the errno to fail with:
  // the call's, or that of a poll(2) that failed other than with EINTR.
  Retry after(int& error);

 private:
  [[nodiscard]] bool stopped() const { return stop_ != nullptr && stop_->load(); }

  int fd_;
  const std::atomic<bool>* stop_;
  For what_;
  int pause_ms_ = 0;  // 0 until poll has once found the descriptor ready
};

// Calls `attempt` (read-shaped: bytes, 0 or -1 with errno) until it gives
// bytes, 0 or an error that is not waited out; -1 with errno then.
template <typename Attempt>
ssize_t retry_read(int fd, Attempt&& attempt) {
  RetryWait wait(fd);
  for (;;) {
    const ssize_t got = attempt();
    if (got >= 0) return got;
    int error = errno;
    if (wait.after(error) != Retry::again) {
      errno = error;
      return -1;
    }
  }
}

// The same for a read that `stop` may end while it waits: nothing once it
// has (the reading was stopped, no error of the input's), else what
// retry_read gives.
template <typename Attempt>
std::optional<ssize_t> retry_read_until(int fd, const std::atomic<bool>& stop, Attempt&& attempt) {
  RetryWait wait(fd, &stop);
  for (;;) {
    const ssize_t got = attempt();
    if (got >= 0) return got;
    int error = errno;
    const Retry next = wait.after(error);
    if (next == Retry::stopped) return std::nullopt;
    if (next == Retry::fail) {
      errno = error;
      return -1;
    }
  }
}

// Writes all of `bytes` to `fd`, going on after short writes and retrying
// as above; false with errno set when the descriptor refuses.
bool write_all(int fd, std::span<const char> bytes);

}  // namespace maxarea
