#include "token_reader.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace maxarea {
namespace {

constexpr std::size_t kBlockAlignment = 64;
constexpr std::size_t kDecodedCapacity = 4096;

constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Waits until `fd` is readable; used when a non-blocking descriptor has
// nothing yet, so that the reader neither spins nor fails.
void wait_readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

// A pipe holds 64 KiB by default, so the writer and the reader take turns
// in small steps; a larger pipe lets each side run longer on its own core.
// Best effort: the size stays as it was where the system refuses.
void enlarge_pipe(int fd) {
#ifdef F_SETPIPE_SZ
  constexpr int kPipeSize = 1 << 20;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode)) {
    static_cast<void>(::fcntl(fd, F_SETPIPE_SZ, kPipeSize));
  }
#else
  static_cast<void>(fd);
#endif
}

}  // namespace

TokenReader::TokenReader(int fd, ReaderOptions options)
    : fd_(fd),
      read_(std::move(options.read)),
      decoder_(options.decoder),
      block_size_(std::max<std::size_t>(options.block_size, 1)),
      storage_(std::make_unique<char[]>(kBulkPaddingBefore + kBlockAlignment + block_size_ +
                                        kBulkPaddingAfter)) {
  auto* first = storage_.get() + kBulkPaddingBefore;
  const auto misalignment = reinterpret_cast<std::uintptr_t>(first) % kBlockAlignment;
  block_ = first + (misalignment == 0 ? 0 : kBlockAlignment - misalignment);
  pos_ = end_ = block_;
  if (!read_) enlarge_pipe(fd_);
  if (decoder_ != nullptr) {
    decoded_capacity_ = kDecodedCapacity;
    decoded_ = std::make_unique<std::int32_t[]>(decoded_capacity_);
  }
}

bool TokenReader::fill() {
  if (pos_ != end_) return true;
  if (at_end_ || failure_.status != ReadStatus::ok) return false;
  for (;;) {
    const ssize_t got = read_ ? read_(fd_, block_, block_size_) : ::read(fd_, block_, block_size_);
    if (got > 0) {
      pos_ = block_;
      end_ = block_ + got;
      return true;
    }
    if (got == 0) {
      at_end_ = true;
      return false;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      wait_readable(fd_);
      continue;
    }
    failure_.error_number = errno;
    fail(ReadStatus::io_error);
    return false;
  }
}

ReadStatus TokenReader::fail(ReadStatus status) {
  failure_.status = status;
  failure_.line = line_;
  failure_.token = std::string_view(shown_.data(), shown_size_);
  failure_.token_cut = shown_cut_;
  return status;
}

void TokenReader::keep(const char* first, const char* last) {
  auto size = static_cast<std::size_t>(last - first);
  const std::size_t room = shown_.size() - shown_size_;
  if (size > room) {
    shown_cut_ = true;
    size = room;
  }
  std::memcpy(shown_.data() + shown_size_, first, size);
  shown_size_ += size;
}

// Keeps the rest of a malformed token, as far as the next whitespace and no
// further than the message can show.
ReadStatus TokenReader::not_an_integer() {
  while (!shown_cut_ && fill() && !is_space(*pos_)) {
    const char* run = pos_;
    const auto room = shown_.size() - shown_size_ + 1;
    const char* last = pos_ + std::min(static_cast<std::size_t>(end_ - pos_), room);
    while (pos_ != last && !is_space(*pos_)) ++pos_;
    keep(run, pos_);
  }
  if (failure_.status == ReadStatus::io_error) return failure_.status;
  return fail(ReadStatus::not_an_integer);
}

TokenReader::Slow TokenReader::next_slow() {
  if (failure_.status != ReadStatus::ok) return {0, failure_.status};
  if (decoder_ != nullptr && pos_ != end_) {
    const BulkDecodeResult got = decoder_(pos_, end_, decoded_.get(), decoded_capacity_);
    pos_ = got.stop;
    line_ += got.newlines;
    if (got.count != 0) {
      decoded_next_ = decoded_.get() + 1;
      decoded_end_ = decoded_.get() + got.count;
      return {decoded_[0], ReadStatus::ok};
    }
  }
  Slow slow{0, ReadStatus::ok};
  slow.status = read_exact(slow.value);
  return slow;
}

ReadStatus TokenReader::read_exact(std::int32_t& value) {
  shown_size_ = 0;
  shown_cut_ = false;
  for (;;) {
    while (pos_ != end_ && is_space(*pos_)) {
      line_ += static_cast<std::uint64_t>(*pos_ == '\n');
      ++pos_;
    }
    if (pos_ != end_) break;
    if (!fill()) {
      return at_end_ ? fail(ReadStatus::end_of_input) : failure_.status;
    }
  }

  const bool negative = *pos_ == '-';
  if (negative || *pos_ == '+') {
    keep(pos_, pos_ + 1);
    ++pos_;
  }
  if (!fill() || !is_digit(*pos_)) return not_an_integer();

  // Past ten significant digits the value is out of range whatever follows,
  // so the magnitude stops growing there and cannot overflow.
  constexpr std::uint64_t kSaturated = 10'000'000'000;
  std::uint64_t magnitude = 0;
  for (;;) {
    const char* run = pos_;
    while (pos_ != end_ && is_digit(*pos_)) {
      if (magnitude < kSaturated) {
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(*pos_ - '0');
      }
      ++pos_;
    }
    keep(run, pos_);
    if (pos_ != end_) break;
    if (!fill()) {
      if (!at_end_) return failure_.status;
      break;
    }
  }

  const std::uint64_t limit = negative ? 2147483648U : 2147483647U;
  if (magnitude > limit) return fail(ReadStatus::out_of_range);
  value = static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                             : static_cast<std::int64_t>(magnitude));
  return ReadStatus::ok;
}

}  // namespace maxarea
