// One policy for every read of the input, read(2) or pread(2): a call is
// tried again on EINTR at once, and on EAGAIN once the descriptor is
// readable, so that two reads of the same bytes meet the same errors the same
// way and no loop spins. The program's writes wait out EAGAIN alike, for the
// descriptor to be writable.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace maxarea {

// What to do after a read that failed with `error`: wait where it is
// EAGAIN, then say whether to try again (0) or give up (the errno to fail
// with). EAGAIN is waited out with poll(2); where poll finds the descriptor
// readable and reads go on failing with EAGAIN (a regular file opened with
// O_NONBLOCK on some network file systems), with a pause that doubles from
// 1 ms to 100 ms. A poll failure other than EINTR is the read's error.
class RetryWait {
 public:
  // What a wait waits for: the descriptor readable, or writable.
  enum class For : std::uint8_t { reading, writing };

  // `stop`, where given, is looked at while waiting: once it is set, the
  // read gives up with ECANCELED.
  explicit RetryWait(int fd, const std::atomic<bool>* stop = nullptr, For what = For::reading)
      : fd_(fd), stop_(stop), what_(what) {}

  int after(int error);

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
ssize_t retry_read(int fd, Attempt&& attempt, const std::atomic<bool>* stop = nullptr) {
  RetryWait wait(fd, stop);
  for (;;) {
    const ssize_t got = attempt();
    if (got >= 0) return got;
    const int error = wait.after(errno);
    if (error != 0) {
      errno = error;
      return -1;
    }
  }
}

}  // namespace maxarea
