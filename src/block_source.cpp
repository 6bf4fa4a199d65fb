#include "block_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

#include "descriptors.hpp"
#include "kernels/bulk_decode.hpp"
#include "retry.hpp"

namespace maxarea {
namespace {

constexpr std::size_t kBlockAlignment = 64;

// The caller's block, and three for the thread to read into. Waking the
// thread costs the caller a system call, so it is woken only once two slots
// are free, to read two blocks in a row; by then the caller still has one
// block that is read, besides its own.
constexpr std::size_t kSlots = 4;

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

// The alignment that O_DIRECT wants of the reads of `fd`, in memory and in
// the file (offsets and sizes), as statx(2) reports it; 4096 for both where
// it reports none, which meets every device's.
struct DirectAlignment {
  std::size_t memory;
  std::size_t offset;
};

DirectAlignment direct_alignment(int fd) {
  constexpr std::size_t kUnreported = 4096;
  struct statx status {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &status) == 0 &&
      (status.stx_mask & STATX_DIOALIGN) != 0 && status.stx_dio_mem_align != 0 &&
      status.stx_dio_offset_align != 0) {
    return {std::max<std::size_t>(status.stx_dio_mem_align, kBlockAlignment),
            status.stx_dio_offset_align};
  }
  return {kUnreported, kUnreported};
}

// Who holds a slot's buffer: nobody (the thread may read into it), the
// thread's finished read (waiting for the caller), or the caller.
enum class Slot : std::uint8_t { free, ready, held };

}  // namespace

// What the caller and the read-ahead thread share. The thread owns a share,
// so that it can be left blocked in read(2) when the caller is done.
struct BlockSource::Shared {
  Shared(int fd_in, SourceOptions& options)
      : fd(fd_in),
        read(std::move(options.read)),
        pread(std::move(options.pread)),
        input(std::move(options.input)),
        block_size(options.block_size) {
    allocate(0);
  }
  ~Shared() {
    if (owns_fd) ::close(fd);
  }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  Shared(Shared&&) = delete;
  Shared& operator=(Shared&&) = delete;

  // A block with zeroed padding before it (no digits there) and after it.
  // The block itself is left as it comes, so that no page of it is touched
  // before the first read fills it.
  void allocate(std::size_t slot, std::size_t capacity_in = 0) {
    if (storage[slot]) return;
    const std::size_t bytes = std::max(block_size, capacity_in);
    const std::size_t size = kBulkPaddingBefore + kBlockAlignment + bytes + kBulkPaddingAfter;
    storage[slot] = std::make_unique_for_overwrite<char[]>(size);
    capacity[slot] = bytes;
    char* whole = storage[slot].get();
    char* first = whole + kBulkPaddingBefore;
    const auto misalignment = reinterpret_cast<std::uintptr_t>(first) % kBlockAlignment;
    blocks[slot] = first + (misalignment == 0 ? 0 : kBlockAlignment - misalignment);
    std::fill(whole, blocks[slot], '\0');
    std::fill(blocks[slot] + capacity[slot], whole + size, '\0');
  }

  // One read into `slot`: from the caller's own input as it is, or from the
  // descriptor as retry_read_until tries it; a read ahead that is no longer
  // wanted stops.
  Block read_into(std::size_t slot) {
    char* data = blocks[slot];
    if (input) {
      const ssize_t got = input(data, block_size);
      return got >= 0 ? Block{data, got, 0} : Block{data, -1, errno};
    }
    if (direct) return read_direct(slot);
    for (;;) {
      const std::optional<ssize_t> got = retry_read_until(fd, stop, [&] {
        return read ? read(fd, data, block_size) : ::read(fd, data, block_size);
      });
      if (!got) return Block::stopped_at(data);
      if (*got >= 0) return {data, *got, 0};
      const int error = errno;
      if (error != EINVAL || tried_without_direct) return {data, -1, error};
      tried_without_direct = true;
      if (read_without_direct()) continue;
      // An injected read stands for the kernel's only with a pread beside it.
      if ((read && !pread) || !start_direct()) return {data, -1, error};
      return read_direct(slot);
    }
  }

  // O_DIRECT takes only reads aligned to the device's blocks, in memory,
  // offset and size, which the blocks here are not: after its EINVAL (a
  // failed read moves nothing), the file is read through a descriptor of its
  // own without it, from where the read stood. Once: where that cannot be
  // had, the reads are aligned instead. On the reading thread; fd is
  // written under the mutex, as stop_reading() reads it there.
  bool read_without_direct() {
    const int again = open_without_direct(fd);
    if (again < 0) return false;
    const std::lock_guard lock(mutex);
    if (owns_fd) ::close(fd);
    fd = again;
    owns_fd = true;
    return true;
  }

  // Reads as O_DIRECT wants them from here on, with pread(2) from the
  // offset where the reads stand; false where it has none.
  bool start_direct() {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0) return false;
    const DirectAlignment alignment = direct_alignment(fd);
    direct = Direct{static_cast<std::uint64_t>(at), alignment};
    return true;
  }

  // One aligned read into `slot`: from the aligned offset at or below the
  // next byte, the bytes before that byte skipped, so that the block starts
  // there. A read that ends at or before it is the end of input.
  Block read_direct(std::size_t slot) {
    Direct& d = *direct;
    const std::span<char> buffer = direct_buffer(slot);
    if (buffer.empty()) return {nullptr, -1, ENOMEM};
    const std::uint64_t skip = d.at % d.alignment.offset;
    const auto from = static_cast<off_t>(d.at - skip);
    const std::optional<ssize_t> read_got = retry_read_until(fd, stop, [&] {
      return pread ? pread(fd, buffer.data(), buffer.size(), from)
                   : ::pread(fd, buffer.data(), buffer.size(), from);
    });
    if (!read_got) return Block::stopped_at(buffer.data());
    const ssize_t got = *read_got;
    if (got < 0) return {buffer.data(), -1, errno};
    if (static_cast<std::uint64_t>(got) <= skip) return {buffer.data(), 0, 0};
    const auto size = static_cast<ssize_t>(static_cast<std::uint64_t>(got) - skip);
    d.at += static_cast<std::uint64_t>(size);
    return {buffer.data() + skip, size, 0};
  }

  // The part of the slot's buffer that aligned reads fill: aligned in memory
  // and a whole number of the file's alignment, more than a block after the
  // bytes skipped, so that a full read gives a full block. The slot's block
  // is made anew for it the first time (the caller holds none of its bytes
  // while the slot is read into); empty where that fails.
  std::span<char> direct_buffer(std::size_t slot) {
    const DirectAlignment& a = direct->alignment;
    const std::size_t wanted = block_size + a.memory + 2 * a.offset;
    if (capacity[slot] < wanted) {
      storage[slot].reset();
      try {
        allocate(slot, wanted);
      } catch (const std::bad_alloc&) {
        return {};
      }
    }
    const auto at = reinterpret_cast<std::uintptr_t>(blocks[slot]);
    const std::size_t lead = (a.memory - at % a.memory) % a.memory;
    const std::size_t room = capacity[slot] - lead;
    return {blocks[slot] + lead, room - room % a.offset};
  }

  // The read-ahead thread: fills the slots in turn, each as soon as the
  // caller has given it up, and ends after the end of input or an error,
  // or when the caller is gone.
  static void read_ahead(const std::shared_ptr<Shared>& shared) {
    Shared& s = *shared;
    for (std::size_t slot = 1;; slot = (slot + 1) % kSlots) {
      {
        std::unique_lock lock(s.mutex);
        if (!s.stop && s.state[slot] != Slot::free) {
          s.thread_waits_for = slot;
          s.changed.wait(lock, [&] { return s.stop || s.two_free(slot); });
          s.thread_waits_for = kSlots;
        }
        if (s.stop) break;
      }
      const Block got = s.read_into(slot);
      {
        const std::lock_guard lock(s.mutex);
        s.result[slot] = got;
        s.state[slot] = Slot::ready;
      }
      s.changed.notify_all();
      if (got.size <= 0) break;
    }
    {
      const std::lock_guard lock(s.mutex);
      s.exited = true;
    }
    s.changed.notify_all();
  }

  // `slot` and the one after it.
  [[nodiscard]] bool two_free(std::size_t slot) const {
    return state[slot] == Slot::free && state[(slot + 1) % kSlots] == Slot::free;
  }

  // Where the aligned reads stand: the next byte to read.
  struct Direct {
    std::uint64_t at;
    DirectAlignment alignment;
  };

  int fd;
  bool owns_fd = false;
  bool tried_without_direct = false;
  std::optional<Direct> direct;  // set once the reads are aligned
  ReadFunction read;
  PreadFunction pread;
  InputFunction input;
  std::size_t block_size;
  std::array<std::unique_ptr<char[]>, kSlots> storage;
  std::array<char*, kSlots> blocks{};
  std::array<std::size_t, kSlots> capacity{};  // each block's bytes

  std::mutex mutex;
  std::condition_variable changed;
  std::array<Slot, kSlots> state{Slot::held};  // the others Slot::free
  std::size_t thread_waits_for = kSlots;       // the slot, while it sleeps
  std::array<Block, kSlots> result{};
  std::atomic<bool> stop = false;  // written under the mutex
  bool exited = false;
};

// By value: the functions are moved out of it.
// cppcheck-suppress passedByValue
BlockSource::BlockSource(int fd, SourceOptions options)
    : shared_(std::make_shared<Shared>(fd, options)),
      may_read_ahead_(options.read_ahead && !shared_->input),
      another_cpu_(std::move(options.another_cpu)) {
  if (!shared_->read && !shared_->input) enlarge_pipe(fd);
}

BlockSource::~BlockSource() {
  if (!reading_ahead_) return;
  Shared& s = *shared_;
  std::unique_lock lock(s.mutex);
  s.stop = true;
  s.changed.notify_all();
  // An injected function may refer to its caller's state, so a call in
  // progress is waited for. read(2) may block for ever on a pipe or a
  // terminal that never ends; the thread is left to it, with its share.
  if (s.read) s.changed.wait(lock, [&] { return s.exited; });
}

Block BlockSource::next() {
  if (finished_) return last_;
  if (!reading_ahead_ && last_full_ && may_read_ahead_) {
    reading_ahead_ = (!another_cpu_ || another_cpu_()) && start_read_ahead();
    may_read_ahead_ = reading_ahead_;
  }
  const Block got = reading_ahead_ ? take_read_ahead() : shared_->read_into(0);
  last_full_ = got.size >= static_cast<ssize_t>(shared_->block_size);
  if (got.size <= 0) {
    finished_ = true;
    last_ = got;
  }
  return got;
}

bool BlockSource::stop_reading() {
  if (!finished_) {
    finished_ = true;
    last_ = Block::stopped_at(nullptr);
  }
  if (!reading_ahead_) return true;
  Shared& s = *shared_;
  std::unique_lock lock(s.mutex);
  s.stop = true;
  s.changed.notify_all();
  // Asleep for a free slot, the thread wakes to the stop and reads no more.
  if (s.exited || s.thread_waits_for != kSlots) return true;
  struct stat status {};
  const bool reads_return = s.read || (::fstat(s.fd, &status) == 0 &&
                                       (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)));
  if (!reads_return) return false;
  s.changed.wait(lock, [&] { return s.exited; });
  return true;
}

void BlockSource::restart() {
  finished_ = false;
  last_full_ = false;
  last_ = Block{};
}

// Where the thread or its buffer cannot be had, reading stays on this thread.
bool BlockSource::start_read_ahead() {
  Shared& s = *shared_;
  try {
    for (std::size_t slot = 1; slot < kSlots; ++slot) s.allocate(slot);
    if (!s.read && !s.owns_fd) {
      // The thread reads its own descriptor: one the caller closes later
      // cannot then be taken for whatever file gets its number.
      const int own = duplicate_own(s.fd);
      if (own < 0) return false;
      s.fd = own;
      s.owns_fd = true;
    }
    std::thread(Shared::read_ahead, shared_).detach();
    return true;
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  return false;
}

// Gives the current slot back to the thread and waits for the next one.
Block BlockSource::take_read_ahead() {
  Shared& s = *shared_;
  const std::size_t next = (current_ + 1) % kSlots;
  bool wake = false;
  {
    const std::lock_guard lock(s.mutex);
    s.state[current_] = Slot::free;
    wake = s.thread_waits_for != kSlots && s.two_free(s.thread_waits_for);
  }
  if (wake) s.changed.notify_all();
  std::unique_lock lock(s.mutex);
  s.changed.wait(lock, [&] { return s.state[next] == Slot::ready; });
  s.state[next] = Slot::held;
  current_ = next;
  return s.result[next];
}

}  // namespace maxarea
