// How many threads the built program starts, counted with ptrace on a
// process whose affinity allows a given number of CPUs: a worker per usable
// CPU but one (the main thread is worker 0) for a large regular file, a
// read-ahead thread for a stream of whole blocks where a second CPU may run
// it, and none for a small input. Each run's answer is checked too.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "cpu_mask.hpp"
#include "file_pass/parallel_pass.hpp"
#include "program.hpp"
#include "token_reader.hpp"
#include "usable_cpus.hpp"

namespace maxarea {
namespace {

// A sanitizer's runtime may start threads of its own: ThreadSanitizer's
// starts a background thread with the program's first thread (or, in some
// versions, at start-up).
using test::kSanitized;
using test::kThreadSanitizer;

// Threads a sanitizer's runtime adds to `ours` threads of the program's,
// where a run that makes none of its own showed `idle`.
int runtime_threads(int ours, int idle) {
  return kThreadSanitizer && ours > 0 ? std::max(idle, 1) : idle;
}

// The exit statuses of a child that could not be set up.
constexpr int kNoAffinity = 125;
constexpr int kNoPtrace = 126;

// The first `n` CPUs this thread may run on.
std::optional<CpuMask> first_cpus(std::size_t n) {
  const std::optional<CpuMask> all = CpuMask::of_this_thread();
  if (!all || all->count() < n) return std::nullopt;
  const std::vector<std::size_t> cpus = all->cpus();
  CpuMask some(cpus[n - 1] + 1);
  for (std::size_t i = 0; i < n; ++i) some.add(cpus[i]);
  return some;
}

// What usable_cpus() gives a process on `cpus`: it is asked on a thread
// with that affinity, so that a cgroup quota lowers it as it lowers the
// program's.
unsigned usable_on(const CpuMask& cpus) {
  unsigned usable = 0;
  std::thread([&] {
    if (::sched_setaffinity(0, cpus.bytes(), cpus.set()) == 0) usable = usable_cpus();
  }).join();
  return usable;
}

// A file in memory (a memfd is a regular file) holding `bytes`, at offset 0.
int file_of(const std::string& bytes) {
  const int fd = ::memfd_create("maxarea-threads", MFD_CLOEXEC);
  EXPECT_GE(fd, 0) << std::strerror(errno);
  EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  return fd;
}

// A pipe already holding all of `bytes` and closed at the writer's end, so
// that each read fills the program's block while bytes are left: -1 where
// a pipe cannot be made large enough.
int pipe_of(const std::string& bytes) {
  int ends[2] = {-1, -1};
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const int size = ::fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(bytes.size()));
  if (size < 0 || static_cast<std::size_t>(size) < bytes.size()) {
    ::close(ends[0]);
    ::close(ends[1]);
    return -1;
  }
  EXPECT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(ends[1]);
  return ends[0];
}

// `count`, then that many pairs "3 4" with "1000 999" among them: 999000
// is the answer.
std::string pairs_text(std::size_t count) {
  std::string text = std::to_string(count) + "\n";
  text.reserve(text.size() + 4 * count + 8);
  for (std::size_t i = 0; i < count; ++i) text += i == count / 3 ? "1000 999\n" : "3 4\n";
  return text;
}

// The test's environment for a traced program, with LeakSanitizer's check
// at exit turned off: it stops the program's threads with ptrace, which a
// traced process refuses. Other options in ASAN_OPTIONS are kept.
class TracedEnvironment {
 public:
  TracedEnvironment() {
    std::string options = "ASAN_OPTIONS=";
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::string_view(*entry).starts_with(options)) {
        options = std::string(*entry) + ":";
      } else {
        words_.push_back(*entry);
      }
    }
    asan_options_ = options + "detect_leaks=0";
    words_.push_back(asan_options_.data());
    words_.push_back(nullptr);
  }
  [[nodiscard]] char* const* get() const { return words_.data(); }

 private:
  std::string asan_options_;
  std::vector<char*> words_;
};

// ptrace's data argument, a pointer by type, that carries a number.
void* as_data(long value) { return reinterpret_cast<void*>(value); }

struct Traced {
  bool ran = false;
  std::string skip;  // why it did not run, where the machine is the cause
  int threads = 0;   // threads the program made
  int status = -1;   // as from waitpid
  std::string out;
  std::string err;
};

// Runs the program on `cpus` with `in` as its standard input, under ptrace,
// and counts the threads it creates: each clone that the kernel reports
// (PTRACE_O_TRACECLONE) and whose new task is in the program's thread group.
Traced run_traced(int in, const CpuMask& cpus) {
  Traced traced;
  const int out = ::memfd_create("maxarea-out", MFD_CLOEXEC);
  const int err = ::memfd_create("maxarea-err", MFD_CLOEXEC);
  EXPECT_GE(out, 0);
  EXPECT_GE(err, 0);
  const TracedEnvironment env;
  const pid_t pid = test::start_program(
      in, out, err,
      [&cpus] {
        if (::sched_setaffinity(0, cpus.bytes(), cpus.set()) != 0) ::_exit(kNoAffinity);
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(kNoPtrace);
      },
      env.get());
  EXPECT_GT(pid, 0) << std::strerror(errno);
  if (pid <= 0) return traced;

  // The program stops with SIGTRAP once exec has succeeded.
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == kNoPtrace) {
      traced.skip = "ptrace is refused here";
    } else {
      ADD_FAILURE() << (WEXITSTATUS(status) == kNoAffinity ? "the affinity cannot be set"
                                                           : "the program did not start");
    }
  } else if (!WIFSTOPPED(status) || WSTOPSIG(status) != SIGTRAP ||
             ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                      as_data(PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL)) != 0 ||
             ::ptrace(PTRACE_CONT, pid, nullptr, nullptr) != 0) {
    traced.skip = "the program cannot be traced here";
    ::kill(pid, SIGKILL);
    while (!WIFEXITED(status) && !WIFSIGNALED(status) && ::waitpid(pid, &status, 0) == pid) {
    }
  } else {
    traced.ran = true;
    // Each new thread starts with a SIGSTOP of its own, which is swallowed;
    // any other signal is delivered. Every thread's end is reaped here
    // (__WALL); the main thread's is reported last.
    std::set<pid_t> started;
    for (;;) {
      const pid_t tid = ::waitpid(-1, &status, __WALL);
      if (tid < 0) {
        EXPECT_EQ(errno, EINTR) << std::strerror(errno);
        if (errno == EINTR) continue;
        break;
      }
      if (!WIFSTOPPED(status)) {
        if (tid == pid) break;
        continue;
      }
      int deliver = WSTOPSIG(status);
      if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_CLONE << 8))) {
        unsigned long made = 0;
        if (::ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &made) == 0 &&
            ::access(("/proc/" + std::to_string(pid) + "/task/" + std::to_string(made)).c_str(),
                     F_OK) == 0) {
          ++traced.threads;
        }
        deliver = 0;
      } else if (tid != pid && deliver == SIGSTOP && started.insert(tid).second) {
        deliver = 0;
      }
      ::ptrace(PTRACE_CONT, tid, nullptr, as_data(deliver));
    }
    traced.status = status;
  }
  for (const auto& [fd, text] : {std::pair{out, &traced.out}, std::pair{err, &traced.err}}) {
    ::lseek(fd, 0, SEEK_SET);
    *text = test::read_all(fd);
    ::close(fd);
  }
  return traced;
}

enum class Input { small_file, file_below_parallel, large_file, pipe };

struct Case {
  const char* name;
  Input input;
  std::size_t pairs;
};

// Threads the program should make on `usable` CPUs for `input`.
int expected_threads(Input input, unsigned usable) {
  switch (input) {
    case Input::small_file:
      return 0;
    case Input::large_file:
      // The file pass where a second CPU may run it, else the stream,
      // which does not read ahead on one CPU.
      return usable >= 2 ? static_cast<int>(workers_for(usable)) - 1 : 0;
    case Input::file_below_parallel:
    case Input::pipe:
      return usable >= 2 ? 1 : 0;
  }
  return -1;
}

// The number of CPUs a run allows; 0 for all of them.
class ThreadsTest : public testing::TestWithParam<std::size_t> {};

TEST_P(ThreadsTest, OnePerUsableCpuForALargeFileAndAReadAheadForAStream) {
  if (test::kEmulated) GTEST_SKIP() << "the emulator makes threads of its own";
  const std::optional<CpuMask> all = CpuMask::of_this_thread();
  ASSERT_TRUE(all);
  const std::size_t n = GetParam() == 0 ? all->count() : GetParam();
  const std::optional<CpuMask> cpus = first_cpus(n);
  if (!cpus) GTEST_SKIP() << "this machine lets the test use fewer than " << n << " CPUs";
  const unsigned usable = usable_on(*cpus);
  ASSERT_GE(usable, 1U);

  // Pairs of 4 bytes: three blocks' worth, or a large file of at least
  // 24 MiB, a chunk for every worker.
  const std::size_t blocks = 3 * ReaderOptions{}.block_size / 4;
  const std::size_t large = (std::max<std::size_t>(24, kMostWorkers) << 20) / 4;
  const Case cases[] = {
      {"small file", Input::small_file, 3},
      {"file below the parallel size", Input::file_below_parallel, blocks},
      {"large file", Input::large_file, large},
      {"pipe", Input::pipe, blocks},
  };
  // Under a sanitizer, the run on the small file (the first), which makes
  // no thread of the program's, shows those of the runtime; elsewhere there
  // are none.
  int idle = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(n) + " CPUs, " +
                 std::to_string(usable) + " usable");
    const std::string text = pairs_text(c.pairs);
    if (c.input == Input::large_file) {
      ASSERT_GE(text.size() / chunk_size_for(text.size(), usable), workers_for(usable));
    }
    const int in = c.input == Input::pipe ? pipe_of(text) : file_of(text);
    if (in < 0) GTEST_SKIP() << "a pipe cannot hold " << text.size() << " bytes here";
    const Traced got = run_traced(in, *cpus);
    ::close(in);
    if (!got.skip.empty()) GTEST_SKIP() << got.skip;
    ASSERT_TRUE(got.ran);
    ASSERT_TRUE(WIFEXITED(got.status)) << got.status << ": " << got.err;
    EXPECT_EQ(WEXITSTATUS(got.status), 0) << got.err;
    EXPECT_EQ(got.out, "999000\n");
    if (c.input == Input::small_file && kSanitized) idle = got.threads;
    const int ours = expected_threads(c.input, usable);
    EXPECT_EQ(got.threads, ours + runtime_threads(ours, idle));
  }
}

INSTANTIATE_TEST_SUITE_P(Cpus, ThreadsTest, testing::Values(1, 2, 3, 0),
                         [](const testing::TestParamInfo<std::size_t>& param) {
                           return param.param == 0 ? std::string("All")
                                                   : std::to_string(param.param);
                         });

}  // namespace
}  // namespace maxarea
