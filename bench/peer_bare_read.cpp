// The floor: read(2) in 1 MiB blocks, touching nothing; prints the byte count.
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {
char block[1 << 20];
}

int main() {
  unsigned long long total = 0;
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, block, sizeof block);
    if (got > 0) {
      total += static_cast<unsigned long long>(got);
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      std::perror("peer_bare_read");
      return 1;
    }
  }
  std::printf("%llu\n", total);
  return 0;
}
