// What the tests that run once per built kernel set share: the sets as test
// parameters, printed and named by their folder.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "kernels/kernels.hpp"

namespace maxarea {

inline void PrintTo(const Kernels& set, std::ostream* os) { *os << set.name << " kernels"; }

namespace fixtures {

// Every built set, for INSTANTIATE_TEST_SUITE_P, each test named after it.
inline auto every_kernel_set() { return ::testing::ValuesIn(built_kernels()); }
inline std::string kernel_set_name(const ::testing::TestParamInfo<Kernels>& info) {
  return std::string(info.param.name);
}

}  // namespace fixtures
}  // namespace maxarea
