// maxarea: reads a count and that many pairs of rectangle sides from standard
// input and prints the largest area, never below 0.
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <span>
#include <utility>

#include "command_line.hpp"
#include "descriptors.hpp"
#include "diagnostics.hpp"
#include "file_pass.hpp"
#include "input_offset.hpp"
#include "kernels/kernels.hpp"
#include "max_area.hpp"
#include "retry.hpp"
#include "token_reader.hpp"
#include "usable_cpus.hpp"

namespace {

using namespace maxarea;

PassResult streaming_pass(const Kernels& kernels, std::optional<std::uint64_t> start,
                          CpuCount& cpus) {
  ReaderOptions options;
  options.decoder = kernels.decode;
  options.another_cpu = [&cpus] { return cpus.get() > 1; };
  TokenReader in(STDIN_FILENO, std::move(options));
  const PassResult result = max_area(in, kernels.largest_area);
  // A seekable input is left just past the last token used, for whatever
  // reads it next; the blocks read beyond it are given back.
  if (!result.failure && start && in.stop_reading()) {
    leave_offset(STDIN_FILENO, *start, in.consumed());
  }
  return result;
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
  CpuCount cpus;
  std::optional<PassResult> result;
  if (start) result = file_pass(STDIN_FILENO, *start, kernels, cpus);
  if (!result) result = streaming_pass(kernels, start, cpus);
  if (result->failure) {
    report(describe(*result->failure));
    return EXIT_FAILURE;
  }

  std::array<char, 24> answer{};
  char* last = std::to_chars(answer.data(), answer.data() + answer.size() - 1, result->smax).ptr;
  *last++ = '\n';
  if (!write_all(STDOUT_FILENO, std::span<const char>(answer.data(), last))) {
    report(describe_output_error(errno));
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
    // Where even the streaming pass cannot have its buffers, or a message
    // its string.
    report_out_of_memory();
    return EXIT_FAILURE;
  }
}
