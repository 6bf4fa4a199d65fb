#include "retry.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace maxarea {
namespace {

// poll(2) waits in steps this long, so that a stop is noticed.
constexpr int kStepMs = 100;
constexpr int kLongestPauseMs = 100;

}  // namespace

Retry RetryWait::after(int& error) {
  if (stopped()) return Retry::stopped;
  if (error == EINTR) return Retry::again;
  if (error != EAGAIN && error != EWOULDBLOCK) return Retry::fail;
  if (pause_ms_ != 0) {
    // The wait before found the descriptor ready, yet the call could not
    // go on: poll alone would not wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms_));
    pause_ms_ = std::min(2 * pause_ms_, kLongestPauseMs);
  }
  if (pause_ms_ == 0) pause_ms_ = 1;
  // poll(2) ignores a negative descriptor and would only time out: the
  // pauses alone wait then.
  if (fd_ < 0) return stopped() ? Retry::stopped : Retry::again;
  pollfd p{fd_, static_cast<short>(what_ == For::writing ? POLLOUT : POLLIN), 0};
  for (;;) {
    const int ready = ::poll(&p, 1, kStepMs);
    if (stopped()) return Retry::stopped;
    if (ready > 0) break;
    if (ready < 0 && errno != EINTR) {
      error = errno;
      return Retry::fail;
    }
  }
  return Retry::again;
}

bool write_all(int fd, std::span<const char> bytes) {
  RetryWait wait(fd, nullptr, RetryWait::For::writing);
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      int error = errno;
      if (wait.after(error) == Retry::again) continue;
      errno = error;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace maxarea
