// What the tests that run once per built kernel set share: the sets as test
// parameters, printed and named by their folder, and the skip of a set that
// this CPU cannot run.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "kernels/kernels.hpp"

namespace maxarea {

inline void PrintTo(const Kernels& set, std::ostream* os) { *os << set.name << " kernels"; }

namespace fixtures {

// Every built set, for INSTANTIATE_TEST_SUITE_P, each test named after it.
// A set this CPU cannot run is a parameter too: its tests report themselves
// skipped through skip_unless_runs_here().
inline auto every_kernel_set() { return ::testing::ValuesIn(built_kernels()); }
inline std::string kernel_set_name(const ::testing::TestParamInfo<Kernels>& info) {
  return std::string(info.param.name);
}

// Every built set with a decoder, for parameters that pair each with more;
// here too a set this CPU cannot run is listed.
inline std::vector<const Kernels*> decoding_kernel_sets() {
  std::vector<const Kernels*> sets;
  for (const Kernels& set : built_kernels()) {
    if (set.decode != nullptr) sets.push_back(&set);
  }
  return sets;
}

// Marks the running test skipped, with the reason, where this CPU lacks an
// instruction set that `set` is compiled for. Called from SetUp(), it keeps
// the test body from running; the caller's own code after it still runs
// unless it checks IsSkipped().
inline void skip_unless_runs_here(const Kernels& set) {
  if (!set.runs_here()) {
    GTEST_SKIP() << "this CPU lacks the instruction sets of the " << set.name << " kernels";
  }
}

}  // namespace fixtures
}  // namespace maxarea
