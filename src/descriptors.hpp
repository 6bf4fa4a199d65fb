// The descriptors the program makes for itself never take 0, 1 or 2. Where
// a standard descriptor is closed, the lowest free number is one of them,
// and a file of ours there would receive the answer or the message (or be
// read as the input): so every descriptor of ours is numbered from 3 up.
#pragma once

#include <unistd.h>

namespace maxarea {

inline constexpr int kFirstOwnDescriptor = 3;

// A descriptor closed when it goes out of scope; -1 holds none.
class OwnDescriptor {
 public:
  explicit OwnDescriptor(int fd) : fd_(fd) {}
  OwnDescriptor(const OwnDescriptor&) = delete;
  OwnDescriptor& operator=(const OwnDescriptor&) = delete;
  OwnDescriptor(OwnDescriptor&&) = delete;
  OwnDescriptor& operator=(OwnDescriptor&&) = delete;
  ~OwnDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

// open(2) with O_CLOEXEC, numbered from kFirstOwnDescriptor; -1 and errno
// on failure. No mode is passed: not for O_CREAT.
int open_own(const char* path, int flags);

// A duplicate of `fd` with FD_CLOEXEC, numbered from kFirstOwnDescriptor.
int duplicate_own(int fd);

// Fills each closed standard descriptor with a handle that reads and
// writes nothing (O_PATH: read(2) and write(2) fail with EBADF, as on a
// closed descriptor, and lseek(2) too), so that nothing the process opens,
// here or in a library, can take its number. The handles close on exec, so
// that a program started from here finds the descriptor closed, as it was.
// False where one could not be filled (no descriptor to be had).
bool hold_closed_standard_descriptors();

// A descriptor of our own for the file behind `fd`, opened again read-only
// without O_DIRECT (through /proc/self/fd) and at `fd`'s offset: where `fd`
// has O_DIRECT, whose reads must be aligned to the device's blocks in memory,
// offset and size. -1 where `fd` has no O_DIRECT, is neither a regular file
// nor a block device, or cannot be opened again.
int open_without_direct(int fd);

}  // namespace maxarea
