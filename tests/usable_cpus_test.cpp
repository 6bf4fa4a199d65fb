#include "usable_cpus.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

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

}  // namespace
}  // namespace maxarea
