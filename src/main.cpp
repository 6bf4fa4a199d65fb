// maxarea: reads a count and that many pairs of rectangle sides from standard
// input and prints the largest area, never below 0.
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "diagnostics.hpp"
#include "input_offset.hpp"
#include "kernels/kernels.hpp"
#include "max_area.hpp"
#include "token_reader.hpp"

int main() {
  using namespace maxarea;

  const Kernels& kernels = select_kernels();
  const std::optional<std::uint64_t> start = input_offset(STDIN_FILENO);
  ReaderOptions options;
  options.decoder = kernels.decode;
  TokenReader in(STDIN_FILENO, std::move(options));
  const PassResult result = max_area(in, kernels.largest_area);
  if (result.failure) {
    report(describe(*result.failure));
    return EXIT_FAILURE;
  }
  // A seekable input is left just past the last token used, for whatever
  // reads it next; the blocks read beyond it are given back.
  if (start && in.stop_reading()) leave_offset(STDIN_FILENO, *start, in.consumed());

  std::array<char, 24> answer{};
  char* last = std::to_chars(answer.data(), answer.data() + answer.size() - 1, result.smax).ptr;
  *last++ = '\n';
  if (!write_all(STDOUT_FILENO, std::span<const char>(answer.data(), last))) {
    report(std::string("error writing standard output: ") + std::strerror(errno));
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
