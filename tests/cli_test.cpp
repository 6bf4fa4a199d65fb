// The built program end to end: each case gives standard input, and the
// standard output, exit status and standard error the program must produce.
// Byte inputs are fed once from a file and once through a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "diagnostics.hpp"
#include "kernels/kernels.hpp"
#include "program.hpp"

namespace {

enum class Stdin { bytes, directory, closed };
enum class Stdout { file, full };
enum class Stderr { empty, exactly, containing };

struct CliCase {
  const char* name = "";
  std::string input{};
  std::string output{};
  int status = 0;
  Stderr stderr_is = Stderr::empty;
  std::string error{};
  Stdin stdin_is = Stdin::bytes;
  Stdout stdout_is = Stdout::file;
};

void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

// The one line a failure writes to standard error.
std::string message(const std::string& text) { return "maxarea: " + text + "\n"; }

CliCase fails(const char* name, std::string input, const std::string& text) {
  return {.name = name,
          .input = std::move(input),
          .output = "",
          .status = 1,
          .stderr_is = Stderr::exactly,
          .error = message(text)};
}

const std::string kZeros(100'000, '0');

const CliCase kCases[] = {
    // Layout of the input.
    {.name = "walkthrough", .input = "3\n2 5\n4 3\n1 10\n", .output = "12\n"},
    {.name = "all_on_one_line", .input = "3 2 5 4 3 1 10", .output = "12\n"},
    {.name = "one_token_per_line", .input = "3\n2\n5\n4\n3\n1\n10\n", .output = "12\n"},
    {.name = "crlf", .input = "3\r\n2 5\r\n4 3\r\n1 10\r\n", .output = "12\n"},
    {.name = "every_whitespace_byte", .input = "\t3\v2\f5\r4  3\n\n1\t10 \n", .output = "12\n"},

    // Counts of 0 or less: nothing after the count is read.
    {.name = "count_zero", .input = "0\n", .output = "0\n"},
    {.name = "count_zero_then_junk", .input = "0 junk", .output = "0\n"},
    {.name = "count_negative_then_junk", .input = "-5\nfour 2147483648", .output = "0\n"},
    {.name = "count_min", .input = "-2147483648 \xff", .output = "0\n"},

    // Areas: exact 64-bit products, never below 0.
    {.name = "negative_sides", .input = "1\n-3 -4\n", .output = "12\n"},
    {.name = "all_areas_negative", .input = "2\n-3 4\n5 -6\n", .output = "0\n"},
    {.name = "product_2_pow_32", .input = "1\n65536 65536\n", .output = "4294967296\n"},
    {.name = "product_2_pow_31", .input = "1\n32768 65536\n", .output = "2147483648\n"},
    {.name = "min_times_minus_one", .input = "1\n-2147483648 -1\n", .output = "2147483648\n"},
    {.name = "min_times_min",
     .input = "2\n-2147483648 -2147483648\n2147483647 2147483647\n",
     .output = "4611686018427387904\n"},

    // Token form.
    {.name = "plus_and_leading_zeros", .input = "1\n+7 007\n", .output = "49\n"},
    {.name = "seven_after_100000_zeros", .input = "1\n" + kZeros + "7 7\n", .output = "49\n"},

    // Whatever follows the last pair is not read.
    {.name = "trailing_words", .input = "1\n2 5\nfour score\n", .output = "10\n"},
    {.name = "trailing_out_of_range", .input = "1\n2 5 2147483648 -99999999999", .output = "10\n"},
    {.name = "trailing_junk_glued_to_last_side", .input = "1\n2 5abc", .output = "10\n"},
    {.name = "trailing_pairs", .input = "1\n2 5\n100 100\n", .output = "10\n"},

    // Input that ends right after a complete pair gives the answer so far.
    {.name = "short_input", .input = "3\n2 5\n", .output = "10\n"},
    {.name = "short_input_without_newline", .input = "3\n2 5\n4 3", .output = "12\n"},
    {.name = "largest_count", .input = "2147483647\n2 5\n4 3\n", .output = "12\n"},

    // Input that ends too early.
    fails("empty", "", "line 1: input ends before the count"),
    fails("only_whitespace", "\n \r\n\t", "line 3: input ends before the count"),
    fails("count_then_end", "3\n", "line 2: input ends before rectangle 1 of 3"),
    fails("end_inside_first_pair", "1\n7", "line 2: input ends inside rectangle 1 of 1"),
    fails("end_inside_later_pair", "3\n2 5\n4\n", "line 4: input ends inside rectangle 2 of 3"),

    // Tokens that are not integers.
    fails("count_not_an_integer", "three\n2 5\n", "line 1: expected an integer, found 'three'"),
    fails("side_not_an_integer", "3\n2 5\nfour 3\n", "line 3: expected an integer, found 'four'"),
    fails("lone_sign", "1\n- 5\n", "line 2: expected an integer, found '-'"),
    fails("junk_glued_to_side", "2\n2 5abc\n", "line 2: expected an integer, found 'abc'"),
    fails("decimal_point", "1\n2.5 3\n", "line 2: expected an integer, found '.5'"),
    fails("long_token_cut", "1\n" + std::string(40, 'a') + "\n",
          "line 2: expected an integer, found '" + std::string(32, 'a') + "'..."),
    fails("bytes_escaped", std::string("1\n\x01\x7f\xff\0'\\ 3\n", 11),
          "line 2: expected an integer, found '\\x01\\x7f\\xff\\x00\\'\\\\'"),
    fails("lines_counted_by_line_feeds", "\n\n2\r\n1 2\r\r\n\nx",
          "line 6: expected an integer, found 'x'"),

    // Integers out of range.
    fails("count_out_of_range", "2147483648\n", "line 1: integer out of range: '2147483648'"),
    fails("side_above_max", "2\n2 5\n2147483648 1\n", "line 3: integer out of range: '2147483648'"),
    fails("side_below_min", "1\n-2147483649 1\n", "line 2: integer out of range: '-2147483649'"),
    fails("long_number_cut", "1\n1 " + std::string(50, '9') + "\n",
          "line 2: integer out of range: '" + std::string(32, '9') + "'..."),
    fails("zero_padded_number_that_fits", "1\n-0000000000000000000002147483649 1\n",
          "line 2: integer out of range: '-0000000000000000000002147483649'"),
    fails("long_run_of_zeros_left_out", "1\n" + kZeros + "2147483648 1\n",
          "line 2: integer out of range: '2147483648' (100000 leading zeros not shown)"),
    fails("zeros_left_out_of_a_cut_number", "1\n-000" + std::string(40, '9') + "\n",
          "line 2: integer out of range: '-" + std::string(31, '9') +
              "'... (3 leading zeros not shown)"),

    // Faults of the standard streams.
    {.name = "stdout_full",
     .input = "1\n2 5\n",
     .output = "",
     .status = 1,
     .stderr_is = Stderr::exactly,
     .error = message("error writing standard output: No space left on device"),
     .stdout_is = Stdout::full},
    {.name = "stdin_directory",
     .input = "",
     .output = "",
     .status = 1,
     .stderr_is = Stderr::containing,
     .error = "Is a directory",
     .stdin_is = Stdin::directory},
    {.name = "stdin_closed",
     .input = "",
     .output = "",
     .status = 1,
     .stderr_is = Stderr::exactly,
     .error = message("error reading standard input: Bad file descriptor"),
     .stdin_is = Stdin::closed},
};

namespace test = maxarea::test;
using test::Finished;
using test::slurp;

// Runs the program as `run` says and checks that it started.
Finished finish(const test::Run& run) {
  Finished finished = test::run_program(run);
  EXPECT_TRUE(finished.started) << "cannot run the program: " << std::strerror(finished.reason);
  return finished;
}

class CliTest : public testing::TestWithParam<CliCase> {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "maxarea-cli-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs the program on the case, with byte input from a file or a pipe.
  Finished run(const CliCase& c, bool through_pipe) {
    const auto in_path = dir_ / "in";
    const auto out_path = dir_ / "out";
    const auto err_path = dir_ / "err";
    {
      std::ofstream in(in_path, std::ios::binary);
      in << c.input;
    }

    test::Run run;
    switch (c.stdin_is) {
      case Stdin::bytes:
        run.in = through_pipe ? test::pipe(c.input) : test::file(in_path);
        break;
      case Stdin::directory:
        run.in = test::file(dir_, O_RDONLY | O_DIRECTORY);
        break;
      case Stdin::closed:
        run.in = test::closed();
        break;
    }
    run.out = c.stdout_is == Stdout::full ? test::dev_full() : test::written_to(out_path);
    run.err = test::written_to(err_path);
    Finished finished = finish(run);
    EXPECT_FALSE(finished.killed) << "the program was killed by a signal";
    return finished;
  }

  std::filesystem::path dir_;
};

TEST_P(CliTest, Runs) {
  static const bool ignoring_sigpipe = [] { return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
  ASSERT_TRUE(ignoring_sigpipe);

  const CliCase& c = GetParam();
  const bool has_bytes = c.stdin_is == Stdin::bytes;
  for (const bool through_pipe : {false, true}) {
    if (through_pipe && !has_bytes) break;
    SCOPED_TRACE(through_pipe ? "input through a pipe" : "input from a file");
    const Finished got = run(c, through_pipe);
    EXPECT_EQ(got.status, c.status);
    if (c.stdout_is == Stdout::file) {
      EXPECT_EQ(got.output, c.output);
    }
    if (got.status != 0) {
      EXPECT_EQ(got.output, "") << "a failure must print no answer";
    }
    switch (c.stderr_is) {
      case Stderr::empty:
        EXPECT_EQ(got.error, "");
        break;
      case Stderr::exactly:
        EXPECT_EQ(got.error, c.error);
        break;
      case Stderr::containing:
        EXPECT_NE(got.error.find(c.error), std::string::npos) << "standard error: " << got.error;
        EXPECT_TRUE(got.error.starts_with("maxarea: ")) << "standard error: " << got.error;
        EXPECT_EQ(std::count(got.error.begin(), got.error.end(), '\n'), 1) << "not one line";
        EXPECT_TRUE(got.error.ends_with("\n"));
        break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CliTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CliCase>& param) {
                           return param.param.name;
                         });

// The program starts with every signal at its default and none blocked,
// whatever the test ignores or blocks: with nobody reading its output it
// dies of SIGPIPE, as a filter in a shell pipeline does.
TEST(Runner, StartsTheProgramWithSignalsAtTheirDefaults) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before), 0);
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t mask;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &pipe_only, &mask), 0);
  std::array<int, 2> out{};
  ASSERT_EQ(::pipe2(out.data(), O_CLOEXEC), 0);
  ::close(out[0]);
  const Finished got = finish({.in = test::pipe("1\n2 5\n"), .out = test::descriptor(out[1])});
  ::close(out[1]);
  ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &mask, nullptr), 0);
  ASSERT_EQ(::sigaction(SIGPIPE, &before, nullptr), 0);
  ASSERT_TRUE(WIFSIGNALED(got.wait_status)) << got.wait_status << ", " << got.error;
  EXPECT_EQ(WTERMSIG(got.wait_status), SIGPIPE);
}

// ---- The command line ------------------------------------------------------

// Every kind of argument: what the program prints, where, with what status,
// and that it leaves standard input alone unless it runs the pass. The
// input is given as a regular file (whose offset must not move) and as a
// pipe (whose bytes must all remain).
TEST(CommandLine, AnswersItsArgumentsBeforeReadingTheInput) {
  const std::string version = std::string("maxarea " MAXAREA_VERSION "\nkernels: ") +
                              std::string(maxarea::select_kernels().name) + "\n";
  const std::string try_help = "Try 'maxarea --help' for more information.\n";
  const std::string operand = "': the input is read from standard input (maxarea < FILE)\n";
  const std::string help_head = "Usage: maxarea [OPTION] < FILE\n";
  enum class Out : std::uint8_t { exactly, help, full };
  struct Case {
    std::vector<std::string> args;
    int status;
    Out out_is;
    std::string out;
    std::string err;
  };
  const std::string input = "1\n2 3\n";
  const Case cases[] = {
      // The pass, as with no arguments.
      {{}, 0, Out::exactly, "6\n", ""},
      {{"--"}, 0, Out::exactly, "6\n", ""},
      // --help and --version, also by a prefix, and the first of them wins
      // over whatever follows, operands included, as in GNU tools.
      {{"--help"}, 0, Out::help, "", ""},
      {{"--he"}, 0, Out::help, "", ""},
      {{"--help", "--version", "--bogus", "file"}, 0, Out::help, "", ""},
      {{"file", "--help"}, 0, Out::help, "", ""},
      {{"--version"}, 0, Out::exactly, version, ""},
      {{"--v", "--help"}, 0, Out::exactly, version, ""},
      {{"--help"},
       1,
       Out::full,
       "",
       message("error writing standard output: No space left on device")},
      {{"--version"},
       1,
       Out::full,
       "",
       message("error writing standard output: No space left on device")},
      // Usage errors: one line naming the argument, then the pointer to --help.
      {{"file.txt"}, 2, Out::exactly, "", "maxarea: extra operand 'file.txt" + operand + try_help},
      {{"-"}, 2, Out::exactly, "", "maxarea: extra operand '-" + operand + try_help},
      {{""}, 2, Out::exactly, "", "maxarea: extra operand '" + operand + try_help},
      {{"--", "--help"},
       2,
       Out::exactly,
       "",
       "maxarea: extra operand '--help" + operand + try_help},
      {{"--", "a", "b"}, 2, Out::exactly, "", "maxarea: extra operand 'a" + operand + try_help},
      {{"new\nline's"},
       2,
       Out::exactly,
       "",
       "maxarea: extra operand 'new\\x0aline\\'s" + operand + try_help},
      {{"-h"}, 2, Out::exactly, "", "maxarea: invalid option -- 'h'\n" + try_help},
      {{"-xh"}, 2, Out::exactly, "", "maxarea: invalid option -- 'x'\n" + try_help},
      {{"--bogus"}, 2, Out::exactly, "", "maxarea: unrecognized option '--bogus'\n" + try_help},
      {{"--bogus", "--help"},
       2,
       Out::exactly,
       "",
       "maxarea: unrecognized option '--bogus'\n" + try_help},
      {{"--helpx"}, 2, Out::exactly, "", "maxarea: unrecognized option '--helpx'\n" + try_help},
      {{"--help=yes"},
       2,
       Out::exactly,
       "",
       "maxarea: option '--help' doesn't allow an argument\n" + try_help},
      {{"--vers="},
       2,
       Out::exactly,
       "",
       "maxarea: option '--vers' doesn't allow an argument\n" + try_help},
  };
  std::string pattern = (std::filesystem::temp_directory_path() / "maxarea-args-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path dir = pattern;
  const auto in_path = dir / "in";
  std::ofstream(in_path, std::ios::binary) << input;
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& arg : c.args) name += " " + arg;
    for (const bool through_pipe : {false, true}) {
      SCOPED_TRACE("maxarea" + name + (through_pipe ? " < pipe" : " < file") +
                   (c.out_is == Out::full ? " > /dev/full" : ""));
      std::array<int, 2> ends{-1, -1};
      if (through_pipe) {
        ASSERT_EQ(::pipe2(ends.data(), O_CLOEXEC), 0);
        ASSERT_EQ(::write(ends[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        ::close(ends[1]);
      } else {
        ends[0] = ::open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(ends[0], 0);
      }
      std::vector<std::string> args = c.args;
      test::Run run{.in = test::descriptor(ends[0]),
                    .out = c.out_is == Out::full ? test::dev_full() : test::written_to(dir / "out"),
                    .err = test::written_to(dir / "err"),
                    .command = test::program_command(args)};
      const Finished got = finish(run);
      EXPECT_EQ(got.status, c.status);
      if (c.out_is == Out::help) {
        EXPECT_TRUE(got.output.starts_with(help_head)) << got.output;
        EXPECT_TRUE(got.output.ends_with("\nSee maxarea(1).\n")) << got.output;
      } else if (c.out_is == Out::exactly) {
        EXPECT_EQ(got.output, c.out);
      }
      EXPECT_EQ(got.error, c.err);
      const std::string left = through_pipe ? test::read_all(ends[0]) : "";
      const off_t offset = ::lseek(ends[0], 0, SEEK_CUR);
      ::close(ends[0]);
      if (c.status == 0 && c.out_is == Out::exactly && c.out == "6\n") continue;  // the pass ran
      if (through_pipe) {
        EXPECT_EQ(left, input) << "standard input was read";
      } else {
        EXPECT_EQ(offset, 0) << "standard input was read";
      }
    }
  }
  std::filesystem::remove_all(dir);
}

// The usage text names what the program reads and prints, each exit status
// and the manual page, and fits a terminal of 80 columns.
TEST(CommandLine, HelpSaysWhatTheProgramDoes) {
  std::vector<std::string> args = {"--help"};
  const Finished got = finish(
      {.in = test::file("/dev/null"), .out = test::pipe(), .command = test::program_command(args)});
  EXPECT_EQ(got.status, 0);
  for (const char* part : {"standard", "largest area", "--help", "--version", "Exit status: 0",
                           "1 if the input", "2 for a wrong", "See maxarea(1)."}) {
    EXPECT_NE(got.output.find(part), std::string::npos) << part << " not in:\n" << got.output;
  }
  std::size_t from = 0;
  for (std::size_t end = 0; (end = got.output.find('\n', from)) != std::string::npos;
       from = end + 1) {
    EXPECT_LE(end - from, 79U) << got.output.substr(from, end - from);
  }
}

// ---- How a message shows a token ------------------------------------------

// The quoting the messages above show, byte by byte: printable ASCII
// (0x20..0x7e) as it is, '\\' and '\'' after a backslash, every other byte
// as \x and two lowercase hex digits; "..." after the closing quote when the
// token was cut. Every byte value alone, between neighbours and cut; then the
// edges of each class by name.
TEST(QuotedToken, ShowsEveryByteByItsClass) {
  using maxarea::quote_token;
  for (int value = 0; value < 256; ++value) {
    const char c = static_cast<char>(value);
    std::array<char, 5> shown{};
    if (c == '\\' || c == '\'') {
      shown = {'\\', c};
    } else if (value >= 0x20 && value <= 0x7e) {
      shown = {c};
    } else {
      std::snprintf(shown.data(), shown.size(), "\\x%02x", static_cast<unsigned>(value));
    }
    std::string alone = "'";
    alone += shown.data();
    alone += '\'';
    EXPECT_EQ(quote_token(std::string_view(&c, 1), false), alone) << "byte " << value;
    const char between[] = {'7', c, 'x'};
    std::string cut = "'7";
    cut += shown.data();
    cut += "x'...";
    EXPECT_EQ(quote_token(std::string_view(between, 3), true), cut) << "byte " << value;
  }
  struct Edge {
    std::string token;
    const char* shown;
  };
  const Edge edges[] = {
      {std::string(1, '\0'), R"('\x00')"},
      {"\x1f", R"('\x1f')"},
      {" ", "' '"},
      {"!", "'!'"},
      {"~", "'~'"},
      {"\x7f", R"('\x7f')"},
      {"\x80", R"('\x80')"},
      {"\xab", R"('\xab')"},
      {"\xff", R"('\xff')"},
      {"\\", R"('\\')"},
      {"'", R"('\'')"},
      {"\"", R"('"')"},
      {"", "''"},
  };
  for (const Edge& edge : edges) {
    EXPECT_EQ(quote_token(edge.token, false), edge.shown) << "token " << edge.shown;
    EXPECT_EQ(quote_token(edge.token, true), std::string(edge.shown) + "...")
        << "token " << edge.shown;
  }
}

// ---- Where a seekable standard input is left -----------------------------

// A regular file holding `before` and then `input`, open for reading at the
// end of `before`, as `{ read -r header; maxarea; cat; } < file` leaves it.
class OffsetTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "maxarea-offset-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path write_file(const std::string& bytes) const {
    const auto path = dir_ / "in";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Runs the program with standard input at the end of `before`, opened
  // with `flags` (through `script`, as run() takes it, where given); after
  // it, `offset` is where it left the file and `rest` what the file holds
  // from there.
  struct Left {
    Finished finished;
    off_t offset = -1;
    std::string rest;
  };
  Left run_on_file(const std::string& before, const std::string& input, int flags = O_RDONLY,
                   const char* script = nullptr) const {
    const auto path = write_file(before + input);
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::lseek(fd, static_cast<off_t>(before.size()), SEEK_SET),
              static_cast<off_t>(before.size()));
    Left left;
    left.finished = run(fd, script, path);
    left.offset = ::lseek(fd, 0, SEEK_CUR);
    ::close(fd);
    const std::string all = slurp(path);
    left.rest = all.substr(std::min(all.size(), static_cast<std::size_t>(left.offset)));
    return left;
  }

  // The standard descriptors the program starts without.
  enum class Closed : std::uint8_t { none, out, err, both };

  // The program with `in` as standard input (or the shell command `script`,
  // given the file as $1 and the program's command line as the rest).
  Finished run(int in, const char* script = nullptr, const std::filesystem::path& file = {},
               Closed closed = Closed::none) const {
    const auto out_path = dir_ / "out";
    const auto err_path = dir_ / "err";
    test::Run run;
    if (in >= 0) run.in = test::descriptor(in);
    const auto give = [&](const std::filesystem::path& path, bool close) {
      // No file stays from an earlier run to be read as this one's.
      std::filesystem::remove(path);
      return close ? test::closed() : test::written_to(path);
    };
    run.out = give(out_path, closed == Closed::out || closed == Closed::both);
    run.err = give(err_path, closed == Closed::err || closed == Closed::both);
    char shell[] = "/bin/sh";
    char dash_c[] = "-c";
    std::string command = script != nullptr ? script : "";
    std::string file_name = file.string();
    if (script != nullptr) {
      const std::vector<char*> program_argv = std::move(run.command);
      run.command = {shell, dash_c, command.data(), shell, file_name.data()};
      run.command.insert(run.command.end(), program_argv.begin(), program_argv.end());
    }
    return finish(run);
  }

  std::filesystem::path dir_;
};

TEST_F(OffsetTest, LeavesTheFileJustPastTheLastTokenUsed) {
  struct Case {
    const char* name;
    std::string before;  // read by someone else first
    std::string input;
    std::string output;
    std::string rest;  // what follows the last token used
  };
  const Case cases[] = {
      {"pairs then more", "", "3\n2 5\n4 3\n1 10\nmore text\n", "12\n", "\nmore text\n"},
      {"after a header line", "header\n", "3\n2 5\n4 3\n1 10\nmore\n", "12\n", "\nmore\n"},
      {"no line feed at the end", "", "1\n2 5", "10\n", ""},
      {"junk glued to the last side", "", "1\n2 5abc", "10\n", "abc"},
      {"signs and leading zeros", "x", "1\n+07 -0009 5", "0\n", " 5"},
      {"count zero", "", "0\n4 5\n", "0\n", "\n4 5\n"},
      {"negative count", "12 ", "-3 junk", "0\n", " junk"},
      // The input ends after a complete pair: the rest is what followed it.
      {"ends after a pair", "", "3\n2 5\n4 3\n \n", "12\n", "\n \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Left left = run_on_file(c.before, c.input);
    EXPECT_EQ(left.finished.status, 0);
    EXPECT_EQ(left.finished.output, c.output);
    EXPECT_EQ(left.finished.error, "");
    EXPECT_EQ(left.rest, c.rest);
    EXPECT_EQ(left.offset, static_cast<off_t>(c.before.size() + c.input.size() - c.rest.size()));
  }
}

// Pairs of 8-digit sides, one a line: `ends[k]` is just past the second side
// of pair k + 1, and `best[k]` the answer for a count of k + 1.
struct Pairs {
  std::string text;
  std::vector<std::size_t> ends;
  std::vector<std::int64_t> best;
};

Pairs pairs(std::size_t how_many) {
  Pairs p;
  std::uint64_t state = 88172645463325252U;  // xorshift: fast and repeatable
  const auto side = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::int64_t>(10'000'000 + state % 90'000'000);
  };
  std::int64_t best = 0;
  for (std::size_t k = 0; k < how_many; ++k) {
    const std::int64_t a = side();
    const std::int64_t b = side();
    p.text += std::to_string(a) + ' ' + std::to_string(b);
    p.ends.push_back(p.text.size());
    p.text += '\n';
    best = std::max(best, a * b);
    p.best.push_back(best);
  }
  return p;
}

// Files of a few MiB, read ahead by a second thread: the blocks read past
// the last pair used are given back. The count ends the pairs in the
// middle, at the end, or past the end (the input then ends after a
// complete pair), and in the middle with the last side used ending one byte
// before, at and one byte past the end of a 256 KiB block.
TEST_F(OffsetTest, GivesBackWhatWasReadAhead) {
  constexpr std::size_t kPairs = 250'000;  // 4.5 MB
  constexpr std::size_t kBlock = 256 * 1024;
  const Pairs body = pairs(kPairs);
  const std::string header = "a header line\n";
  struct Case {
    std::string name;
    std::size_t count;
    std::size_t zeros = 0;  // before the count
    std::string after = "the rest of the file\n";
  };
  std::vector<Case> cases = {{"count in the middle", kPairs / 3},
                             {"count at the end", kPairs},
                             {"count past the end", kPairs + 7, 0, "\n \n"}};
  // The last side used ends `at` bytes from the start: the count is padded
  // with zeros to put it there.
  for (const std::size_t at : {kBlock - 1, kBlock, kBlock + 1, 3 * kBlock}) {
    std::size_t count = at / 18;
    while (body.ends[count - 1] + std::to_string(count).size() + 1 > at) --count;
    const std::size_t zeros = at - body.ends[count - 1] - std::to_string(count).size() - 1;
    cases.push_back({"last side ending at " + std::to_string(at), count, zeros});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string head = std::string(c.zeros, '0') + std::to_string(c.count) + '\n';
    const std::string input = head + body.text + c.after;
    const std::size_t used = std::min(c.count, kPairs);
    const std::size_t end = head.size() + body.ends[used - 1];
    const Left left = run_on_file(header, input);
    EXPECT_EQ(left.finished.status, 0);
    EXPECT_EQ(left.finished.output, std::to_string(body.best[used - 1]) + '\n');
    EXPECT_EQ(left.finished.error, "");
    EXPECT_EQ(left.offset, static_cast<off_t>(header.size() + end));
    EXPECT_TRUE(left.rest == input.substr(end))
        << "the rest starts [" << left.rest.substr(0, 40) << "]";
  }
}

// The shell's own composition: what reads the file next, after the program,
// gets exactly the rest.
TEST_F(OffsetTest, ComposesInTheShell) {
  const Pairs body = pairs(100'000);
  const std::string input = "header\n50000\n" + body.text;
  const std::filesystem::path file = write_file(input);
  const std::size_t end = 13 + body.ends[50'000 - 1];
  const Finished got = run(-1, R"(file=$1; shift; { read -r header; "$@"; cat; } < "$file")", file);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.error, "");
  EXPECT_TRUE(got.output == std::to_string(body.best[50'000 - 1]) + '\n' + input.substr(end))
      << "the output starts [" << got.output.substr(0, 40) << "]";
}

// ---- Large regular files, read by a worker per CPU -------------------------

// Runs `f` with this thread's CPUs narrowed to the first `how_many` of them;
// a program started meanwhile inherits them.
template <typename F>
auto on_cpus(int how_many, F f) {
  cpu_set_t all;
  CPU_ZERO(&all);
  EXPECT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  cpu_set_t some;
  CPU_ZERO(&some);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < how_many; ++cpu) {
    const auto at = static_cast<std::size_t>(cpu);
    if (CPU_ISSET(at, &all)) {
      CPU_SET(at, &some);
      ++taken;
    }
  }
  EXPECT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
  auto result = f();
  EXPECT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
  return result;
}

// A file of 12 MB after a header that the program must not read: on one CPU
// it is read as a stream, on more by a worker per CPU, and either way the
// answer or the message, and where the file is left, are the same.
TEST_F(OffsetTest, LargeFilesGiveTheSameOnOneCpuAsOnMany) {
  constexpr std::size_t kPairs = 700'000;
  const Pairs body = pairs(kPairs);
  const std::string header = "junk 2147483648 x\n";
  struct Case {
    std::string name;
    std::string input;
    std::string output;
    std::string error;
    std::size_t end = 0;  // on success: just past the last side used
  };
  const std::size_t middle = kPairs / 2;
  std::string broken = "700000\n" + body.text;
  const std::size_t bad_at = 7 + body.ends[middle] + 1;  // the line after pair middle + 1
  broken.insert(bad_at, "12abc ");
  const Case cases[] = {
      {"count in the middle", std::to_string(middle) + "\n" + body.text + "tail",
       std::to_string(body.best[middle - 1]) + "\n", "",
       std::to_string(middle).size() + 1 + body.ends[middle - 1]},
      {"count past the end", "800000\n" + body.text + "\n \n",
       std::to_string(body.best[kPairs - 1]) + "\n", "", 7 + body.ends[kPairs - 1]},
      {"junk after the last pair used", "700000\n" + body.text + "2147483648 x\n",
       std::to_string(body.best[kPairs - 1]) + "\n", "", 7 + body.ends[kPairs - 1]},
      {"a bad token in the middle", broken, "",
       "maxarea: line " + std::to_string(middle + 3) + ": expected an integer, found 'abc'\n"},
      {"input ends inside a pair", "700001\n" + body.text + "5\n", "",
       "maxarea: line 700003: input ends inside rectangle 700001 of 700001\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const int cpus : {1, 2, CPU_SETSIZE}) {
      SCOPED_TRACE(std::to_string(cpus) + " CPUs at most");
      const Left left = on_cpus(cpus, [&] { return run_on_file(header, c.input); });
      EXPECT_EQ(left.finished.output, c.output);
      EXPECT_EQ(left.finished.error, c.error);
      EXPECT_EQ(left.finished.status, c.error.empty() ? 0 : 1);
      if (c.error.empty()) {
        EXPECT_EQ(left.offset, static_cast<off_t>(header.size() + c.end));
        EXPECT_TRUE(left.rest == c.input.substr(c.end));
      }
    }
  }
}

// A 12 MB file read on two CPUs under caps on the address space, from too
// little to load the program to enough for both workers: from the first
// run that gets to main, each run answers (and leaves the file just past the last
// pair), or says that memory ran out, and none is killed (as an uncaught
// std::bad_alloc kills it); some cap lets the program start but not have
// its buffers. The caps go in steps smaller than a worker's memory, and
// than a block where the program starts, so that each allocation meets one.
TEST_F(OffsetTest, ShortOfMemoryAnswersOrSaysSo) {
  if (maxarea::test::kSanitized || maxarea::test::kEmulated) {
    GTEST_SKIP() << "a sanitizer or an emulator needs more address space than the caps leave";
  }
  const Pairs body = pairs(700'000);
  const auto path = write_file("700000\n" + body.text + "tail\n");
  const auto end = static_cast<off_t>(7 + body.ends.back());
  const std::string answer = std::to_string(body.best.back()) + "\n";
  int answered = 0;
  int exhausted = 0;
  for (int kib = 1024; kib <= 24 * 1024; kib += kib < 2048 ? 32 : 128) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kib));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string script = "shift; ulimit -v " + std::to_string(kib) + R"( && exec "$@")";
    const Finished got = on_cpus(2, [&] { return run(fd, script.c_str()); });
    const off_t left = ::lseek(fd, 0, SEEK_CUR);
    ::close(fd);
    // Below what the program needs to start at all, the C library or the
    // C++ runtime fails before main, in its own way; from the first run that
    // answers or says that memory ran out, none of its allocations may go
    // unanswered.
    const bool said_so = got.status == 1 && got.error == "maxarea: memory exhausted\n";
    if (answered + exhausted == 0 && got.status != 0 && !said_so) continue;
    ASSERT_NE(got.status, -1) << "killed by a signal: " << got.error;
    if (got.status == 0) {
      ++answered;
      EXPECT_EQ(got.output, answer);
      EXPECT_EQ(got.error, "");
      EXPECT_EQ(left, end);
    } else {
      ++exhausted;
      EXPECT_EQ(got.status, 1);
      EXPECT_EQ(got.output, "");
      EXPECT_EQ(got.error, "maxarea: memory exhausted\n");
    }
  }
  EXPECT_GT(answered, 0);
  EXPECT_GT(exhausted, 0);
}

// A count of 1 at the head of a sparse 100 GiB file, whose rest reads as NUL
// bytes: the answer comes at once, however many CPUs read it.
TEST_F(OffsetTest, CountOfOneOnAHugeSparseFile) {
  const auto path = dir_ / "sparse";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const std::string head = "1\n2 5\n";
  ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  if (::ftruncate(fd, off_t{100} << 30) != 0) {
    const int error = errno;
    ::close(fd);
    GTEST_SKIP() << "this file system cannot make a 100 GiB sparse file: " << std::strerror(error);
  }
  struct stat status {};
  ASSERT_EQ(::fstat(fd, &status), 0);
  if (status.st_blocks > 1 << 17) {
    ::close(fd);
    GTEST_SKIP() << "this file system allocated the file instead of leaving it sparse";
  }
  ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  // `timeout` turns a pass that reads the whole file into a failure.
  const Finished got = run(fd, R"(shift; exec timeout 60 "$@")");
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.output, "10\n");
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 5);
  ::close(fd);
}

// ---- Standard descriptors closed, input open for writing ---------------------

// Fewer than `size` bytes of pairs, one a line, after the count; the pass ends
// at the first line past `at`: the count is reached there, or a bad token
// starts there. What the program prints for it.
struct Ending {
  std::string input;
  std::string output;  // on success
  std::string error;   // on failure
};

Ending pass_ending_at(std::size_t size, std::size_t at, bool bad) {
  const Pairs body = pairs(size / 18 - 1);  // 8-digit sides: 18 bytes a line
  const auto used = static_cast<std::size_t>(
      std::upper_bound(body.ends.begin(), body.ends.end(), at) - body.ends.begin() + 1);
  if (!bad) {
    return {std::to_string(used) + '\n' + body.text, std::to_string(body.best[used - 1]) + '\n',
            ""};
  }
  std::string input = std::to_string(body.ends.size()) + '\n' + body.text;
  const std::size_t line_start = input.find('\n', at) + 1;
  input.insert(line_start, "abc ");
  const auto line =
      std::count(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(line_start), '\n') + 1;
  return {input, "",
          "maxarea: line " + std::to_string(line) + ": expected an integer, found 'abc'\n"};
}

class DescriptorTest : public OffsetTest {};

// With standard output, standard error or both closed, and standard input
// one that takes writes (a file opened for reading and writing, a socket, a
// FIFO opened for both): nothing the program opens may take the closed
// number, so the answer and the message go where they belong or nowhere,
// and nothing is written into the input. Each input is a few MB (a FIFO:
// what a pipe may hold), all of it there before the program starts (a
// socket: at least the first block, the rest sent as it is read), and the
// pass ends in the second 256 KiB block, once the read ahead has started.
TEST_F(DescriptorTest, ClosedStandardDescriptorsLeaveTheInputAlone) {
  enum class Source : std::uint8_t { file, socket, fifo };
  struct Case {
    const char* name;
    Closed closed;
    bool bad;
    int status;
    bool write_error;  // standard error says standard output cannot be written
  };
  const Case cases[] = {
      {"answer, standard output closed", Closed::out, false, 1, true},
      {"answer, standard error closed", Closed::err, false, 0, false},
      {"answer, both closed", Closed::both, false, 1, false},
      {"bad token, standard output closed", Closed::out, true, 1, false},
      {"bad token, standard error closed", Closed::err, true, 1, false},
      {"bad token, both closed", Closed::both, true, 1, false},
  };
  constexpr std::size_t kSize = std::size_t{3} << 20;
  constexpr std::size_t kBlock = 256 * 1024;  // what the program reads at a time
  constexpr std::size_t kEndsAt = 300'000;    // in the second block
  const auto path = dir_ / "in";
  // A FIFO holds more than the program reads ahead where the system allows
  // it: a read ahead blocked on an empty FIFO would read a stray write back.
  // Any process may have 1 MiB.
  std::array<int, 2> probe{};
  ASSERT_EQ(::pipe2(probe.data(), O_CLOEXEC), 0);
  int capacity = ::fcntl(probe[0], F_SETPIPE_SZ, static_cast<int>(kSize + (1 << 20)));
  if (capacity < 0) capacity = ::fcntl(probe[0], F_SETPIPE_SZ, 1 << 20);
  ::close(probe[0]);
  ::close(probe[1]);
  std::string skipped;
  for (const Source source : {Source::file, Source::socket, Source::fifo}) {
    if (source == Source::fifo && capacity < (1 << 20)) {
      skipped += "no pipe of 1 MiB here; ";
      continue;
    }
    const std::size_t size =
        source == Source::fifo ? std::min(kSize, static_cast<std::size_t>(capacity)) : kSize;
    const Ending endings[] = {pass_ending_at(size, kEndsAt, false),
                              pass_ending_at(size, kEndsAt, true)};
    for (const Case& c : cases) {
      const char* const kinds[] = {"a file opened read-write", "a socket",
                                   "a FIFO opened read-write"};
      SCOPED_TRACE(std::string(kinds[static_cast<int>(source)]) + ", " + c.name);
      const Ending& ending = endings[c.bad ? 1 : 0];
      // in: the program's standard input; other: the socket's other end,
      // fed by `feeder` until the input is all sent or `fed` is set.
      int in = -1;
      int other = -1;
      std::thread feeder;
      std::atomic<bool> fed = false;
      if (source == Source::file) {
        write_file(ending.input);
        in = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      } else if (source == Source::fifo) {
        std::filesystem::remove(path);
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        in = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(in, 0);
        ASSERT_GE(::fcntl(in, F_SETPIPE_SZ, capacity), static_cast<int>(size));
        ASSERT_EQ(::write(in, ending.input.data(), ending.input.size()),
                  static_cast<ssize_t>(ending.input.size()));
      } else {
        std::array<int, 2> ends{};
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()), 0);
        other = ends[0];
        in = ends[1];
        const int buffer = static_cast<int>(2 * size);
        ::setsockopt(other, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        ASSERT_EQ(::fcntl(other, F_SETFL, O_NONBLOCK), 0);
        // As much as the socket takes before the start, at least a whole
        // block, so that the first read fills one; the rest from a thread.
        const ssize_t sent = ::send(other, ending.input.data(), ending.input.size(), MSG_NOSIGNAL);
        if (sent <= static_cast<ssize_t>(kBlock)) {
          ::close(in);
          ::close(other);
          skipped += "a socket here holds less than a block; ";
          break;
        }
        feeder = std::thread([&, at = static_cast<std::size_t>(sent)]() mutable {
          while (at < ending.input.size() && !fed) {
            pollfd ready{other, POLLOUT, 0};
            if (::poll(&ready, 1, 10) <= 0) continue;
            const ssize_t n =
                ::send(other, ending.input.data() + at, ending.input.size() - at, MSG_NOSIGNAL);
            if (n > 0) at += static_cast<std::size_t>(n);
            if (n < 0 && errno != EAGAIN && errno != EINTR) break;
          }
          ::shutdown(other, SHUT_WR);
        });
      }
      ASSERT_GE(in, 0);
      const Finished got = run(in, nullptr, {}, c.closed);
      fed = true;
      if (feeder.joinable()) feeder.join();
      // What the program wrote into its input: the file's change, what the
      // socket's other end received, or what the FIFO holds that is not the
      // rest of the input.
      std::string written;
      if (source == Source::file) {
        ::close(in);
        if (slurp(path) != ending.input) written = "the file changed";
      } else {
        const int side = source == Source::socket ? other : in;
        if (source == Source::socket) ::close(in);
        ASSERT_EQ(::fcntl(side, F_SETFL, O_NONBLOCK), 0);
        std::array<char, 4096> buffer{};
        ssize_t n = 0;
        while ((n = ::read(side, buffer.data(), buffer.size())) > 0) {
          written.append(buffer.data(), static_cast<std::size_t>(n));
        }
        ::close(side);
        if (source == Source::fifo && ending.input.ends_with(written)) written.clear();
      }
      EXPECT_TRUE(written.empty())
          << written.size() << " bytes, from [" << written.substr(0, 60) << "]";
      EXPECT_EQ(got.status, c.status);
      if (c.closed == Closed::err) {
        EXPECT_EQ(got.output, c.status == 0 ? ending.output : "");
      }
      if (c.closed == Closed::out) {
        EXPECT_EQ(got.error, c.write_error
                                 ? "maxarea: error writing standard output: Bad file descriptor\n"
                                 : ending.error);
      }
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// While the program runs, each standard descriptor it was started without
// is held (a handle on "/" that reads and writes nothing), so that nothing
// it or its libraries open can take the number. Seen from outside, with the
// program waiting on an empty pipe.
TEST_F(DescriptorTest, ClosedStandardDescriptorsAreHeldWhileRunning) {
  if (maxarea::test::kEmulated) {
    GTEST_SKIP() << "the emulator's own files take the closed numbers before the program starts";
  }
  std::array<int, 2> in{};
  ASSERT_EQ(::pipe2(in.data(), O_CLOEXEC), 0);
  const pid_t pid = maxarea::test::start_program(in[0], -1, -1, [] {});
  ASSERT_GT(pid, 0) << std::strerror(errno);
  ::close(in[0]);
  // The bound only keeps a program that holds nothing from hanging the test.
  std::array<std::string, 2> held;
  for (int tries = 0; tries < 1000 && (held[0] != "/" || held[1] != "/"); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int fd = 1; fd <= 2; ++fd) {
      const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
      std::array<char, 256> target{};
      const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
      held[static_cast<std::size_t>(fd - 1)] =
          n > 0 ? std::string(target.data(), static_cast<std::size_t>(n)) : "";
    }
  }
  ASSERT_EQ(::write(in[1], "1\n2 5\n", 6), 6);
  ::close(in[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(held[0], "/") << "standard output";
  EXPECT_EQ(held[1], "/") << "standard error";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

// A file opened with O_DIRECT, whose reads must be aligned to the device's
// blocks: read all the same, from where it stands, on the caller's thread
// or read ahead, and left just past the last pair used; and so where the
// file cannot be opened a second time, in a mount namespace without /proc.
TEST_F(OffsetTest, ReadsAFileOpenedWithDirectIo) {
  const auto probe = write_file("1\n2 5\n");
  const int fd = ::open(probe.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
  if (fd < 0) {
    GTEST_SKIP() << "this file system refuses O_DIRECT (" << std::strerror(errno) << ")";
  }
  ::close(fd);
  const Pairs body = pairs(250'000);   // 4.5 MB: read ahead
  const Pairs large = pairs(700'000);  // 12.6 MB: the file pass, where CPUs allow
  struct Case {
    const char* name;
    std::string before;
    std::string input;
    std::string output;
    std::size_t end;  // just past the last side used, in `input`
  };
  const std::string some = "100000\n" + body.text;
  const Case cases[] = {
      {"a small file", "", "3\n2 5\n4 3\n1 10\nmore\n", "12\n", 14},
      {"after a header line", "header\n", "1\n2 5\nmore\n", "10\n", 5},
      {"read ahead", "", some, std::to_string(body.best[99'999]) + '\n', 7 + body.ends[99'999]},
      {"read ahead, after a header line", "a header\n", some,
       std::to_string(body.best[99'999]) + '\n', 7 + body.ends[99'999]},
      {"the file pass", "", "700000\n" + large.text, std::to_string(large.best[699'999]) + '\n',
       7 + large.ends[699'999]},
  };
  const char* const kNoProc =
      R"(shift; exec unshare -m sh -c 'umount -l /proc && exec "$@"' sh "$@")";
  // A sanitizer's runtime reads /proc itself.
  const Finished probe_no_proc =
      run(-1, R"(unshare -m sh -c 'umount -l /proc && ! test -e /proc/self/fd')");
  const bool no_second_open = probe_no_proc.status == 0 && !maxarea::test::kSanitized;
  for (const char* script : {static_cast<const char*>(nullptr), kNoProc}) {
    if (script != nullptr && !no_second_open) break;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (script != nullptr ? ", no /proc" : ""));
      const Left left = run_on_file(c.before, c.input, O_RDONLY | O_DIRECT, script);
      EXPECT_EQ(left.finished.status, 0);
      EXPECT_EQ(left.finished.output, c.output);
      EXPECT_EQ(left.finished.error, "");
      EXPECT_EQ(left.offset, static_cast<off_t>(c.before.size() + c.end));
      EXPECT_TRUE(left.rest == c.input.substr(c.end));
    }
  }
  if (maxarea::test::kSanitized) {
    GTEST_SKIP() << "read with a second open only: a sanitizer's runtime needs /proc";
  }
  if (!no_second_open) {
    GTEST_SKIP() << "read with a second open only: no mount namespace without /proc to be had "
                    "here (unshare -m needs CAP_SYS_ADMIN): "
                 << probe_no_proc.error;
  }
}

}  // namespace
