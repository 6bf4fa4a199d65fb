// Faults: what the reader and the program do when reading or writing goes
// wrong. Reads are faulted through the reader's injectable read function and,
// for EAGAIN and EIO, on real descriptors; one read's retries through
// retry_read; writes are faulted on the built binary's standard output; and
// the descriptors the program makes, with standard descriptors closed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "descriptors.hpp"
#include "diagnostics.hpp"
#include "fake_input.hpp"
#include "kernels/kernels.hpp"
#include "max_area.hpp"
#include "program.hpp"
#include "retry.hpp"
#include "token_reader.hpp"

namespace maxarea {
namespace {

using fixtures::FakeInput;

const std::size_t kDefaultBlock = ReaderOptions{}.block_size;

// ---- Reads through the injectable read function -------------------------

// The pass over a scripted input; `message` is what the program would print
// after "maxarea: ", empty on success.
struct Outcome {
  std::int64_t smax = 0;
  ReadStatus status = ReadStatus::ok;
  int error_number = 0;
  std::string message;
};

Outcome run_pass(FakeInput& input, std::size_t block_size) {
  ReaderOptions options;
  options.block_size = block_size;
  options.read = input.read_function();
  TokenReader reader(-1, std::move(options));
  const PassResult result = max_area(reader, portable::largest_area);
  Outcome outcome;
  outcome.smax = result.smax;
  if (result.failure) {
    outcome.status = result.failure->read.status;
    outcome.error_number = result.failure->read.error_number;
    outcome.message = describe(*result.failure);
  }
  return outcome;
}

TEST(FaultRead, InterruptedAndShortReadsChangeNothing) {
  // Signs, leading zeros, CRLF and a product past 32 bits, so that every
  // kind of token is cut somewhere by the one-byte reads.
  const std::string input = "3\r\n-7 -8\n+0005 \t 6\n-2147483648 -2\n";
  struct Case {
    const char* name;
    std::function<void(FakeInput&)> script;
    std::size_t max_chunk;
  };
  const Case cases[] = {
      {"EINTR first", [&](FakeInput& in) { in.then_fail(EINTR).then_fail(EINTR).then(input); },
       SIZE_MAX},
      {"one byte per read", [&](FakeInput& in) { in.then(input); }, 1},
      {"EINTR around every byte",
       [&](FakeInput& in) {
         for (const char c : input) in.then_fail(EINTR).then(std::string(1, c));
         in.then_fail(EINTR);
       },
       1},
      {"pieces cut inside tokens",
       [](FakeInput& in) {
         in.then("3\r").then("\n-").then_fail(EINTR).then("7 -8\n+00").then("05 \t");
         in.then(" 6\n-21474").then_fail(EINTR).then("83648 -2\n");
       },
       SIZE_MAX},
  };
  for (const Case& c : cases) {
    for (const std::size_t block : {std::size_t{1}, std::size_t{5}, kDefaultBlock}) {
      SCOPED_TRACE(std::string(c.name) + ", block " + std::to_string(block));
      FakeInput scripted;
      c.script(scripted);
      scripted.limit_calls(c.max_chunk);
      const Outcome got = run_pass(scripted, block);
      EXPECT_EQ(got.message, "");
      EXPECT_EQ(got.smax, 4294967296);
    }
  }
}

// read(2) returning 0 is the end of the input wherever it falls, even with
// more bytes behind it in the script, and the reader never asks again.
TEST(FaultRead, EndOfInputAtOddPlaces) {
  struct Case {
    const char* name;
    std::string before;  // what the reads deliver before the 0
    std::int64_t smax;
    std::string message;
  };
  const Case cases[] = {
      {"inside a token", "1\n6 12", 72, ""},
      {"inside leading zeros", "1\n6 000", 0, ""},
      {"right after a sign", "1\n6 -", 0, "line 2: expected an integer, found '-'"},
      {"inside a whitespace run after a pair", "2\n6 7\n  ", 42, ""},
      {"inside a whitespace run inside a pair", "2\n6 \t", 0,
       "line 2: input ends inside rectangle 1 of 2"},
      {"inside the count", "1", 0, "line 1: input ends before rectangle 1 of 1"},
      {"before anything", "", 0, "line 1: input ends before the count"},
  };
  for (const Case& c : cases) {
    for (const std::size_t block : {std::size_t{1}, std::size_t{3}, kDefaultBlock}) {
      SCOPED_TRACE(std::string(c.name) + ", block " + std::to_string(block));
      FakeInput scripted(c.before);
      scripted.then_end().then("34 5\n7 7\n");
      const Outcome got = run_pass(scripted, block);
      EXPECT_EQ(got.message, c.message);
      EXPECT_EQ(got.smax, c.smax);
      EXPECT_EQ(scripted.calls_after_end(), 0);
    }
  }
}

TEST(FaultRead, ReadErrorFailsWithItsErrno) {
  struct Case {
    const char* name;
    std::string before;  // what the reads deliver before EIO
    std::int64_t smax;
    std::string message;
  };
  const std::string eio = std::string("error reading standard input: ") + std::strerror(EIO);
  const Case cases[] = {
      {"first read", "", 0, eio},
      {"after the count", "3\n", 0, eio},
      {"inside a token", "3\n2 5\n4", 0, eio},
      // The last side is not known to be complete until the next byte.
      {"right after the last side", "1\n2 5", 0, eio},
      // Whatever follows the last pair is never read, so its error is not seen.
      {"after the last pair", "1\n2 5\n", 10, ""},
  };
  for (const Case& c : cases) {
    for (const std::size_t block : {std::size_t{1}, kDefaultBlock}) {
      SCOPED_TRACE(std::string(c.name) + ", block " + std::to_string(block));
      FakeInput scripted(c.before);
      scripted.then_fail(EIO).then(" 3\n1 10\n");
      const Outcome got = run_pass(scripted, block);
      EXPECT_EQ(got.message, c.message);
      EXPECT_EQ(got.smax, c.smax);
      if (!c.message.empty()) {
        EXPECT_EQ(got.status, ReadStatus::io_error);
        EXPECT_EQ(got.error_number, EIO);
      }
    }
  }
}

TEST(FaultRead, ReadErrorStaysWithoutReadingAgain) {
  FakeInput scripted("7 ");
  scripted.then_fail(EIO).then("8 9\n");
  ReaderOptions options;
  options.read = scripted.read_function();
  TokenReader reader(-1, std::move(options));
  std::int32_t value = 0;
  ASSERT_EQ(reader.next(value), ReadStatus::ok);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(reader.next(value), ReadStatus::io_error);
  const int calls = scripted.calls();
  EXPECT_EQ(reader.next(value), ReadStatus::io_error);
  EXPECT_EQ(reader.failure().error_number, EIO);
  EXPECT_EQ(scripted.calls(), calls);
  EXPECT_EQ(value, 7);
}

// A non-blocking pipe whose writer writes only after the reader has found
// it empty: the reader has to wait for input (poll) rather than fail or
// call read over and over. Each piece is written only after the reader got
// EAGAIN for it, and a little later, so a spinning reader makes thousands of
// calls where a waiting one makes two per piece.
TEST(FaultRead, NonBlockingPipeWaitsForInput) {
  std::array<int, 2> fds{};
  ASSERT_EQ(::pipe2(fds.data(), O_NONBLOCK | O_CLOEXEC), 0);
  const std::vector<std::string> pieces = {"3\n2 5", "\n4 3\n", "1 10\n"};

  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
  int eagains = 0;
  ReaderOptions options;
  options.block_size = 64;
  options.read = [&](int fd, void* buffer, std::size_t size) {
    const ssize_t got = ::read(fd, buffer, size);
    const int saved = errno;
    {
      const std::lock_guard lock(mutex);
      ++calls;
      if (got < 0 && saved == EAGAIN) ++eagains;
    }
    changed.notify_all();
    errno = saved;
    return got;
  };

  std::thread writer([&] {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      {
        std::unique_lock lock(mutex);
        // The bound only keeps a broken reader from hanging the test.
        if (!changed.wait_for(lock, std::chrono::seconds(10),
                              [&] { return eagains > static_cast<int>(i); })) {
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ASSERT_EQ(::write(fds[1], pieces[i].data(), pieces[i].size()),
                static_cast<ssize_t>(pieces[i].size()));
    }
    ::close(fds[1]);
  });

  TokenReader reader(fds[0], std::move(options));
  const PassResult result = max_area(reader, portable::largest_area);
  writer.join();
  ::close(fds[0]);

  ASSERT_FALSE(result.failure) << describe(*result.failure);
  EXPECT_EQ(result.smax, 12);
  EXPECT_EQ(eagains, 3);
  EXPECT_LE(calls, 8);
}

// ---- One read tried again: retry_read -----------------------------------

// A pipe, closed at the end of the scope.
struct Pipe {
  explicit Pipe(int flags = 0) { EXPECT_EQ(::pipe2(ends.data(), O_CLOEXEC | flags), 0); }
  ~Pipe() {
    for (const int fd : ends) ::close(fd);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  [[nodiscard]] int out() const { return ends[0]; }
  void put(std::string_view bytes) const {
    EXPECT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::array<int, 2> ends{-1, -1};
};

// An attempt that fails with each of `errors` in turn, then returns `then`,
// counting its calls.
struct Scripted {
  std::vector<int> errors;
  ssize_t then = 0;
  int calls = 0;
  ssize_t operator()() {
    const auto at = static_cast<std::size_t>(calls++);
    if (at >= errors.size()) return then;
    errno = errors[at];
    return -1;
  }
};

TEST(RetryRead, RetriesInterruptionsAndWaitsOutWouldBlock) {
  struct Case {
    const char* name;
    std::vector<int> errors;
    ssize_t then;
    ssize_t result;
    int error;  // errno when result is -1
  };
  const std::vector<int> eagains(5, EAGAIN);
  const Case cases[] = {
      {"EINTR thrice, then bytes", {EINTR, EINTR, EINTR}, 5, 5, 0},
      {"EINTR, then the end", {EINTR}, 0, 0, 0},
      {"EIO", {EIO}, 5, -1, EIO},
      {"EINTR, then EIO", {EINTR, EIO}, 5, -1, EIO},
      {"EAGAIN, then bytes", {EAGAIN}, 5, 5, 0},
      // poll says readable each time, yet the reads go on failing (a
      // regular file on some network file systems): a pause each time.
      {"EAGAIN five times while readable, then bytes", eagains, 5, 5, 0},
      {"EAGAIN, EINTR, then EBADF", {EAGAIN, EINTR, EBADF}, 5, -1, EBADF},
  };
  const Pipe readable;
  readable.put("x");
  // A readable descriptor, and none at all (an injected read), which poll
  // would only time out on: the pauses alone wait then.
  for (const int fd : {readable.out(), -1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", descriptor " + std::to_string(fd));
      Scripted attempt{c.errors, c.then};
      errno = 0;
      EXPECT_EQ(retry_read(fd, std::ref(attempt)), c.result);
      if (c.result < 0) {
        EXPECT_EQ(errno, c.error);
      }
      // One call after each failure that is tried again, and no more.
      const auto last = std::find_if(c.errors.begin(), c.errors.end(),
                                     [](int e) { return e != EINTR && e != EAGAIN; });
      EXPECT_EQ(attempt.calls, static_cast<int>(last - c.errors.begin()) + 1);
    }
  }
}

void ignore_signal(int) {}

// A non-blocking pipe, empty until well after the first read: the read
// waits in poll (signals arriving meanwhile do not end it), and is tried
// once more when the bytes come.
TEST(RetryRead, WaitsOnAnEmptyPipeThroughSignals) {
  struct sigaction action {};
  action.sa_handler = ignore_signal;  // no SA_RESTART: poll fails with EINTR
  struct sigaction old {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &old), 0);
  const Pipe pipe(O_NONBLOCK);
  std::atomic<int> calls = 0;
  const pthread_t reader = ::pthread_self();
  std::thread writer([&] {
    while (calls == 0) std::this_thread::yield();
    for (int k = 0; k < 3; ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ::pthread_kill(reader, SIGUSR1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pipe.put("12");
  });
  std::array<char, 8> buffer{};
  const ssize_t got = retry_read(pipe.out(), [&] {
    ++calls;
    return ::read(pipe.out(), buffer.data(), buffer.size());
  });
  const int error = errno;
  writer.join();
  ::sigaction(SIGUSR1, &old, nullptr);
  ASSERT_EQ(got, 2) << std::strerror(error);
  EXPECT_EQ(std::string_view(buffer.data(), 2), "12");
  EXPECT_EQ(calls, 2);
}

// Reads that go on failing with EAGAIN while poll says readable, for some
// 300 ms: pauses that double up to 100 ms make about ten calls of them,
// where a loop of read and poll alone would make hundreds of thousands.
TEST(RetryRead, PausesWhileReadableButWouldBlock) {
  const Pipe readable;
  readable.put("x");
  std::atomic<bool> released = false;
  std::atomic<int> calls = 0;
  std::thread releaser([&] {
    while (calls == 0) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    released = true;
  });
  const ssize_t got = retry_read(readable.out(), [&]() -> ssize_t {
    ++calls;
    if (released) return 1;
    errno = EAGAIN;
    return -1;
  });
  releaser.join();
  EXPECT_EQ(got, 1);
  EXPECT_GE(calls, 2);
  EXPECT_LE(calls, 200) << "the reads spin";
}

// poll(2) fails (other than with EINTR) where the process may have fewer
// descriptors than it polls: with a limit of 0, the wait on EAGAIN fails
// with EINVAL, and that is the read's error.
TEST(RetryRead, PollFailureIsTheReadsError) {
  const Pipe readable;  // made before the limit; poll fails before looking
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  rlimit none = limit;
  none.rlim_cur = 0;
  if (::setrlimit(RLIMIT_NOFILE, &none) != 0) {
    GTEST_SKIP() << "cannot lower the descriptor limit: " << std::strerror(errno);
  }
  Scripted attempt{{EAGAIN, EAGAIN}, 5};
  const ssize_t got = retry_read(readable.out(), std::ref(attempt));
  const int error = errno;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_EQ(got, -1);
  EXPECT_EQ(error, EINVAL) << std::strerror(error);
  EXPECT_EQ(attempt.calls, 1);
}

// A stop, set before the read or while it waits on an empty pipe, ends it:
// stopped, not failed.
TEST(RetryRead, StopEndsTheWait) {
  for (const bool before : {true, false}) {
    SCOPED_TRACE(before ? "stopped before" : "stopped while waiting");
    const Pipe empty(O_NONBLOCK);
    std::atomic<bool> stop = before;
    std::atomic<int> calls = 0;
    std::array<char, 8> buffer{};
    auto read = std::async(std::launch::async, [&] {
      return retry_read_until(empty.out(), stop, [&] {
        ++calls;
        return ::read(empty.out(), buffer.data(), buffer.size());
      });
    });
    while (calls == 0) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    // The bound only keeps a wait that ignores the stop from hanging the
    // test: a byte then ends it.
    const bool ended = read.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!ended) empty.put("x");
    EXPECT_TRUE(ended) << "the stop was not noticed";
    const std::optional<ssize_t> got = read.get();
    EXPECT_FALSE(got.has_value()) << "read " << got.value_or(0);
    EXPECT_EQ(calls, 1);
  }
}

// ---- The program on faulty descriptors ----------------------------------

enum class Output { pipe, dev_full, closed, broken_pipe };

struct Finished {
  int status = 0;  // as from waitpid
  std::string out;
  std::string err;
};

// Runs the built binary with `in` as standard input and standard output as
// `output` says; standard error (and the output pipe) are captured.
Finished run_binary(int in, Output output, bool ignore_sigpipe) {
  std::array<int, 2> out{-1, -1};
  std::array<int, 2> err{-1, -1};
  EXPECT_EQ(::pipe2(err.data(), O_CLOEXEC), 0);
  int child_out = -1;
  if (output == Output::pipe || output == Output::broken_pipe) {
    EXPECT_EQ(::pipe2(out.data(), O_CLOEXEC), 0);
    child_out = out[1];
    if (output == Output::broken_pipe) {
      ::close(out[0]);
      out[0] = -1;
    }
  } else if (output == Output::dev_full) {
    child_out = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    EXPECT_GE(child_out, 0);
  }

  const pid_t pid = test::start_program(in, child_out, err[1], [ignore_sigpipe] {
    ::signal(SIGPIPE, ignore_sigpipe ? SIG_IGN : SIG_DFL);
  });
  EXPECT_GT(pid, 0);
  ::close(err[1]);
  if (child_out >= 0) ::close(child_out);

  Finished finished;
  finished.err = test::read_all(err[0]);
  if (out[0] >= 0) finished.out = test::read_all(out[0]);
  ::close(err[0]);
  if (out[0] >= 0) ::close(out[0]);
  EXPECT_EQ(::waitpid(pid, &finished.status, 0), pid);
  return finished;
}

// Standard input that holds `bytes` and then ends.
int input_of(const std::string& bytes) {
  std::array<int, 2> fds{};
  EXPECT_EQ(::pipe2(fds.data(), O_CLOEXEC), 0);
  EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fds[1]);
  return fds[0];
}

TEST(FaultWrite, FailedWriteIsAnError) {
  struct Case {
    const char* name;
    Output output;
    bool ignore_sigpipe;
    int error;
  };
  const Case cases[] = {
      {"/dev/full", Output::dev_full, false, ENOSPC},
      {"closed standard output", Output::closed, false, EBADF},
      {"broken pipe, SIGPIPE ignored", Output::broken_pipe, true, EPIPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int in = input_of("3\n2 5\n4 3\n1 10\n");
    const Finished got = run_binary(in, c.output, c.ignore_sigpipe);
    ::close(in);
    ASSERT_TRUE(WIFEXITED(got.status)) << got.status;
    EXPECT_EQ(WEXITSTATUS(got.status), 1);
    EXPECT_EQ(got.err, std::string("maxarea: error writing standard output: ") +
                           std::strerror(c.error) + "\n");
  }
}

// Standard output a non-blocking pipe that is full when the program writes
// the answer: the write waits, as a read does, until the reader drains the
// pipe a moment later, and the answer follows what was in it.
TEST(FaultWrite, FullNonBlockingPipeWaitsForRoom) {
  std::array<int, 2> out{};
  ASSERT_EQ(::pipe2(out.data(), O_NONBLOCK | O_CLOEXEC), 0);
  const std::string filler(4096, 'x');
  std::string held;
  for (;;) {
    const ssize_t n = ::write(out[1], filler.data(), filler.size());
    if (n < 0) {
      ASSERT_EQ(errno, EAGAIN);
      break;
    }
    held.append(filler, 0, static_cast<std::size_t>(n));
  }
  ASSERT_EQ(::fcntl(out[0], F_SETFL, 0), 0);  // the test's end blocks; the program's does not
  std::array<int, 2> err{};
  ASSERT_EQ(::pipe2(err.data(), O_CLOEXEC), 0);
  const int in = input_of("3\n2 5\n4 3\n1 10\n");
  const pid_t pid = test::start_program(in, out[1], err[1], [] {});
  ASSERT_GT(pid, 0);
  ::close(in);
  ::close(out[1]);
  ::close(err[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "ended before the pipe had room";
  const std::string got = test::read_all(out[0]);
  const std::string error = test::read_all(err[0]);
  ::close(out[0]);
  ::close(err[0]);
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(error, "");
  EXPECT_TRUE(got == held + "12\n") << got.size() << " bytes, " << held.size() << " held";
}

// As Unix filters do, the program dies of SIGPIPE when nobody reads its
// output any more, and says nothing.
TEST(FaultWrite, BrokenPipeEndsTheProgramBySigpipe) {
  const int in = input_of("3\n2 5\n4 3\n1 10\n");
  const Finished got = run_binary(in, Output::broken_pipe, false);
  ::close(in);
  ASSERT_TRUE(WIFSIGNALED(got.status)) << got.status;
  EXPECT_EQ(WTERMSIG(got.status), SIGPIPE);
  EXPECT_EQ(got.err, "");
}

// A real EIO: a pseudo-terminal whose other side has been closed reads its
// buffered bytes and then fails with EIO.
TEST(FaultProgram, ReadErrorGivesReasonAndNoOutput) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    GTEST_SKIP() << "no pseudo-terminals here";
  }
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  termios raw{};
  ASSERT_EQ(::tcgetattr(slave, &raw), 0);
  ::cfmakeraw(&raw);
  ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);
  const std::string bytes = "3\n2 5\n";
  ASSERT_EQ(::write(slave, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(slave);

  const Finished got = run_binary(master, Output::pipe, false);
  ::close(master);
  ASSERT_TRUE(WIFEXITED(got.status)) << got.status;
  EXPECT_EQ(WEXITSTATUS(got.status), 1);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err,
            std::string("maxarea: error reading standard input: ") + std::strerror(EIO) + "\n");
}

// ---- Descriptors of our own ----------------------------------------------

// In a child with each set of the standard descriptors closed: the
// descriptors it makes are numbered from 3, and once the closed ones are
// held, reading and writing them fails as on a closed one, and a plain
// open(2) takes a number from 3 too. The child writes what went wrong to a
// pipe (numbered from 3, made before anything is closed).
TEST(OwnDescriptors, NeverTakeAStandardNumber) {
  for (int closed = 1; closed < 8; ++closed) {
    SCOPED_TRACE("closed mask " + std::to_string(closed));
    std::array<int, 2> report{};
    ASSERT_EQ(::pipe2(report.data(), O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Only async-signal-safe calls here, and our own functions.
      const auto fail = [&](std::string_view what) {
        static_cast<void>(::write(report[1], what.data(), what.size()));
        ::_exit(1);
      };
      for (int fd = 0; fd < 3; ++fd) {
        if ((closed & (1 << fd)) != 0) ::close(fd);
      }
      const int duplicate = duplicate_own(report[1]);
      if (duplicate < 3) fail("duplicate_own took a standard number");
      const int opened = open_own("/dev/null", O_RDONLY);
      if (opened < 3) fail("open_own took a standard number");
      if (!hold_closed_standard_descriptors()) fail("could not hold");
      std::array<char, 1> byte{};
      for (int fd = 0; fd < 3; ++fd) {
        if ((closed & (1 << fd)) == 0) continue;
        if (::read(fd, byte.data(), 1) != -1 || errno != EBADF) fail("a held one reads");
        if (::write(fd, "x", 1) != -1 || errno != EBADF) fail("a held one writes");
        if (::lseek(fd, 0, SEEK_CUR) != -1 || errno != EBADF) fail("a held one seeks");
        if ((::fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0) fail("a held one stays open on exec");
      }
      const int plain = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (plain < 3) fail("a plain open took a standard number");
      ::_exit(0);
    }
    ::close(report[1]);
    const std::string wrong = test::read_all(report[0]);
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(wrong, "");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

}  // namespace
}  // namespace maxarea
