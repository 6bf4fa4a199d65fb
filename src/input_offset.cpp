#include "input_offset.hpp"

#include <sys/types.h>
#include <unistd.h>

#include <limits>

namespace maxarea {

std::optional<std::uint64_t> input_offset(int fd) {
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return std::nullopt;
  return static_cast<std::uint64_t>(at);
}

// Called only on success, once the answer is known. A failure here (which a
// regular file whose offset was just read does not give) is ignored: the
// answer is still right, and turning it into an error would lose it for an
// offset that only a later reader of the descriptor would see.
void leave_offset(int fd, std::uint64_t start, std::uint64_t consumed) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  if (start > kMax || consumed > kMax - start) return;
  static_cast<void>(::lseek(fd, static_cast<off_t>(start + consumed), SEEK_SET));
}

}  // namespace maxarea
