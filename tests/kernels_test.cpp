// The choice of a kernel set: the first built set that runs here, and a set
// that runs exactly where the CPU, as its feature bits report it, has every
// instruction set the set's code is compiled for. .ci/run also runs this
// under qemu-user with CPU models that lack AVX-512 and AVX2, so the choice
// is checked on CPUs other than this machine's.
#include "kernels/kernels.hpp"

#include <gtest/gtest.h>

#if defined(__aarch64__)
#include <sys/auxv.h>
#endif

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace maxarea {
namespace {

struct Feature {
  const char* name;
  bool present;
};

// __builtin_cpu_supports takes only a string literal.
#define MAXAREA_FEATURE(name) \
  Feature { name, __builtin_cpu_supports(name) != 0 }

struct Needs {
  std::string_view set;
  std::vector<Feature> features;
};

// What each vector set's code is compiled for; the portable set needs
// nothing.
std::vector<Needs> vector_needs() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  const Feature avx2 = MAXAREA_FEATURE("avx2");
  const Feature bmi = MAXAREA_FEATURE("bmi");
  const Feature bmi2 = MAXAREA_FEATURE("bmi2");
  const Feature popcnt = MAXAREA_FEATURE("popcnt");
  return {
      {"avx512",
       {MAXAREA_FEATURE("avx512f"), MAXAREA_FEATURE("avx512bw"), MAXAREA_FEATURE("avx512dq"),
        MAXAREA_FEATURE("avx512vbmi"), MAXAREA_FEATURE("avx512vbmi2"),
        MAXAREA_FEATURE("avx512ifma"), MAXAREA_FEATURE("avx512vnni"), avx2, bmi, bmi2, popcnt}},
      {"avx2", {avx2, bmi, bmi2, popcnt}},
  };
#elif defined(__aarch64__)
  return {{"neon", {{"asimd", (getauxval(AT_HWCAP) & HWCAP_ASIMD) != 0}}}};
#else
  return {};
#endif
}

TEST(KernelChoice, IsTheFirstBuiltSetThatRunsHere) {
  const std::span<const Kernels> built = built_kernels();
  ASSERT_FALSE(built.empty());
  EXPECT_EQ(built.back().name, "portable");
  const Kernels& chosen = select_kernels();
  const auto at =
      std::find_if(built.begin(), built.end(), [&](const Kernels& set) { return &set == &chosen; });
  ASSERT_NE(at, built.end()) << "the chosen set is not one of the built ones";
  EXPECT_TRUE(chosen.runs_here()) << chosen.name;
  for (auto before = built.begin(); before != at; ++before) {
    EXPECT_FALSE(before->runs_here())
        << before->name << " runs here, yet " << chosen.name << " was chosen";
  }
  RecordProperty("chosen", std::string(chosen.name));
}

// A set that ran where one of its instruction sets is missing would stop the
// program with SIGILL; one that refused where all are there would leave speed
// unused.
TEST(KernelChoice, EachSetRunsWhereTheCpuHasAllItsInstructionSets) {
  const std::vector<Needs> needs = vector_needs();
  for (const Kernels& set : built_kernels()) {
    const auto listed =
        std::find_if(needs.begin(), needs.end(), [&](const Needs& n) { return n.set == set.name; });
    if (listed == needs.end()) {
      EXPECT_EQ(set.name, "portable") << "no instruction sets listed here for this set";
      EXPECT_TRUE(set.runs_here()) << set.name;
      continue;
    }
    std::string missing;
    for (const Feature& feature : listed->features) {
      if (!feature.present) missing += std::string(" ") + feature.name;
    }
    EXPECT_EQ(set.runs_here(), missing.empty())
        << set.name << (missing.empty() ? ": the CPU has all" : ": the CPU lacks" + missing);
  }
}

}  // namespace
}  // namespace maxarea
