// The parallel floor: standard input must be a regular file. One thread per
// usable CPU (sched_getaffinity) takes an equal, contiguous share of it and
// pread(2)s the share in 128 KiB pieces into its own buffer, loading one byte
// of every 64-byte cache line. Prints the byte count, as peer_bare_read does.
//
// It is the fastest this machine reads a cached file with every CPU, and
// touches each line of it once: what a parser that splits the file among
// threads cannot beat.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace {

constexpr std::size_t kPiece = 128U << 10;
constexpr std::size_t kLine = 64;

// The sum of the loaded bytes goes here, so the loads cannot be left out.
std::atomic<std::uint64_t> loaded_sum{0};
std::atomic<bool> failed{false};
// Threads done with their share. The program waits for this count rather
// than joining them: a thread's own end (the C library giving its stack
// back) is no part of reading the file.
std::atomic<unsigned> finished{0};

void read_share(off_t begin, off_t end) {
  const auto buffer = std::make_unique<unsigned char[]>(kPiece);
  std::uint64_t sum = 0;
  off_t offset = begin;
  while (offset < end) {
    const auto want = static_cast<std::size_t>(std::min<off_t>(end - offset, kPiece));
    const ssize_t got = ::pread(STDIN_FILENO, buffer.get(), want, offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::perror("peer_parallel_floor: pread");
      failed = true;
      return;
    }
    if (got == 0) break;  // the file shrank
    const auto n = static_cast<std::size_t>(got);
    for (std::size_t i = 0; i < n; i += kLine) sum += buffer[i];
    offset += got;
  }
  loaded_sum += sum;
  finished.fetch_add(1);
  finished.notify_one();
}

}  // namespace

int main() {
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fputs("peer_parallel_floor: standard input must be a regular file\n", stderr);
    return 1;
  }
  // Start where the descriptor stands, as read(2) would.
  const off_t start = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
  if (start < 0) {
    std::perror("peer_parallel_floor: lseek");
    return 1;
  }
  const off_t size = std::max<off_t>(st.st_size - start, 0);

  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int usable = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  const auto threads = static_cast<off_t>(std::max(usable, 1));

  // Shares are whole pieces, so every pread but the last of each is full.
  const off_t pieces = (size + static_cast<off_t>(kPiece) - 1) / static_cast<off_t>(kPiece);
  const off_t share = (pieces + threads - 1) / threads * static_cast<off_t>(kPiece);
  unsigned started = 0;
  for (off_t begin = start; begin < start + size; begin += share) {
    std::thread(read_share, begin, std::min(begin + share, start + size)).detach();
    ++started;
  }
  for (unsigned now = finished.load(); now < started; now = finished.load()) finished.wait(now);
  if (failed) return 1;

  std::printf("%lld\n", static_cast<long long>(size));
  return 0;
}
