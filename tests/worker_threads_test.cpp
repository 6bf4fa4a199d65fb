// The thread group: every worker runs once, each thread with all the allowed
// CPUs once running; a throw on any worker stops the others, all are joined
// and the throw reaches the caller; threads or stacks the system refuses
// leave fewer workers, never one running after the group returns.
#include "file_pass/worker_threads.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "cpu_mask.hpp"
#include "thread_hooks.hpp"

namespace maxarea {
namespace {

using fixtures::ThreadLimit;

// What the workers did: which ran, which have ended, and whether any, told
// to wait for a stop, waited in vain.
struct Record {
  std::mutex mutex;
  std::condition_variable changed;
  bool stopped = false;
  std::multiset<unsigned> ran;
  int ended = 0;
  bool waited_in_vain = false;

  void start(unsigned worker) {
    const std::lock_guard lock(mutex);
    ran.insert(worker);
  }
  void end() {
    const std::lock_guard lock(mutex);
    ++ended;
  }
  // Waits for stop(), as a worker waits for work that will not come.
  void wait_for_stop() {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return stopped; })) {
      waited_in_vain = true;
    }
  }
  void stop() {
    {
      const std::lock_guard lock(mutex);
      stopped = true;
    }
    changed.notify_all();
  }
};

std::set<unsigned> first(unsigned n) {
  std::set<unsigned> workers;
  for (unsigned i = 0; i < n; ++i) workers.insert(i);
  return workers;
}

TEST(WorkerThreads, RunsEveryWorkerOnceWithEveryAllowedCpu) {
  const std::optional<CpuMask> allowed = CpuMask::of_this_thread();
  ASSERT_TRUE(allowed);
  for (const unsigned n : {1U, 2U, 5U, 16U}) {
    Record record;
    std::atomic<int> narrowed = 0;
    const unsigned ran = run_workers(
        n,
        [&](unsigned i) {
          record.start(i);
          const std::optional<CpuMask> mine = CpuMask::of_this_thread();
          if (!mine || mine->cpus() != allowed->cpus()) ++narrowed;
          record.end();
        },
        [&] { record.stop(); });
    EXPECT_EQ(ran, n);
    EXPECT_EQ(std::set<unsigned>(record.ran.begin(), record.ran.end()), first(n));
    EXPECT_EQ(record.ran.size(), n) << "a worker ran twice";
    EXPECT_EQ(record.ended, static_cast<int>(n));
    EXPECT_EQ(narrowed, 0) << "a thread kept the one CPU it started on";
  }
}

// The others wait until stopped, as workers wait for chunks; the one that
// throws must stop them, whether it is the caller or a thread.
TEST(WorkerThreads, AThrowStopsTheOthersAndReachesTheCallerOnceAllHaveEnded) {
  constexpr unsigned kWorkers = 6;
  for (const unsigned thrower : {0U, 1U, kWorkers - 1}) {
    SCOPED_TRACE(thrower);
    Record record;
    const auto body = [&](unsigned i) {
      record.start(i);
      if (i == thrower) throw std::runtime_error("worker");
      record.wait_for_stop();
      record.end();
    };
    EXPECT_THROW(run_workers(kWorkers, body, [&] { record.stop(); }), std::runtime_error);
    const std::lock_guard lock(record.mutex);
    EXPECT_TRUE(record.stopped);
    EXPECT_FALSE(record.waited_in_vain) << "a worker was left waiting";
    EXPECT_EQ(record.ran.size(), kWorkers);
    EXPECT_EQ(record.ended, static_cast<int>(kWorkers - 1)) << "a worker still ran after return";
  }
}

// Refused threads, or no stacks: the workers from the first refused one on
// never run, the others all end before run_workers returns.
TEST(WorkerThreads, StartsFewerWhereTheSystemRefuses) {
  constexpr unsigned kWorkers = 8;
  struct Case {
    const char* name;
    ThreadHooks (*hooks)();
    unsigned ran;
  };
  const Case cases[] = {
      {"no thread", [] { return ThreadLimit::allow(0); }, 1},
      {"the third refused", [] { return ThreadLimit::allow(2); }, 3},
      {"no stacks", [] { return ThreadLimit::no_stacks(); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record record;
    const ThreadHooks hooks = c.hooks();
    const unsigned ran = run_workers(
        kWorkers,
        [&](unsigned i) {
          record.start(i);
          record.end();
        },
        [&] { record.stop(); }, hooks);
    EXPECT_EQ(ran, c.ran);
    const std::lock_guard lock(record.mutex);
    EXPECT_EQ(std::set<unsigned>(record.ran.begin(), record.ran.end()), first(c.ran));
    EXPECT_EQ(record.ended, static_cast<int>(c.ran));
  }
}

}  // namespace
}  // namespace maxarea
