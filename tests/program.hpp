// The command line that runs the built program: MAXAREA_BINARY itself, or,
// in a cross build, the binary under the emulator (MAXAREA_EMULATOR, its
// words as string literals), so that no binfmt_misc registration is needed.
#pragma once

#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <vector>

namespace maxarea::test {

// True when the program runs under an emulator (qemu-user).
inline constexpr bool kEmulated =
#ifdef MAXAREA_EMULATOR
    true;
#else
    false;
#endif

// The sanitizers the build, and so the program, runs under.
#if defined(__has_feature)
#define MAXAREA_TEST_HAS_FEATURE(name) __has_feature(name)
#else
#define MAXAREA_TEST_HAS_FEATURE(name) 0
#endif
inline constexpr bool kThreadSanitizer =
#if defined(__SANITIZE_THREAD__) || MAXAREA_TEST_HAS_FEATURE(thread_sanitizer)
    true;
#else
    false;
#endif
inline constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__) || MAXAREA_TEST_HAS_FEATURE(address_sanitizer)
    true;
#else
    kThreadSanitizer;
#endif
#undef MAXAREA_TEST_HAS_FEATURE

// The argument vector for execv or posix_spawn, ending in a null pointer;
// its first word is the file to run.
inline std::vector<char*> program_command() {
  static const char* const kWords[] = {
#ifdef MAXAREA_EMULATOR
      MAXAREA_EMULATOR,
#endif
      MAXAREA_BINARY};
  std::vector<char*> argv;
  // exec takes char* for historical reasons and writes nothing through it.
  for (const char* word : kWords) argv.push_back(const_cast<char*>(word));
  argv.push_back(nullptr);
  return argv;
}

// The exit status of a child whose exec failed.
inline constexpr int kNotRun = 127;

// Forks and runs the program with `in`, `out` and `err` as its standard
// input, output and error (-1 leaves that one closed) and the environment
// `env`, after `prepare()` has run in the child. Between fork and exec only
// async-signal-safe calls may be made, so `prepare` must keep to them.
// Returns the child's pid, or -1.
template <typename Prepare>
pid_t start_program(int in, int out, int err, Prepare prepare, char* const* env = environ) {
  const std::vector<char*> command = program_command();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  prepare();
  const std::array<std::array<int, 2>, 3> ends = {
      {{in, STDIN_FILENO}, {out, STDOUT_FILENO}, {err, STDERR_FILENO}}};
  for (const auto& [from, to] : ends) {
    if (from >= 0) {
      ::dup2(from, to);
    } else {
      ::close(to);
    }
  }
  ::execve(command[0], command.data(), env);
  ::_exit(kNotRun);
}

// Everything left to read from `fd`, to its end or its first error.
inline std::string read_all(int fd) {
  std::string text;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got > 0) {
      text.append(buffer.data(), static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      return text;
    }
  }
}

}  // namespace maxarea::test
