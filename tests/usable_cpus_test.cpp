#include "usable_cpus.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cpu_mask.hpp"

namespace maxarea {
namespace {

TEST(UsableCpus, AreTheAffinityLoweredToTheQuota) {
  struct Case {
    unsigned affinity;
    const char* cpu_max;
    unsigned usable;
  };
  const Case cases[] = {
      {8, "", 8},
      {8, "max 100000\n", 8},
      {8, "200000 100000\n", 2},
      {8, "150000 100000\n", 2},
      {8, "50000 100000\n", 1},
      {2, "800000 100000\n", 2},
      {1, "max 100000\n", 1},
      {8, "garbage\n", 8},
      {8, "100000 0\n", 8},
      {8, "1x 100000\n", 8},
      {8, "18446744073709551615 100000\n", 8},
      {8, "18446744073709551615 18446744073709551615\n", 1},
      {8, "-1 100000\n", 8},  // cgroup v1's quota and period, read as one text
      {8, "300000 100000\n", 3},
      {0, "", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(usable_cpus(c.affinity, c.cpu_max), c.usable)
        << c.affinity << " [" << c.cpu_max << "]";
  }
  EXPECT_GE(usable_cpus(), 1U);
}

TEST(UsableCpus, FindsTheCgroupOfEachHierarchy) {
  const std::string_view hybrid =
      "12:cpu,cpuacct:/user.slice/job\n"
      "4:memory:/user.slice\n"
      "1:name=systemd:/user.slice/job\n"
      "0::/user.slice/job\n";
  struct Case {
    std::string_view text;
    std::string_view controller;
    std::string_view path;
  };
  const Case cases[] = {
      {hybrid, "", "/user.slice/job"},
      {hybrid, "cpu", "/user.slice/job"},
      {hybrid, "cpuacct", "/user.slice/job"},
      {hybrid, "memory", "/user.slice"},
      {hybrid, "cpuset", ""},
      {"0::/\n", "", "/"},
      {"0::/\n", "cpu", ""},
      {"3:cpuset,cpu:/a\n", "cpu", "/a"},
      {"3:cpuset:/a\n2:cpuacct:/b\n", "cpu", ""},  // a name that only starts alike
      {"garbage\n0::/c", "", "/c"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cgroup_path(c.text, c.controller), c.path) << "[" << c.text << "] " << c.controller;
  }
}

// The kernel's side of sched_getaffinity(2), for CpuMask and usable_cpus():
// each fake logs the sizes it was asked with.
std::vector<std::size_t> affinity_calls;

// A kernel with room for 4096 possible CPUs, of which this thread may use 3
// and 2000: a smaller mask fails with EINVAL.
int wide_affinity(pid_t, std::size_t bytes, cpu_set_t* set) {
  affinity_calls.push_back(bytes);
  if (bytes < 4096 / CHAR_BIT) {
    errno = EINVAL;
    return -1;
  }
  CPU_ZERO_S(bytes, set);
  CPU_SET_S(3, bytes, set);
  CPU_SET_S(2000, bytes, set);
  return 0;
}

int denied_affinity(pid_t, std::size_t bytes, cpu_set_t*) {
  affinity_calls.push_back(bytes);
  errno = EPERM;
  return -1;
}

int endless_einval(pid_t, std::size_t bytes, cpu_set_t*) {
  affinity_calls.push_back(bytes);
  errno = EINVAL;
  return -1;
}

TEST(CpuMask, GrowsUntilTheKernelTakesIt) {
  affinity_calls.clear();
  const std::optional<CpuMask> mask = CpuMask::of_this_thread(wide_affinity);
  ASSERT_TRUE(mask.has_value());
  EXPECT_EQ(affinity_calls, (std::vector<std::size_t>{128, 256, 512}));
  EXPECT_EQ(mask->bytes(), 512U);
  EXPECT_EQ(mask->count(), 2U);
  EXPECT_EQ(mask->cpus(), (std::vector<std::size_t>{3, 2000}));
  EXPECT_TRUE(mask->has(2000));
  EXPECT_FALSE(mask->has(1999));
}

TEST(CpuMask, GivesNothingWhereTheAffinityCannotBeRead) {
  affinity_calls.clear();
  EXPECT_FALSE(CpuMask::of_this_thread(denied_affinity).has_value());
  EXPECT_EQ(affinity_calls.size(), 1U);  // EPERM is not the mask's size
  affinity_calls.clear();
  EXPECT_FALSE(CpuMask::of_this_thread(endless_einval).has_value());
  EXPECT_EQ(affinity_calls.size(), 11U);  // 1024 CPUs to 2^20, then it gives up
  EXPECT_EQ(affinity_calls.back(), std::size_t{1} << 17);
}

TEST(CpuMask, HoldsEveryCpuOfItsRoomAndNoMore) {
  struct Case {
    std::size_t asked;
    std::size_t room;
  };
  for (const Case c : {Case{0, 64}, Case{1, 64}, Case{64, 64}, Case{65, 128}, Case{4096, 4096}}) {
    CpuMask mask(c.asked);
    ASSERT_EQ(mask.room(), c.room) << c.asked;
    EXPECT_EQ(mask.bytes(), c.room / CHAR_BIT);
    EXPECT_EQ(mask.count(), 0U);
    mask.add(c.room - 1);
    mask.add(0);
    mask.add(c.room);  // left out
    mask.add(c.room - 1);
    EXPECT_EQ(mask.count(), 2U) << c.asked;
    EXPECT_EQ(mask.cpus(), (std::vector<std::size_t>{0, c.room - 1})) << c.asked;
    EXPECT_TRUE(mask.has(c.room - 1));
    EXPECT_FALSE(mask.has(c.room));
    EXPECT_FALSE(mask.has(c.room - 2));
    CpuMask moved = std::move(mask);
    EXPECT_EQ(moved.cpus(), (std::vector<std::size_t>{0, c.room - 1}));
    EXPECT_EQ(mask.count(), 0U);  // NOLINT(bugprone-use-after-move): it is empty
    EXPECT_FALSE(mask.has(0));    // NOLINT(bugprone-use-after-move)
  }
}

TEST(CpuMask, OfThisThreadIsTheKernelsAffinity) {
  const std::optional<CpuMask> mask = CpuMask::of_this_thread();
  ASSERT_TRUE(mask.has_value());
  EXPECT_GE(mask->count(), 1U);
  cpu_set_t plain;
  CPU_ZERO(&plain);
  if (::sched_getaffinity(0, sizeof plain, &plain) != 0) {
    GTEST_SKIP() << "more possible CPUs than a cpu_set_t holds: no plain mask to compare";
  }
  EXPECT_EQ(mask->count(), static_cast<std::size_t>(CPU_COUNT(&plain)));
  for (const std::size_t cpu : mask->cpus()) EXPECT_TRUE(CPU_ISSET(cpu, &plain)) << cpu;
}

}  // namespace
}  // namespace maxarea
