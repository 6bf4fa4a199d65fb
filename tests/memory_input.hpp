// Bytes in memory served as read(2) and pread(2) serve a file: as many as
// asked for and left, 0 at the end, nothing else. No test framework and no
// bookkeeping, so that the fuzz target and the reader benchmark use it too;
// FakeInput (fake_input.hpp) adds faults, seams and counts for the tests.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace maxarea::fixtures {

// pread(2) on `bytes`: copies what a read of `size` bytes at `at` gets.
inline ssize_t read_at(std::string_view bytes, std::size_t at, void* buffer, std::size_t size) {
  const std::size_t n = at < bytes.size() ? std::min(size, bytes.size() - at) : 0;
  std::memcpy(buffer, bytes.data() + std::min(at, bytes.size()), n);
  return static_cast<ssize_t>(n);
}

// read(2) on `bytes`, each call from where the last one stopped; a
// ReadFunction (the descriptor is ignored). Two pointers, so that a
// std::function holds it without allocating.
class MemoryInput {
 public:
  explicit MemoryInput(std::string_view bytes)
      : next_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  ssize_t operator()(int, void* buffer, std::size_t size) {
    const std::size_t n = std::min(size, left());
    std::memcpy(buffer, next_, n);
    next_ += n;
    return static_cast<ssize_t>(n);
  }

  [[nodiscard]] std::size_t left() const { return static_cast<std::size_t>(end_ - next_); }

 private:
  const char* next_;
  const char* end_;
};

}  // namespace maxarea::fixtures
