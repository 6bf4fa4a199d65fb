// The command line: --help, --version and "--" alone; anything else is a
// usage error, found before standard input is touched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace maxarea {

// What the arguments ask for; the message of a usage error, without the
// program name and without the line that points to --help.
struct CommandLine {
  enum class Request : std::uint8_t { run, help, version };
  Request request = Request::run;
  std::optional<std::string> error;
};

// Reads the arguments as getopt_long(3) does (GNU: options may follow
// operands, an unambiguous prefix of a long option names it, "--" ends
// the options). May permute argv.
CommandLine parse_command_line(int argc, char** argv);

// Answers the command line, before anything else is done: nothing when it
// asks for the pass, else the exit status once --help or --version is
// printed (0, or 1 when standard output refuses it) or the usage error is
// reported (2).
std::optional<int> answer_command_line(int argc, char** argv);

}  // namespace maxarea
