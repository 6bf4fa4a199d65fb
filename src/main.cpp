// maxarea: reads a count and that many pairs of rectangle sides from standard
// input and prints the largest area, never below 0.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "command_line.hpp"
#include "descriptors.hpp"
#include "diagnostics.hpp"
#include "file_pass.hpp"
#include "input_offset.hpp"
#include "kernels/kernels.hpp"
#include "max_area.hpp"
#include "token_reader.hpp"
#include "usable_cpus.hpp"

namespace {

using namespace maxarea;

// A regular file with at least this much left to read is read by a worker
// per usable CPU; below it, starting the threads costs about what they save.
constexpr std::uint64_t kParallelFrom = std::uint64_t{8} << 20;

// What a pass gives main: the answer, or the message for its failure.
struct Outcome {
  std::int64_t smax = 0;
  std::optional<std::string> message;
};

Outcome outcome_of(const PassResult& result) {
  if (result.failure) return {0, describe(*result.failure)};
  return {result.smax, std::nullopt};
}

// How many CPUs the process may use, found once: both passes may ask, and
// the answer reads several files of the kernel's.
class CpuCount {
 public:
  unsigned get() {
    if (!cpus_) cpus_ = usable_cpus();
    return *cpus_;
  }

 private:
  std::optional<unsigned> cpus_;
};

// The pass over a regular file on several threads, when standard input is
// one with enough left to read from `start` and more than one CPU may run it.
std::optional<Outcome> parallel_pass(const Kernels& kernels, std::uint64_t start,
                                     CpuCount& cpu_count) {
  struct stat status {};
  if (::fstat(STDIN_FILENO, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size < start || size - start < kParallelFrom) return std::nullopt;
  const unsigned cpus = cpu_count.get();
  if (cpus < 2) return std::nullopt;
  FilePassOptions options;
  // Bounded, so that the workers' memory is, whatever the number of CPUs.
  options.workers = std::min(cpus, kMostWorkers);
  options.chunk_size = chunk_size_for(size - start, options.workers);
  options.decoder = kernels.decode;
  options.largest_area = kernels.largest_area;
  // pread(2) with O_DIRECT wants buffers, sizes and offsets aligned to the
  // device's blocks: the workers then read a second open of the same file.
  // Where that cannot be had, the streaming pass reads it as O_DIRECT wants.
  const OwnDescriptor plain(open_without_direct(STDIN_FILENO));
  if (plain.get() < 0 && (::fcntl(STDIN_FILENO, F_GETFL) & O_DIRECT) != 0) return std::nullopt;
  const int fd = plain.get() >= 0 ? plain.get() : STDIN_FILENO;
  const FilePassResult got = file_pass(fd, start, size - start, options);
  // The file changed under the pass: the streaming pass reads it again from
  // `start`, and its one read decides the answer and the offset.
  if (got.unsettled) return std::nullopt;
  // pread(2) leaves the offset alone: it is moved once, on success.
  if (!got.failure) leave_offset(STDIN_FILENO, start, got.consumed);
  return outcome_of(PassResult{got.smax, got.failure});
}

Outcome streaming_pass(const Kernels& kernels, std::optional<std::uint64_t> start,
                       CpuCount& cpu_count) {
  ReaderOptions options;
  options.decoder = kernels.decode;
  options.another_cpu = [&cpu_count] { return cpu_count.get() > 1; };
  TokenReader in(STDIN_FILENO, std::move(options));
  const PassResult result = max_area(in, kernels.largest_area);
  // A seekable input is left just past the last token used, for whatever
  // reads it next; the blocks read beyond it are given back.
  if (!result.failure && start && in.stop_reading()) {
    leave_offset(STDIN_FILENO, *start, in.consumed());
  }
  return outcome_of(result);
}

// Where even the streaming pass cannot have its buffers, or the message
// its string: a line of its own, written without allocating.
void report_out_of_memory() {
  constexpr std::string_view kLine = "maxarea: memory exhausted\n";
  static_cast<void>(write_all(STDERR_FILENO, kLine));
}

int run() {
  // First of all, so that nothing opened later, by us or by the C library,
  // takes the number of a closed standard descriptor and receives the
  // answer or the message. Where one cannot be held (no descriptor to be
  // had), the program goes on as it would: the descriptors it keeps are
  // numbered from 3 all the same, and the C library closes its own before it
  // returns, with nothing written in between.
  static_cast<void>(hold_closed_standard_descriptors());
  const Kernels& kernels = select_kernels();
  const std::optional<std::uint64_t> start = input_offset(STDIN_FILENO);
  CpuCount cpu_count;
  std::optional<Outcome> parallel;
  try {
    if (start) parallel = parallel_pass(kernels, *start, cpu_count);
  } catch (const std::exception&) {
    // No memory for the workers, or a thread that failed, all of them
    // joined: nothing was consumed (pread(2) leaves the offset), so the
    // streaming pass, which needs one reader's memory, reads the file.
  }
  const Outcome outcome = parallel ? *parallel : streaming_pass(kernels, start, cpu_count);
  if (outcome.message) {
    report(*outcome.message);
    return EXIT_FAILURE;
  }

  std::array<char, 24> answer{};
  char* last = std::to_chars(answer.data(), answer.data() + answer.size() - 1, outcome.smax).ptr;
  *last++ = '\n';
  if (!write_all(STDOUT_FILENO, std::span<const char>(answer.data(), last))) {
    report(std::string("error writing standard output: ") + std::strerror(errno));
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (const std::optional<int> status = answer_command_line(argc, argv)) return *status;
    return run();
  } catch (const std::bad_alloc&) {
    report_out_of_memory();
    return EXIT_FAILURE;
  }
}
