/*
 * Checks how many CPUs a thread may use: its affinity, lowered to the smallest cgroup CPU quota
 * that covers it, and at least 1. The parsing tests pass in plain text; the CpuMask tests replace
 * the kernel's affinity call with fakes, which log the sizes asked in a shared vector that a test
 * must clear before it checks the log. The cgroup tests write a small /proc and /sys below a
 * temporary directory and pass that directory as the root, together with a fake affinity, so that
 * results don't depend on the machine. The last test feeds the same reader through a FIFO from a
 * second thread.
 */
#include "usable_cpus.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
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
  // A quota is divided by its period and rounded up: 150000 / 100000 is 1.5 and gives 2. Text that
  // doesn't parse whole, or a period of 0, counts as no quota. The largest 64-bit quota guards the
  // rounding: adding period - 1 before dividing would wrap to 99998 and yield 0 instead of no
  // limit. An affinity of 0 still gives 1.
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
  // With no arguments the real machine is asked, so only bounds can be checked: a quota may lower
  // the result below the affinity's count but never raise it above.
  EXPECT_GE(usable_cpus(), 1U);
  EXPECT_LE(usable_cpus(), CpuMask::of_this_thread()->count());
}

// Each line reads id:controllers:path. The controller must equal one whole name of the
// comma-separated list, and an empty controller picks the line whose list is empty, the one of
// cgroup v2. No match gives an empty path, which stays distinct from the root's "/".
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
  // 4096 CPUs need 512 bytes. The size is refused for the CPUs that are possible, not those
  // allowed: CPU 2000 sits in byte 250 and would fit in 256 bytes, yet that size fails too.
  if (bytes < 4096 / CHAR_BIT) {
    errno = EINVAL;
    return -1;
  }
  CPU_ZERO_S(bytes, set);
  CPU_SET_S(3, bytes, set);
  CPU_SET_S(2000, bytes, set);
  return 0;
}

// Fails with an error that a larger mask can't cure, so a caller should stop after one call.
int denied_affinity(pid_t, std::size_t bytes, cpu_set_t*) {
  affinity_calls.push_back(bytes);
  errno = EPERM;
  return -1;
}

// Refuses every size, so growth ends only if the caller has a limit of its own.
int endless_einval(pid_t, std::size_t bytes, cpu_set_t*) {
  affinity_calls.push_back(bytes);
  errno = EINVAL;
  return -1;
}

// Larger than the quotas the trees use to lower the result, so a result of 16 there means that no
// quota took effect.
constexpr unsigned kTreeCpus = 16;

// CPUs 0 to kTreeCpus - 1, for the cgroup trees.
int sixteen_cpus(pid_t, std::size_t bytes, cpu_set_t* set) {
  CPU_ZERO_S(bytes, set);
  for (unsigned cpu = 0; cpu < kTreeCpus; ++cpu) CPU_SET_S(cpu, bytes, set);
  return 0;
}

TEST(CpuMask, GrowsUntilTheKernelTakesIt) {
  affinity_calls.clear();
  const std::optional<CpuMask> mask = CpuMask::of_this_thread(wide_affinity);
  ASSERT_TRUE(mask.has_value());
  // The first try has 128 bytes, room for 1024 CPUs, and each EINVAL doubles it until 512 bytes
  // are taken.
  EXPECT_EQ(affinity_calls, (std::vector<std::size_t>{128, 256, 512}));
  EXPECT_EQ(mask->bytes(), 512U);
  EXPECT_EQ(mask->count(), 2U);
  EXPECT_EQ(mask->cpus(), (std::vector<std::size_t>{3, 2000}));
  EXPECT_TRUE(mask->has(2000));
  EXPECT_FALSE(mask->has(1999));
  // A root that doesn't exist has no cgroup files, so the count of the mask, 2, comes through
  // unlowered.
  EXPECT_EQ(usable_cpus("/nonexistent", wide_affinity), 2U);
}

TEST(CpuMask, GivesNothingWhereTheAffinityCannotBeRead) {
  affinity_calls.clear();
  EXPECT_FALSE(CpuMask::of_this_thread(denied_affinity).has_value());
  EXPECT_EQ(affinity_calls.size(), 1U);  // EPERM is not the mask's size
  affinity_calls.clear();
  EXPECT_FALSE(CpuMask::of_this_thread(endless_einval).has_value());
  // Eleven calls are 128 bytes doubled ten times: 128 * 1024 = 131072 bytes, or 2^17, which hold
  // 2^20 CPUs.
  EXPECT_EQ(affinity_calls.size(), 11U);  // 1024 CPUs to 2^20, then it gives up
  EXPECT_EQ(affinity_calls.back(), std::size_t{1} << 17);
}

// Room is rounded up to a multiple of 64 CPUs, with at least 64 even when 0 are asked for: 65
// gives 128 CPUs, or 16 bytes.
TEST(CpuMask, HoldsEveryCpuOfItsRoomAndNoMore) {
  struct Case {
    std::size_t asked;
    std::size_t room;
  };
  for (const Case c : {Case{0, 64}, Case{1, 64}, Case{64, 64}, Case{65, 128}, Case{4096, 4096}}) {
    CpuMask mask(c.asked);
    ASSERT_EQ(mask.bytes(), c.room / CHAR_BIT) << c.asked;
    EXPECT_EQ(mask.count(), 0U);
    // The highest CPU goes in first and again at the end, so the checks below also show that
    // cpus() comes out in ascending order and that a repeated CPU counts once.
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
  // The plain call has a fixed size and fails where the kernel needs a larger mask, a case that
  // CpuMask handles by growing. There is then nothing to compare with.
  if (::sched_getaffinity(0, sizeof plain, &plain) != 0) {
    GTEST_SKIP() << "more possible CPUs than a cpu_set_t holds: no plain mask to compare";
  }
  // Equal counts, together with every CPU of the mask being in the plain set, make the two sets
  // equal; either check alone would let a difference pass.
  EXPECT_EQ(mask->count(), static_cast<std::size_t>(CPU_COUNT(&plain)));
  for (const std::size_t cpu : mask->cpus()) EXPECT_TRUE(CPU_ISSET(cpu, &plain)) << cpu;
}

// A directory tree standing in for the root of the file system.
class Tree {
 public:
  Tree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "maxarea-cpus-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable string, and the name is valid only
    // after the call. If it fails, the constructor throws and the destructor doesn't run, so
    // nothing is removed.
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    root_ = pattern;
  }
  // The destructor deletes the directory, so a copy would delete it under the other object.
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  ~Tree() { std::filesystem::remove_all(root_); }

  // The path must be relative: joining an absolute one would drop root_ and write to the real file
  // system. The stream is a temporary, so the file is flushed and closed before write() returns
  // and can be read at once.
  void write(const std::string& path, const std::string& text) const {
    const std::filesystem::path file = root_ / path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  [[nodiscard]] std::string root() const { return root_.string(); }
  [[nodiscard]] std::string at(const std::string& path) const { return (root_ / path).string(); }

 private:
  std::filesystem::path root_;
};

using Files = std::vector<std::pair<std::string, std::string>>;

const std::string kSelf = "proc/self/cgroup";
const std::string kV2 = "sys/fs/cgroup/";
const std::string kUnified = "sys/fs/cgroup/unified/";
const std::string kV1 = "sys/fs/cgroup/cpu,cpuacct/";

// The files that make `dir` the mount of cgroup v2, or of cgroup v1's cpu
// controller with no quota at its root.
Files v2_mount(const std::string& dir = kV2) { return {{dir + "cgroup.controllers", "cpu io\n"}}; }
Files v1_mount(const std::string& dir = kV1) {
  return {{dir + "cpu.cfs_quota_us", "-1\n"}, {dir + "cpu.cfs_period_us", "100000\n"}};
}
// Adds the slash itself, unlike v1_mount(), whose directory must end in one. Given kV1 the path
// gets a double slash, which names the same file.
Files v1_quota(const std::string& dir, const std::string& quota) {
  return {{dir + "/cpu.cfs_quota_us", quota + "\n"}, {dir + "/cpu.cfs_period_us", "100000\n"}};
}

// Joins the lists in order without dropping repeated paths; as Tree::write() replaces a file, the
// later entry would win.
Files operator+(Files a, const Files& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// /proc/self/cgroup as a cgroup v1 container has it: a line for each
// hierarchy, all with `path`, the cpu controller's last.
std::string container_cgroup(const std::string& path) {
  std::string text;
  // The loop uses ids 13 down to 3, which leaves 2, 1 and 0 for the lines added after it. With the
  // 311-byte path of the kube case, the cpu line starts at byte 3877 and ends past byte 4096, so a
  // reader that stopped at 4096 bytes would cut its path.
  int id = 13;
  for (const char* controllers : {"misc", "rdma", "pids", "hugetlb", "net_cls,net_prio", "devices",
                                  "perf_event", "blkio", "freezer", "memory", "cpuset"}) {
    text += std::to_string(id--) + ":" + controllers + ":" + path + "\n";
  }
  return text + "1:name=systemd:" + path + "\n0::/\n2:cpu,cpuacct:" + path + "\n";
}

// `tail` after one long line, `size` bytes in all.
std::string padded(const std::string& tail, std::size_t size) {
  const std::string head = "9:name=pad:/";
  return head + std::string(size - head.size() - 1 - tail.size(), 'p') + "\n" + tail;
}

// The result is the smallest of the affinity and the quotas from the cgroup's own directory up to
// the mount's root. A directory that is missing or whose quota can't be read is passed over, and
// the walk goes on to its parent.
TEST(UsableCpus, ReadTheCgroupsUnderTheRoot) {
  struct Case {
    std::string name;
    Files files;
    unsigned usable;
  };
  const std::string id(64, 'c');
  const std::string docker = "/docker/" + id;
  const std::string kube = "/kubepods.slice/" + std::string(230, 'k') + "/" + id;
  // Each name stays below the usual 255-byte limit for one name, while the whole path is 477 bytes
  // long. Its case puts the quota in the parent directory, so the walk has to shorten the long
  // path properly.
  const std::string wide = "/kubepods.slice/" + std::string(230, 'x') + "/" + std::string(230, 'y');
  // With a PATH_MAX of 4096 the loop stops at 4098 characters. No such directory can be opened by
  // its full path, and the case creates only d/d, so its quota is found only by a walk that gets
  // past the levels that fail.
  std::string deep;  // longer than PATH_MAX
  while (deep.size() <= PATH_MAX) deep += "/d";
  // The longest /proc/self/cgroup that is still used. One byte more and the file counts as
  // unreadable, even though its last line is intact, so no quota applies.
  const std::size_t cap = 64 * 1024;
  // Several cases plant a quota that must not be picked up. In the first hybrid one, v1 also has
  // 100000 at user.slice/y, the path of the unified line: pairing the wrong line with the v1 mount
  // would give 1 instead of 2. The path with ".." has a quota at both places it might be taken to
  // mean, and neither counts.
  const Case cases[] = {
      {"v2, the cgroup's own quota",
       Files{{kSelf, "0::/a/b\n"}, {kV2 + "a/b/cpu.max", "200000 100000\n"}} + v2_mount(), 2},
      {"v2, a smaller quota higher up",
       Files{{kSelf, "0::/a/b\n"},
             {kV2 + "a/cpu.max", "100000 100000\n"},
             {kV2 + "a/b/cpu.max", "400000 100000\n"}} +
           v2_mount(),
       1},
      {"v2, a smaller quota lower down",
       Files{{kSelf, "0::/a/b\n"},
             {kV2 + "a/cpu.max", "400000 100000\n"},
             {kV2 + "a/b/cpu.max", "250000 100000\n"}} +
           v2_mount(),
       3},
      {"v2, the quota at the mount's root (a cgroup namespace)",
       Files{{kSelf, "0::/\n"}, {kV2 + "cpu.max", "300000 100000\n"}} + v2_mount(), 3},
      {"v2, the cgroup's directory missing below the root",
       Files{{kSelf, "0::/gone/deeper\n"}, {kV2 + "cpu.max", "300000 100000\n"}} + v2_mount(), 3},
      {"v2, a sibling's quota is not ours",
       Files{{kSelf, "0::/a/b\n"}, {kV2 + "a/c/cpu.max", "100000 100000\n"}} + v2_mount(),
       kTreeCpus},
      {"v2, max", Files{{kSelf, "0::/a\n"}, {kV2 + "a/cpu.max", "max 100000\n"}} + v2_mount(),
       kTreeCpus},
      {"v2, a quota above the affinity",
       Files{{kSelf, "0::/a\n"}, {kV2 + "a/cpu.max", "3200000 100000\n"}} + v2_mount(), kTreeCpus},
      {"v2, no line feed at the end",
       Files{{kSelf, "0::/a"}, {kV2 + "a/cpu.max", "200000 100000"}} + v2_mount(), 2},
      {"v2, long names",
       Files{{kSelf, "0::" + wide + "\n"},
             {kV2 + wide.substr(1, wide.rfind('/') - 1) + "/cpu.max", "200000 100000\n"}} +
           v2_mount(),
       2},
      {"v2, no cgroup.controllers",
       Files{{kSelf, "0::/a\n"}, {kV2 + "a/cpu.max", "200000 100000\n"}}, kTreeCpus},
      {"v2, no /proc/self/cgroup", Files{{kV2 + "cpu.max", "200000 100000\n"}} + v2_mount(),
       kTreeCpus},
      {"v2, an empty cpu.max", Files{{kSelf, "0::/a\n"}, {kV2 + "a/cpu.max", ""}} + v2_mount(),
       kTreeCpus},
      {"v2, garbage below a quota",
       Files{{kSelf, "0::/a/b\n"},
             {kV2 + "a/cpu.max", "300000 100000\n"},
             {kV2 + "a/b/cpu.max", "\x01garbage\xff\n"}} +
           v2_mount(),
       3},
      {"v2, a period of 0",
       Files{{kSelf, "0::/a\n"}, {kV2 + "a/cpu.max", "100000 0\n"}} + v2_mount(), kTreeCpus},
      {"v2, a quota past 64 bits",
       Files{{kSelf, "0::/a\n"}, {kV2 + "a/cpu.max", "99999999999999999999 100000\n"}} + v2_mount(),
       kTreeCpus},
      {"v2, the largest 64-bit quota",
       Files{{kSelf, "0::/a\n"}, {kV2 + "a/cpu.max", "18446744073709551615 100000\n"}} + v2_mount(),
       kTreeCpus},
      {"v2, a path that is not absolute",
       Files{{kSelf, "0::a\n"}, {kV2 + "a/cpu.max", "200000 100000\n"}} + v2_mount(), kTreeCpus},
      {"v2, a path outside the namespace's root",
       Files{{kSelf, "0::/../b\n"},
             {kV2 + "b/cpu.max", "200000 100000\n"},
             {"sys/fs/b/cpu.max", "200000 100000\n"}} +
           v2_mount(),
       kTreeCpus},
      {"v2, the path //",
       Files{{kSelf, "0:://\n"}, {kV2 + "cpu.max", "300000 100000\n"}} + v2_mount(), 3},
      {"v2, a trailing /",
       Files{{kSelf, "0::/a/\n"}, {kV2 + "a/cpu.max", "200000 100000\n"}} + v2_mount(), 2},
      {"v2, empty names inside the path",
       Files{{kSelf, "0::/a//b\n"}, {kV2 + "a/b/cpu.max", "200000 100000\n"}} + v2_mount(), 2},
      {"v2, a path longer than PATH_MAX",
       Files{{kSelf, "0::" + deep + "\n"}, {kV2 + "d/d/cpu.max", "200000 100000\n"}} + v2_mount(),
       2},
      {"v2, /proc/self/cgroup as long as it may be",
       Files{{kSelf, padded("0::/a\n", cap)}, {kV2 + "a/cpu.max", "200000 100000\n"}} + v2_mount(),
       2},
      {"v2, /proc/self/cgroup a byte too long",
       Files{{kSelf, padded("0::/a\n", cap + 1)}, {kV2 + "a/cpu.max", "200000 100000\n"}} +
           v2_mount(),
       kTreeCpus},
      {"v1, the cgroup's own quota",
       Files{{kSelf, "4:cpu,cpuacct:/a/b\n"}} + v1_mount() + v1_quota(kV1 + "a/b", "200000"), 2},
      {"v1, at /sys/fs/cgroup/cpu",
       Files{{kSelf, "4:cpu,cpuacct:/a\n"}} + v1_mount("sys/fs/cgroup/cpu/") +
           v1_quota("sys/fs/cgroup/cpu/a", "200000"),
       2},
      {"v1, a smaller quota higher up",
       Files{{kSelf, "4:cpu,cpuacct:/a/b\n"}} + v1_mount() + v1_quota(kV1 + "a", "100000") +
           v1_quota(kV1 + "a/b", "-1"),
       1},
      {"v1, -1 everywhere",
       Files{{kSelf, "4:cpu,cpuacct:/a/b\n"}} + v1_mount() + v1_quota(kV1 + "a", "-1") +
           v1_quota(kV1 + "a/b", "-1"),
       kTreeCpus},
      {"v1, a quota with no period beside it",
       Files{{kSelf, "4:cpu,cpuacct:/a\n"}, {kV1 + "a/cpu.cfs_quota_us", "200000\n"}} + v1_mount(),
       kTreeCpus},
      {"v1, no period at the mount",
       Files{{kSelf, "4:cpu,cpuacct:/a\n"}} + v1_quota(kV1 + "a", "200000"), kTreeCpus},
      {"v1, a container's long lines, the cpu line last",
       Files{{kSelf, container_cgroup(kube)}} + v1_mount() +
           v1_quota(kV1 + kube.substr(1), "200000"),
       2},
      {"v1, a container whose mount is its own cgroup",
       Files{{kSelf, container_cgroup(docker)}} + v1_quota(kV1, "200000"), 2},
      {"hybrid, the quota in v1",
       Files{{kSelf,
              "12:cpu,cpuacct:/system.slice/x\n1:name=systemd:/user.slice/y\n"
              "0::/user.slice/y\n"},
             {kUnified + "user.slice/y/cpu.max", "max 100000\n"}} +
           v2_mount(kUnified) + v1_mount() + v1_quota(kV1 + "system.slice/x", "200000") +
           v1_quota(kV1 + "user.slice/y", "100000"),
       2},
      {"hybrid, the quota in the unified hierarchy",
       Files{{kSelf, "12:cpu,cpuacct:/system.slice/x\n0::/user.slice/y\n"},
             {kUnified + "user.slice/cpu.max", "300000 100000\n"}} +
           v2_mount(kUnified) + v1_mount() + v1_quota(kV1 + "system.slice/x", "500000"),
       3},
  };
  for (const Case& c : cases) {
    // A new tree for each case, removed at the end of the pass, keeps one case's files from adding
    // a quota to the next.
    const Tree tree;
    for (const auto& [path, text] : c.files) tree.write(path, text);
    EXPECT_EQ(usable_cpus(tree.root(), sixteen_cpus), c.usable) << c.name;
  }
}

TEST(UsableCpus, FallBackToTheCpusOnline) {
  const auto online = static_cast<unsigned>(::sysconf(_SC_NPROCESSORS_ONLN));
  ASSERT_GE(online, 1U);
  const Tree tree;
  // The tree is still empty, so this shows the fallback alone. The same call after the files are
  // written shows that a quota lowers the fallback too, here to 1.
  EXPECT_EQ(usable_cpus(tree.root(), denied_affinity), online);
  for (const auto& [path, text] :
       Files{{kSelf, "0::/a\n"}, {kV2 + "a/cpu.max", "100000 100000\n"}} + v2_mount()) {
    tree.write(path, text);
  }
  EXPECT_EQ(usable_cpus(tree.root(), denied_affinity), 1U);
}

// A real handler is needed: an ignored signal wouldn't interrupt the read, and the default action
// of SIGUSR1 would end the process.
void ignore_signal(int) {}

// A file that comes in two reads, as procfs gives a long one, with a signal
// between them: the second piece is written once the first has had time to
// be read, and the signal, with no SA_RESTART, interrupts the read that
// waits for it.
TEST(UsableCpus, ReadAFileThatComesInPiecesAcrossASignal) {
  const Tree tree;
  for (const auto& [path, text] : Files{{kV2 + "a/cpu.max", "200000 100000\n"}} + v2_mount()) {
    tree.write(path, text);
  }
  // mkfifo doesn't create parent directories, and the FIFO is not made through Tree::write(),
  // which would.
  std::filesystem::create_directories(tree.at("proc/self"));
  const std::string fifo = tree.at(kSelf);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct sigaction interrupt {};
  interrupt.sa_handler = ignore_signal;
  struct sigaction old {};
  ASSERT_EQ(::sigaction(SIGUSR1, &interrupt, &old), 0);
  // Taken here because inside the lambda it would name the writer, and the signal has to reach the
  // thread that reads.
  const pthread_t reader = ::pthread_self();
  std::thread writer([&fifo, reader] {
    sigset_t pipe_signal;  // a reader gone early is the test's failure, not its end
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    // Opening a FIFO for writing blocks until a reader opens it, so the first piece can't be
    // written before usable_cpus() has got to the file.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    // A complete line, but not the one for cgroup v2. A reader that took the short read or the
    // interruption for the end of the file would miss "0::/a", find no quota and return 16 instead
    // of 2.
    const std::string_view first = "5:memory:/b\n";
    const std::string_view second = "0::/a\n";
    if (::write(fd, first.data(), first.size()) == static_cast<ssize_t>(first.size())) {
      // The first pause lets the reader take the first piece and block in its next read, so that
      // the signal finds it waiting. The second lets it resume waiting before more data comes.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      ::pthread_kill(reader, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      (void)!::write(fd, second.data(), second.size());
    }
    ::close(fd);
  });
  // EXPECT rather than ASSERT: a return from here would destroy a thread that is not yet joined,
  // which ends the process.
  EXPECT_EQ(usable_cpus(tree.root(), sixteen_cpus), 2U);
  // Where the file was never opened, the writer still waits for a reader.
  const int unblock = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // The join comes before the descriptor is closed, so a writer released by it keeps a reader
  // until it is done, and before the old signal action returns, since the writer may still send
  // SIGUSR1 until then.
  writer.join();
  if (unblock >= 0) ::close(unblock);
  ::sigaction(SIGUSR1, &old, nullptr);
}

}  // namespace
}  // namespace maxarea
