// The file pass's policy: whether it runs, on how many workers, in chunks of
// what size, and what becomes of the offset.
#include "file_pass.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <exception>

#include "descriptors.hpp"
#include "file_pass/parallel_pass.hpp"
#include "input_offset.hpp"

namespace maxarea {
namespace {

// A regular file with at least this much left to read is read by a worker
// per usable CPU; below it, starting the threads costs about what they save.
constexpr std::uint64_t kParallelFrom = std::uint64_t{8} << 20;

}  // namespace

std::optional<PassResult> file_pass(int fd, std::uint64_t start, const Kernels& kernels,
                                    CpuCount& cpus) {
  try {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (size < start || size - start < kParallelFrom) return std::nullopt;
    const unsigned usable = cpus.get();
    if (usable < 2) return std::nullopt;
    FilePassOptions options;
    // Bounded, so that the workers' memory is, whatever the number of CPUs.
    options.workers = workers_for(usable);
    options.chunk_size = chunk_size_for(size - start, options.workers);
    options.decoder = kernels.decode;
    options.largest_area = kernels.largest_area;
    // pread(2) with O_DIRECT wants buffers, sizes and offsets aligned to the
    // device's blocks: the workers then read a second open of the same file.
    // Where that cannot be had, the streaming pass reads it as O_DIRECT wants.
    const OwnDescriptor plain(open_without_direct(fd));
    if (plain.get() < 0 && (::fcntl(fd, F_GETFL) & O_DIRECT) != 0) return std::nullopt;
    const FilePassResult got =
        parallel_pass(plain.get() >= 0 ? plain.get() : fd, start, size - start, options);
    // The file changed under the pass: the streaming pass reads it again
    // from `start`, and its one read decides the answer and the offset.
    if (got.changed) return std::nullopt;
    // pread(2) leaves the offset alone: it is moved once, on success.
    if (!got.pass.failure) leave_offset(fd, start, got.consumed);
    return got.pass;
  } catch (const std::exception&) {
    // No memory for the workers, or a thread that failed, all of them
    // joined: nothing was consumed (pread(2) leaves the offset), so the
    // streaming pass, which needs one reader's memory, reads the file.
    return std::nullopt;
  }
}

}  // namespace maxarea
