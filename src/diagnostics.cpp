/*
 * Builds the text of error messages and writes it to standard error. The describe functions return
 * text without prefix or newline, with input tokens escaped by quote_token so that their bytes
 * cannot break the line; report adds both and hands write_all the whole line at once.
 */
#include "diagnostics.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "retry.hpp"

namespace maxarea {
namespace {

// What begins every line the program writes to standard error.
constexpr std::string_view kProgram = "maxarea: ";

}  // namespace

std::string quote_token(std::string_view token, bool cut) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string quoted = "'";
  for (const char c : token) {
    // Plain char may be signed: without the cast, byte 0xe9 could be negative and its shift would
    // index kHex out of bounds.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '\'') {
      quoted += '\\';
      quoted += c;
    } else if (byte >= 0x20 && byte < 0x7f) {
      quoted += c;
    } else {
      quoted += "\\x";
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 0xf];
    }
  }
  quoted += '\'';
  // Outside the quotes, so the dots cannot be taken for bytes of the token.
  if (cut) quoted += "...";
  return quoted;
}

std::string describe(const PassFailure& failure) {
  using Reading = PassFailure::Reading;
  const ReadFailure& read = failure.read;
  // Returns before the prefix is built, so a read error names no line.
  if (read.status == ReadStatus::io_error) {
    return "error reading standard input: " + std::string(std::strerror(read.error_number));
  }
  std::string message = "line " + std::to_string(read.line) + ": ";
  switch (read.status) {
    case ReadStatus::not_an_integer:
      return message + "expected an integer, found " + quote_token(read.token, read.token.cut);
    case ReadStatus::out_of_range:
      message += "integer out of range: " + quote_token(read.token, read.token.cut);
      if (read.zeros_left_out != 0) {
        message += " (" + std::to_string(read.zeros_left_out) + " leading zeros not shown)";
      }
      return message;
    // An end of input lands here; what was being read then picks the message.
    default:
      break;
  }
  const std::string of = std::to_string(failure.rectangle) + " of " + std::to_string(failure.count);
  switch (failure.reading) {
    case Reading::count:
      return message + "input ends before the count";
    case Reading::first_side:
      return message + "input ends before rectangle " + of;
    case Reading::second_side:
      break;
  }
  return message + "input ends inside rectangle " + of;
}

std::string describe_output_error(int error) {
  return "error writing standard output: " + std::string(std::strerror(error));
}

void report(std::string_view message) {
  std::string line(kProgram);
  line += message;
  line += '\n';
  // A failed write is dropped: standard error is where it would be reported.
  static_cast<void>(write_all(STDERR_FILENO, line));
}

void report_out_of_memory() {
  constexpr std::string_view kMessage = "memory exhausted\n";
  std::array<char, kProgram.size() + kMessage.size()> line{};
  // The inner copy returns the position after the 9-byte prefix, where the 17 message bytes go,
  // filling all 26 with no terminating NUL.
  std::copy(kMessage.begin(), kMessage.end(),
            std::copy(kProgram.begin(), kProgram.end(), line.begin()));
  static_cast<void>(write_all(STDERR_FILENO, line));
}

}  // namespace maxarea
