#include "command_line.hpp"

#include <getopt.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "diagnostics.hpp"
#include "kernels/kernels.hpp"
#include "retry.hpp"

namespace maxarea {
namespace {

// getopt_long's values for the long options, outside any byte, so that an
// optopt of theirs after '?' can only mean an argument given to one.
constexpr int kHelp = 0x100;
constexpr int kVersion = 0x101;

// Exit status of a command line that cannot be run, as the README and the
// manual page reserve it.
constexpr int kUsageError = 2;

constexpr std::string_view kUsage =
    "Usage: maxarea [OPTION] < FILE\n"
    "Read a count N and then N pairs of integer rectangle sides from standard\n"
    "input, and print the largest area (the exact product of a pair, never\n"
    "below 0).\n"
    "\n"
    "      --help     print this help and exit\n"
    "      --version  print the version and the kernel set chosen on this CPU\n"
    "\n"
    "Exit status: 0 if the answer was printed, 1 if the input was malformed or\n"
    "could not be read or the answer could not be written, 2 for a wrong\n"
    "command line.\n"
    "See maxarea(1).\n";

}  // namespace

CommandLine parse_command_line(int argc, char** argv) {
  static constexpr std::array<option, 3> kOptions = {{
      {"help", no_argument, nullptr, kHelp},
      {"version", no_argument, nullptr, kVersion},
      {nullptr, 0, nullptr, 0},
  }};
  // Our messages, not getopt's: theirs start with argv[0], which may be a path.
  opterr = 0;
  optind = 0;  // glibc: start afresh
  CommandLine line;
  for (;;) {
    const int got = ::getopt_long(argc, argv, ":", kOptions.data(), nullptr);
    if (got == -1) break;
    if (got == kHelp || got == kVersion) {
      // As GNU tools do: the first of them is answered, and what follows it
      // is not looked at.
      line.request = got == kHelp ? CommandLine::Request::help : CommandLine::Request::version;
      return line;
    }
    // A long option moves optind past its word; a letter in a cluster
    // (-xy) may not, so its word is not looked at.
    if (optopt == kHelp || optopt == kVersion) {
      const std::string_view arg = argv[optind - 1];
      const std::string_view name = arg.substr(0, arg.find('='));
      line.error = "option " + quote_token(name, false) + " doesn't allow an argument";
    } else if (optopt == 0) {
      line.error = "unrecognized option " + quote_token(argv[optind - 1], false);
    } else {
      const char c = static_cast<char>(optopt);
      line.error = "invalid option -- " + quote_token(std::string_view(&c, 1), false);
    }
    return line;
  }
  if (optind < argc) {
    line.error = "extra operand " + quote_token(argv[optind], false) +
                 ": the input is read from standard input (maxarea < FILE)";
  }
  return line;
}

std::optional<int> answer_command_line(int argc, char** argv) {
  const CommandLine line = parse_command_line(argc, argv);
  std::string text;
  switch (line.request) {
    case CommandLine::Request::run:
      if (!line.error) return std::nullopt;
      report(*line.error + "\nTry 'maxarea --help' for more information.");
      return kUsageError;
    case CommandLine::Request::help:
      text = kUsage;
      break;
    case CommandLine::Request::version:
      text = "maxarea " MAXAREA_VERSION "\nkernels: ";
      text += select_kernels().name;
      text += '\n';
      break;
  }
  if (!write_all(STDOUT_FILENO, text)) {
    report(describe_output_error(errno));
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}

}  // namespace maxarea
