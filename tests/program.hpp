// The command line that runs the built program: MAXAREA_BINARY itself, or,
// in a cross build, the binary under the emulator (MAXAREA_EMULATOR, its
// words as string literals), so that no binfmt_misc registration is needed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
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

// program_command() with `args` after the program's name; the words point
// into `args`, which must outlive the command.
inline std::vector<char*> program_command(std::vector<std::string>& args) {
  std::vector<char*> argv = program_command();
  argv.pop_back();
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

// The exit status of a child whose exec failed.
inline constexpr int kNotRun = 127;

// In spawn_program's descriptors: leave the test's own in place.
inline constexpr int kKept = -2;

// Forks and runs `command` with `fds` as its standard input, output and
// error (-1 closes that one, kKept leaves the test's), every signal at its
// default and none blocked, and the environment `env`, after `prepare()` has
// run in the child. The test's other descriptors, all close-on-exec, close
// at exec. Between fork and exec only async-signal-safe calls may be made,
// so `prepare` must keep to them. Returns the child's pid, or -1 with errno
// set when the fork or the exec failed.
template <typename Prepare>
pid_t spawn_program(const std::array<int, 3>& fds, Prepare prepare, char* const* env,
                    const std::vector<char*>& command) {
  // Carries exec's errno back; it closes at exec, so end of file is success.
  std::array<int, 2> report{};
  if (::pipe2(report.data(), O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    // SIGKILL, SIGSTOP and the C library's own refuse, which is harmless.
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &fallback, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    prepare();
    for (int to = 0; to < 3; ++to) {
      const int from = fds[static_cast<std::size_t>(to)];
      if (from == to) {
        ::fcntl(to, F_SETFD, 0);  // dup2 onto itself would keep close-on-exec
      } else if (from >= 0) {
        ::dup2(from, to);
      } else if (from != kKept) {
        ::close(to);
      }
    }
    ::execve(command[0], command.data(), env);
    const int error = errno;
    static_cast<void>(::write(report[1], &error, sizeof error));
    ::_exit(kNotRun);
  }
  const int forked = errno;
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    errno = forked;
    return -1;
  }
  int error = 0;
  ssize_t got = 0;
  while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (got != static_cast<ssize_t>(sizeof error)) return pid;
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  errno = error;
  return -1;
}

// The program with `in`, `out` and `err` as its standard input, output and
// error (-1 leaves that one closed); see spawn_program.
template <typename Prepare>
pid_t start_program(int in, int out, int err, Prepare prepare, char* const* env = environ) {
  return spawn_program({in, out, err}, prepare, env, program_command());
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

// What the program gets as one of its standard descriptors.
struct Stream {
  enum class Kind : std::uint8_t { kept, descriptor, closed, file, pipe };
  Kind kind = Kind::kept;
  int fd = -1;                   // descriptor: the test's, which the test closes
  std::filesystem::path path{};  // file
  int flags = O_RDONLY;          // file: how it is opened (created with mode 0600)
  bool collect = false;          // file: read back as the program's output
  std::string bytes{};           // pipe as standard input: written into it
};

// A copy of the test's descriptor `fd`.
inline Stream descriptor(int fd) { return {.kind = Stream::Kind::descriptor, .fd = fd}; }
// Closed: the program starts without it.
inline Stream closed() { return {.kind = Stream::Kind::closed}; }
// The file at `path`, opened with `flags`.
inline Stream file(std::filesystem::path path, int flags = O_RDONLY) {
  return {.kind = Stream::Kind::file, .path = std::move(path), .flags = flags};
}
// The file at `path` made anew, and what the program wrote there collected.
inline Stream written_to(std::filesystem::path path) {
  return {.kind = Stream::Kind::file,
          .path = std::move(path),
          .flags = O_WRONLY | O_CREAT | O_TRUNC,
          .collect = true};
}
// A device that takes no bytes: each write fails with ENOSPC.
inline Stream dev_full() { return file("/dev/full", O_WRONLY); }
// A pipe: as standard input it carries `bytes` and then ends (the test
// must ignore SIGPIPE should the program stop reading); as output, what
// the program writes is collected.
inline Stream pipe(std::string bytes = {}) {
  return {.kind = Stream::Kind::pipe, .bytes = std::move(bytes)};
}

// What run_program starts and on what; by default the program, on the
// test's own standard descriptors.
struct Run {
  Stream in{};
  Stream out{};
  Stream err{};
  std::vector<char*> command = program_command();
  // When not zero, the program is killed with SIGKILL once it has run this long.
  std::chrono::milliseconds limit{0};
};

// How a run ended, and what the program wrote where it was collected.
struct Finished {
  bool started = false;
  int reason = 0;          // errno, when it did not start
  int wait_status = 0;     // as from waitpid
  int status = -1;         // the exit status, or -1
  bool killed = false;     // by a signal
  bool timed_out = false;  // killed for running past the limit
  std::string output;      // collected from standard output
  std::string error;       // collected from standard error
};

// The whole file at `path`; empty when there is none.
inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `run.command` on the streams `run` gives it, feeds and drains its
// pipes as it runs, waits for it and collects what it wrote.
inline Finished run_program(const Run& run) {
  Finished finished;
  const std::array<const Stream*, 3> streams = {&run.in, &run.out, &run.err};
  const std::array<std::string*, 3> into = {nullptr, &finished.output, &finished.error};
  // The program's descriptors, the ones opened for it (closed once it has
  // them), and the test's ends of its pipes.
  std::array<int, 3> fds = {kKept, kKept, kKept};
  std::vector<int> opened;
  struct End {
    int fd;
    std::string* into;      // reading: where the bytes go
    std::string_view rest;  // writing: what is left to write
    bool done = false;      // read to its end, or written
  };
  std::vector<End> ends;
  bool ready = true;
  for (std::size_t i = 0; i < 3; ++i) {
    const Stream& s = *streams[i];
    switch (s.kind) {
      case Stream::Kind::kept:
        break;
      case Stream::Kind::descriptor:
        fds[i] = s.fd;
        break;
      case Stream::Kind::closed:
        fds[i] = -1;
        break;
      case Stream::Kind::file:
        fds[i] = ::open(s.path.c_str(), s.flags | O_CLOEXEC, 0600);
        if (fds[i] >= 0) opened.push_back(fds[i]);
        break;
      case Stream::Kind::pipe: {
        std::array<int, 2> made{-1, -1};
        if (::pipe2(made.data(), O_CLOEXEC) != 0) break;
        const bool input = i == 0;
        fds[i] = made[input ? 0 : 1];
        opened.push_back(fds[i]);
        ends.push_back({made[input ? 1 : 0], into[i], input ? std::string_view(s.bytes) : ""});
        break;
      }
    }
    if (s.kind != Stream::Kind::kept && s.kind != Stream::Kind::closed && fds[i] < 0) {
      ready = false;
    }
  }
  const pid_t pid = ready ? spawn_program(
                                fds, [] {}, environ, run.command)
                          : -1;
  finished.reason = errno;
  for (const int fd : opened) ::close(fd);
  if (pid < 0) {
    for (const End& end : ends) ::close(end.fd);
    return finished;
  }
  finished.started = true;

  const bool bounded = run.limit.count() > 0;
  const auto give_up = std::chrono::steady_clock::now() + run.limit;
  // Kills the program once it has run past the limit; true once it has.
  const auto past_limit = [&] {
    if (bounded && !finished.timed_out && std::chrono::steady_clock::now() >= give_up) {
      ::kill(pid, SIGKILL);
      finished.timed_out = true;
    }
    return finished.timed_out;
  };
  for (;;) {
    // Standard input ends once its bytes are written.
    std::erase_if(ends, [](const End& end) {
      const bool done = end.done || (end.into == nullptr && end.rest.empty());
      if (done) ::close(end.fd);
      return done;
    });
    if (ends.empty()) break;
    std::vector<pollfd> polls;
    for (const End& end : ends) {
      polls.push_back({end.fd, static_cast<short>(end.into != nullptr ? POLLIN : POLLOUT), 0});
    }
    int wait_ms = -1;
    if (bounded && !past_limit()) {
      wait_ms = static_cast<int>(
          std::chrono::ceil<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now())
              .count());
    }
    if (::poll(polls.data(), polls.size(), wait_ms) < 0 && errno != EINTR) break;
    for (std::size_t i = 0; i < ends.size(); ++i) {
      End& end = ends[i];
      if (polls[i].revents == 0) continue;
      if (end.into != nullptr) {
        std::array<char, 4096> buffer{};
        const ssize_t got = ::read(end.fd, buffer.data(), buffer.size());
        if (got > 0) end.into->append(buffer.data(), static_cast<std::size_t>(got));
        end.done = got == 0 || (got < 0 && errno != EINTR);
      } else {
        // A pipe that polls writable takes 4096 bytes without blocking.
        const ssize_t written =
            ::write(end.fd, end.rest.data(), std::min<std::size_t>(end.rest.size(), 4096));
        if (written > 0) end.rest.remove_prefix(static_cast<std::size_t>(written));
        end.done = written < 0 && errno != EINTR;  // EPIPE: the program stopped reading
      }
    }
  }
  for (const End& end : ends) ::close(end.fd);

  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, bounded && !finished.timed_out ? WNOHANG : 0);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    if (done == 0 && !past_limit()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  finished.wait_status = status;
  finished.killed = !WIFEXITED(status);
  finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  for (std::size_t i = 1; i < 3; ++i) {
    if (streams[i]->collect) *into[i] = slurp(streams[i]->path);
  }
  return finished;
}

}  // namespace maxarea::test
