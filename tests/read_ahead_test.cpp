// The read-ahead behind the token reader: when it starts, that the read
// function is never called from two threads at once, that what a read ahead
// finds is only reported when its block is asked for, that the program
// exits when the pass is done even though standard input never ends, that
// its descriptor takes no standard number, and that a file refusing its
// O_DIRECT reads is read on without them, or with aligned reads where it
// cannot be opened again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fake_input.hpp"
#include "kernels/kernels.hpp"
#include "program.hpp"
#include "streams.hpp"
#include "token_reader.hpp"

namespace maxarea {
namespace {

using fixtures::FakeInput;

TEST(ReadAhead, StartsOnlyForWholeBlocksAndNeverReadsConcurrently) {
  std::vector<std::int32_t> many;
  const std::string long_text = fixtures::long_stream(many);
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::int32_t> values;
    std::size_t limit;  // bytes a read delivers at most
    bool another_cpu;   // what the reader is told when it would read ahead
    bool ahead;         // reads happen on a second thread
  };
  const std::size_t kBlock = 64;
  const Case cases[] = {
      {"fits one block", "3\n2 5\n4 3\n1 10\n", {3, 2, 5, 4, 3, 1, 10}, kBlock, true, false},
      {"short reads only", long_text, many, kBlock - 1, true, false},
      {"whole blocks", long_text, many, kBlock, true, true},
      {"whole blocks, one CPU", long_text, many, kBlock, false, false},
  };
  std::vector<std::pair<std::string_view, BulkDecoder>> decoders = {{"exact", nullptr}};
  for (const Kernels& set : built_kernels()) {
    if (set.runs_here() && set.decode != nullptr) decoders.emplace_back(set.name, set.decode);
  }
  for (const Case& c : cases) {
    for (const auto& [name, decoder] : decoders) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::string(name));
      FakeInput input(c.text);
      input.limit_calls(c.limit).widen_overlaps();
      ReaderOptions options;
      options.block_size = kBlock;
      options.read_ahead_from = 1;
      options.read = input.read_function();
      options.decoder = decoder;
      int asked = 0;
      options.another_cpu = [&asked, &c] {
        ++asked;
        return c.another_cpu;
      };
      std::vector<std::int32_t> got;
      {
        TokenReader reader(-1, std::move(options));
        std::int32_t value = 0;
        while (reader.next(value) == ReadStatus::ok) got.push_back(value);
        EXPECT_EQ(reader.failure().status, ReadStatus::end_of_input);
      }
      EXPECT_EQ(got, c.values);
      EXPECT_FALSE(input.overlapped());
      const std::set<std::thread::id> threads = input.threads();
      EXPECT_EQ(threads.size(), c.ahead ? 2U : 1U);
      EXPECT_EQ(threads.count(std::this_thread::get_id()), 1U) << "the first read is the caller's";
      EXPECT_LE(asked, 1);
    }
  }
}

// The read ahead reaches the fault while the caller is still on an earlier
// block; the fault shows only when the caller asks for its block.
TEST(ReadAhead, FaultsAreSeenOnlyWhenTheirBlockIsAskedFor) {
  enum class Fault { error, end_then_data, would_block };
  struct Case {
    const char* name;
    Fault fault;
    ReadStatus status;  // when the block after the data is asked for
  };
  const Case cases[] = {
      {"read error", Fault::error, ReadStatus::io_error},
      {"end of input, then more bytes", Fault::end_then_data, ReadStatus::end_of_input},
      {"nothing to read yet, for ever", Fault::would_block, ReadStatus::ok},
  };
  // A non-blocking pipe that stays empty, for the wait on EAGAIN.
  std::array<int, 2> empty{};
  ASSERT_EQ(::pipe2(empty.data(), O_NONBLOCK | O_CLOEXEC), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Three whole blocks, then the fault.
    FakeInput input;
    input.then("1 2 ").then("3 4 ").then("5 6\n").expect_requests(4, SIZE_MAX);
    const std::size_t fault_at = input.bytes().size();
    switch (c.fault) {
      case Fault::error:
        input.fail_at(fault_at, EIO, FakeInput::Lasting::for_good);
        break;
      case Fault::end_then_data:
        input.then_end().then("7");  // a byte nobody may read
        break;
      case Fault::would_block:
        input.fail_at(fault_at, EAGAIN, FakeInput::Lasting::for_good);
        break;
    }
    ReaderOptions options;
    options.block_size = 4;
    options.read_ahead_from = 1;
    options.read = input.read_function();
    {
      TokenReader reader(empty[0], std::move(options));
      std::int32_t value = 0;
      for (const std::int32_t want : {1, 2, 3}) {
        ASSERT_EQ(reader.next(value), ReadStatus::ok);
        EXPECT_EQ(value, want);
      }
      ASSERT_TRUE(input.wait_for_call_at(fault_at));
      for (const std::int32_t want : {4, 5, 6}) {
        ASSERT_EQ(reader.next(value), ReadStatus::ok);
        EXPECT_EQ(value, want);
      }
      EXPECT_EQ(reader.failure().status, ReadStatus::ok);
      // The pass would stop here; the block after is never asked for. The
      // caller waiting on EAGAIN for ever is not tried.
      if (c.status != ReadStatus::ok) {
        EXPECT_EQ(reader.next(value), c.status);
        EXPECT_EQ(reader.failure().status, c.status);
        if (c.status == ReadStatus::io_error) {
          EXPECT_EQ(reader.failure().error_number, EIO);
        }
      }
    }
    if (c.fault != Fault::would_block) {
      EXPECT_EQ(input.calls_after_failure() + input.calls_after_end(), 0);
    }
  }
  ::close(empty[0]);
  ::close(empty[1]);
}

// Before the caller moves the descriptor's offset, stop_reading() must see
// the read ahead finish the read it is in, and start no other.
TEST(ReadAhead, StopReadingWaitsForTheReadInFlight) {
  FakeInput input("1 2 3 4 5 6 7 8 ");
  const ReadFunction serve = input.read_function();
  std::atomic<int> inside = 0;
  std::atomic<bool> slow_read_started = false;
  ReaderOptions options;
  options.block_size = 4;
  options.read_ahead_from = 1;
  // The third read, the read ahead's second, is slow.
  options.read = [&, calls = 0](int fd, void* buffer, std::size_t size) mutable {
    ++inside;
    if (++calls == 3) {
      slow_read_started = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const ssize_t got = serve(fd, buffer, size);
    --inside;
    return got;
  };
  TokenReader reader(-1, std::move(options));
  std::int32_t value = 0;
  for (const std::int32_t want : {1, 2, 3}) {
    ASSERT_EQ(reader.next(value), ReadStatus::ok);
    EXPECT_EQ(value, want);
  }
  while (!slow_read_started) std::this_thread::yield();
  EXPECT_TRUE(reader.stop_reading());
  EXPECT_EQ(inside, 0) << "a read is still in flight";
  const int calls = input.calls();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(input.calls(), calls) << "a read started after stop_reading()";
  // What the current block holds is still there; then the reading is over.
  ASSERT_EQ(reader.next(value), ReadStatus::ok);
  EXPECT_EQ(value, 4);
  EXPECT_EQ(reader.next(value), ReadStatus::cancelled);
}

// On a pipe, a read ahead blocked in read(2) may never return: stop_reading()
// says so at once instead of waiting for it.
TEST(ReadAhead, StopReadingDoesNotWaitOnAPipe) {
  std::array<int, 2> in{};
  ASSERT_EQ(::pipe2(in.data(), O_CLOEXEC), 0);
  ASSERT_EQ(::write(in[1], "1 2 3 4 ", 8), 8);
  ReaderOptions options;
  options.block_size = 4;
  options.read_ahead_from = 1;
  {
    TokenReader reader(in[0], std::move(options));
    std::int32_t value = 0;
    for (const std::int32_t want : {1, 2, 3}) {
      ASSERT_EQ(reader.next(value), ReadStatus::ok);
      EXPECT_EQ(value, want);
    }
    // Time for the read ahead to block on the empty pipe.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto stopped = std::async(std::launch::async, [&reader] { return reader.stop_reading(); });
    // The bound only keeps a stop_reading() that hangs from hanging the test.
    const bool returned = stopped.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "stop_reading() waits on a read from a pipe";
    ::close(in[1]);  // ends the blocked read, if the test failed
    EXPECT_FALSE(stopped.get());
  }
  ::close(in[0]);
}

// The program's read ahead is blocked in read(2) on a pipe that never ends
// when the pass is done; the program must still exit at once.
TEST(ReadAhead, ProgramExitsWhileStandardInputStaysOpen) {
  std::array<int, 2> in{};
  ASSERT_EQ(::pipe2(in.data(), O_CLOEXEC), 0);
  // Room for the whole input, so that the first reads fill whole blocks.
  constexpr int kPipeSize = 1 << 20;
  if (::fcntl(in[1], F_SETPIPE_SZ, kPipeSize) < kPipeSize) {
    GTEST_SKIP() << "cannot enlarge a pipe here";
  }
  const std::string input =
      "2\n1 2\n" + std::string(3 * ReaderOptions{}.block_size / 2, ' ') + "\n3 4\n";
  ASSERT_LT(input.size(), std::size_t{kPipeSize});
  ASSERT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));

  // The bound only keeps a program that hangs from hanging the test.
  test::Run run{
      .in = test::descriptor(in[0]), .out = test::pipe(), .limit = std::chrono::seconds(60)};
  const test::Finished got = test::run_program(run);
  ::close(in[0]);
  ::close(in[1]);  // only now does standard input end
  ASSERT_TRUE(got.started) << std::strerror(got.reason);
  ASSERT_FALSE(got.timed_out) << "the program did not exit while standard input stayed open";
  ASSERT_TRUE(WIFEXITED(got.wait_status)) << got.wait_status;
  EXPECT_EQ(WEXITSTATUS(got.wait_status), 0);
  EXPECT_EQ(got.output, "12\n");
}

// A file whose reads the kernel refuses with EINVAL, as it refuses O_DIRECT
// reads that are not aligned to the device's blocks, from the read ahead's
// first read on: the file is opened again without O_DIRECT at the offset
// the reads reached, and read on from there, on the read ahead's thread.
TEST(ReadAhead, ReadsAFileThatRefusesDirectReadsWithoutThem) {
  std::vector<std::int32_t> values;
  const std::string text = fixtures::long_stream(values);
  std::string path = (std::filesystem::temp_directory_path() / "maxarea-direct-XXXXXX").string();
  const int made = ::mkstemp(path.data());
  ASSERT_GE(made, 0);
  ASSERT_EQ(::write(made, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(made);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ::unlink(path.c_str());
  ASSERT_GE(fd, 0);
  if (::fcntl(fd, F_SETFL, O_DIRECT) != 0) {
    const int error = errno;
    ::close(fd);
    GTEST_SKIP() << "this file system refuses O_DIRECT: " << std::strerror(error);
  }
  ASSERT_EQ(::fcntl(fd, F_SETFL, 0), 0);
  // The second read, the read ahead's first, finds O_DIRECT set and fails.
  std::mutex mutex;
  std::vector<int> fds;
  std::set<std::thread::id> threads;
  int direct_reads = 0;
  ReaderOptions options;
  options.block_size = 4096;
  options.read_ahead_from = 1;
  options.read = [&](int on, void* buffer, std::size_t size) -> ssize_t {
    {
      const std::lock_guard lock(mutex);
      fds.push_back(on);
      threads.insert(std::this_thread::get_id());
      if (fds.size() == 2) {
        ::fcntl(on, F_SETFL, O_DIRECT);
        errno = EINVAL;
        return -1;
      }
      if ((::fcntl(on, F_GETFL) & O_DIRECT) != 0) ++direct_reads;
    }
    return ::read(on, buffer, size);
  };
  std::vector<std::int32_t> got;
  {
    TokenReader reader(fd, std::move(options));
    std::int32_t value = 0;
    while (reader.next(value) == ReadStatus::ok) got.push_back(value);
    EXPECT_EQ(reader.failure().status, ReadStatus::end_of_input);
  }
  ::close(fd);
  EXPECT_EQ(got, values);
  EXPECT_EQ(threads.size(), 2U);
  ASSERT_GT(fds.size(), 3U);
  EXPECT_NE(fds[2], fd) << "read on with the descriptor that has O_DIRECT";
  EXPECT_GE(fds[2], 3);
  EXPECT_TRUE(std::all_of(fds.begin() + 2, fds.end(), [&](int on) { return on == fds[2]; }));
  EXPECT_EQ(direct_reads, 0);
}

// A file that refuses every read not aligned as O_DIRECT wants, and that
// cannot be opened again (a memfd without O_DIRECT stands for its
// descriptor, for its offset; the kernel reports no alignment for it):
// read with preads aligned to 4096 in memory, offset and size, from where
// its offset stands, on the caller's thread and read ahead, with blocks
// smaller and larger than that; the offset and the flags are left as they
// were. A failed pread is the read's error.
TEST(ReadAhead, ReadsAFileThatCannotBeOpenedAgainWithAlignedReads) {
  std::vector<std::int32_t> values;
  const std::string text = fixtures::long_stream(values);
  const int fd = ::memfd_create("maxarea-direct", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  const int flags = ::fcntl(fd, F_GETFL);
  const auto refuse = [](int, void*, std::size_t) -> ssize_t {
    errno = EINVAL;
    return -1;
  };
  struct Blocks {
    std::size_t size;
    bool read_ahead;
  };
  for (const std::size_t start : {0U, 1U, 4095U, 4096U, 10000U}) {
    for (const Blocks blocks : {Blocks{7, false}, Blocks{4096, false}, Blocks{65536, true}}) {
      SCOPED_TRACE("from " + std::to_string(start) + ", blocks of " + std::to_string(blocks.size));
      FakeInput input(std::string(start, 'x') + text);
      input.refuse_unaligned(4096, 4096);
      ASSERT_EQ(::lseek(fd, static_cast<off_t>(start), SEEK_SET), static_cast<off_t>(start));
      ReaderOptions options;
      options.block_size = blocks.size;
      options.read_ahead = blocks.read_ahead;
      options.read_ahead_from = 1;
      options.read = refuse;
      options.pread = input.pread_function();
      std::vector<std::int32_t> got;
      {
        TokenReader reader(fd, std::move(options));
        std::int32_t value = 0;
        while (reader.next(value) == ReadStatus::ok) got.push_back(value);
        EXPECT_EQ(reader.failure().status, ReadStatus::end_of_input);
      }
      EXPECT_EQ(got, values);
      EXPECT_EQ(input.refused(), 0);
      // Full aligned reads start the read ahead, as full blocks do.
      EXPECT_EQ(input.threads().size(), blocks.read_ahead ? 2U : 1U);
      EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(start));
      EXPECT_EQ(::fcntl(fd, F_GETFL), flags);
    }
  }
  FakeInput broken(text);
  broken.refuse_unaligned(4096, 4096).fail_at(8192, EIO, FakeInput::Lasting::for_good);
  ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  ReaderOptions options;
  options.read = refuse;
  options.pread = broken.pread_function();
  options.block_size = 4096;
  TokenReader reader(fd, std::move(options));
  std::int32_t value = 0;
  while (reader.next(value) == ReadStatus::ok) {
  }
  EXPECT_EQ(reader.failure().status, ReadStatus::io_error);
  EXPECT_EQ(reader.failure().error_number, EIO);
  ::close(fd);
}

// The read ahead reads a duplicate of its own, which must not take the
// number of a closed standard descriptor: whatever is written there would
// go into the input. With 0, 1 and 2 closed for a moment in this process
// (nothing is written meanwhile), none of them is open while it reads.
TEST(ReadAhead, ItsDescriptorTakesNoStandardNumber) {
  std::array<int, 2> in{};
  ASSERT_EQ(::pipe2(in.data(), O_CLOEXEC), 0);
  const std::string text = "1 2 3 4 5 6 7 8 ";
  ASSERT_EQ(::write(in[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(in[1]);
  std::fflush(nullptr);
  std::array<int, 3> saved{};
  for (int fd = 0; fd < 3; ++fd) {
    saved[static_cast<std::size_t>(fd)] = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ASSERT_GE(saved[static_cast<std::size_t>(fd)], 3);
  }
  for (int fd = 0; fd < 3; ++fd) ::close(fd);
  struct stat pipe_status {};
  ASSERT_EQ(::fstat(in[0], &pipe_status), 0);
  // Whether `fd` is open on the input: a runtime of a sanitizer may open
  // files of its own meanwhile, which take the free numbers too.
  const auto on_input = [&pipe_status](int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && status.st_dev == pipe_status.st_dev &&
           status.st_ino == pipe_status.st_ino;
  };
  std::vector<std::int32_t> got;
  int open_standard = 0;  // how many of 0, 1 and 2 were the input while reading ahead
  {
    ReaderOptions options;
    options.block_size = 4;
    options.read_ahead_from = 1;
    TokenReader reader(in[0], std::move(options));
    std::int32_t value = 0;
    while (reader.next(value) == ReadStatus::ok) {
      got.push_back(value);
      if (got.size() == 3) {
        for (int fd = 0; fd < 3; ++fd) open_standard += on_input(fd) ? 1 : 0;
      }
    }
  }
  for (int fd = 0; fd < 3; ++fd) {
    ::dup2(saved[static_cast<std::size_t>(fd)], fd);
    ::close(saved[static_cast<std::size_t>(fd)]);
  }
  ::close(in[0]);
  EXPECT_EQ(got, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(open_standard, 0);
}

}  // namespace
}  // namespace maxarea
