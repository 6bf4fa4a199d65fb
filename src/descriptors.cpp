#include "descriptors.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace maxarea
