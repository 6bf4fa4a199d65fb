#include "read_retry.hpp"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace maxarea {
namespace {

// poll(2) waits in steps this long, so that a stop is noticed.
constexpr int kStepMs = 100;
constexpr int kLongestPauseMs = 100;

}  // namespace

int RetryWait::after(int error) {
  if (stopped()) return ECANCELED;
  if (error == EINTR) return 0;
  if (error != EAGAIN && error != EWOULDBLOCK) return error;
  if (pause_ms_ != 0) {
    // The wait before found the descriptor ready, yet the call could not
    // go on: poll alone would not wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms_));
    pause_ms_ = std::min(2 * pause_ms_, kLongestPauseMs);
  }
  if (pause_ms_ == 0) pause_ms_ = 1;
  // poll(2) ignores a negative descriptor and would only time out: the
  // pauses alone wait then.
  if (fd_ < 0) return stopped() ? ECANCELED : 0;
  pollfd p{fd_, static_cast<short>(what_ == For::writing ? POLLOUT : POLLIN), 0};
  for (;;) {
    const int ready = ::poll(&p, 1, kStepMs);
    if (stopped()) return ECANCELED;
    if (ready > 0) break;
    if (ready < 0 && errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace maxarea
