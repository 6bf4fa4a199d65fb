// A plain buffered scalar reader: read(2) in 1 MiB blocks and a
// digit-by-digit loop over the block. Whitespace, signs and digit runs may
// cross blocks; each loop refills when it reaches the end of the block.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace {

constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

class Reader {
 public:
  // Next 32-bit signed decimal token; false at the end or on anything else.
  bool next(std::int64_t& value) {
    for (;;) {
      while (pos_ != end_ && is_space(*pos_)) ++pos_;
      if (pos_ != end_) break;
      if (!refill()) return false;
    }
    const bool negative = *pos_ == '-';
    if (negative || *pos_ == '+') {
      ++pos_;
      if (pos_ == end_ && !refill()) return false;
    }
    if (!is_digit(*pos_)) return false;
    // Saturates instead of overflowing; such a token is out of range.
    std::int64_t magnitude = 0;
    for (;;) {
      const char* p = pos_;
      const char* const end = end_;
      while (p != end && is_digit(*p)) {
        if (magnitude < 10'000'000'000) magnitude = magnitude * 10 + (*p - '0');
        ++p;
      }
      pos_ = p;
      if (p != end || !refill()) break;
    }
    if (magnitude > (negative ? 2147483648 : 2147483647)) return false;
    value = negative ? -magnitude : magnitude;
    return true;
  }

 private:
  bool refill() {
    for (;;) {
      const ssize_t got = ::read(STDIN_FILENO, block_, sizeof block_);
      if (got > 0) {
        pos_ = block_;
        end_ = block_ + got;
        return true;
      }
      if (got == 0 || errno != EINTR) return false;
    }
  }

  char block_[1 << 20];
  const char* pos_ = block_;
  const char* end_ = block_;
};

Reader in;

}  // namespace

int main() {
  std::int64_t n = 0;
  if (!in.next(n)) return 1;
  std::int64_t smax = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    std::int64_t a = 0;
    std::int64_t b = 0;
    if (!in.next(a) || !in.next(b)) break;
    smax = std::max(smax, a * b);
  }
  std::printf("%lld\n", static_cast<long long>(smax));
  return 0;
}
