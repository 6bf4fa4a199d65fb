#include "descriptors.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <string_view>

namespace maxarea {

int open_own(const char* path, int flags) {
  const int fd = ::open(path, flags | O_CLOEXEC);
  if (fd < 0 || fd >= kFirstOwnDescriptor) return fd;
  // A standard descriptor was closed; the number goes back to being free.
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, kFirstOwnDescriptor);
  const int error = errno;
  ::close(fd);
  errno = error;
  return own;
}

int duplicate_own(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, kFirstOwnDescriptor); }

bool hold_closed_standard_descriptors() {
  for (int fd = 0; fd < kFirstOwnDescriptor; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open(2) takes the lowest free number, and every one below fd is open.
    const int held = ::open("/", O_PATH | O_CLOEXEC);
    if (held != fd) {
      if (held >= 0) ::close(held);
      return false;
    }
  }
  return true;
}

int open_without_direct(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  struct stat status {};
  if (flags == -1 || (flags & O_DIRECT) == 0 || ::fstat(fd, &status) != 0 ||
      !(S_ISREG(status.st_mode) || S_ISBLK(status.st_mode))) {
    return -1;
  }
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return -1;
  constexpr std::string_view kDirectory = "/proc/self/fd/";
  std::array<char, kDirectory.size() + 12> path{};
  const auto end = kDirectory.copy(path.data(), kDirectory.size());
  *std::to_chars(path.data() + end, path.data() + path.size() - 1, fd).ptr = '\0';
  const int again = open_own(path.data(), O_RDONLY);
  if (again < 0) return -1;
  // The same file, even where /proc is not the kernel's.
  struct stat opened {};
  if (::fstat(again, &opened) != 0 || opened.st_dev != status.st_dev ||
      opened.st_ino != status.st_ino || ::lseek(again, at, SEEK_SET) != at) {
    ::close(again);
    return -1;
  }
  return again;
}

}  // namespace maxarea
