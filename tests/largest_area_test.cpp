// The pass's largest-area step: every implementation against a plain statement of
// it, on the extremes of the side range and on random runs of every length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernel_sets.hpp"
#include "kernels/kernels.hpp"

namespace maxarea {
namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

std::int64_t reference(const std::vector<std::int32_t>& sides) {
  std::int64_t largest = 0;
  for (std::size_t k = 0; k + 1 < sides.size(); k += 2) {
    largest = std::max(largest, static_cast<std::int64_t>(sides[k]) * sides[k + 1]);
  }
  return largest;
}

// Each built set's step; a set whose instruction sets this CPU lacks is
// skipped, and says so.
class LargestAreaTest : public ::testing::TestWithParam<Kernels> {
 protected:
  void SetUp() override {
    const Kernels& set = GetParam();
    fixtures::skip_unless_runs_here(set);
    largest_area = set.largest_area;
  }
  LargestArea largest_area = nullptr;
};

TEST_P(LargestAreaTest, ExactOnTheExtremes) {
  struct Case {
    std::vector<std::int32_t> sides;
    std::int64_t want;
  };
  const Case cases[] = {
      {{}, 0},
      {{7}, 0},  // half a pair
      {{-3, 4}, 0},
      {{kMax, kMax}, std::int64_t{kMax} * kMax},
      {{kMin, kMin}, std::int64_t{1} << 62},
      {{kMin, kMax, -1, -1}, 1},
      {{kMin, -1, 0, 0}, std::int64_t{1} << 31},
      // The high half of a side must not leak into its neighbour.
      {{-1, 1, 65536, 65536, -1, -1, 3, -1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2}, 1LL << 32},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(largest_area(c.sides), c.want) << "sides " << ::testing::PrintToString(c.sides);
  }
}

// The largest pair at every place in runs of 0..40 pairs, so that it falls
// in every lane, in the unrolled part and in the tail; the others random.
TEST_P(LargestAreaTest, FindsTheLargestPairWhereverItIs) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<std::int32_t> side(kMin, kMax);
  for (std::size_t pairs = 0; pairs <= 40; ++pairs) {
    for (std::size_t at = 0; at < std::max<std::size_t>(pairs, 1); ++at) {
      std::vector<std::int32_t> sides(2 * pairs);
      for (auto& s : sides) s = side(rng) / 2;
      if (pairs != 0) {
        sides[2 * at] = kMin;
        sides[2 * at + 1] = kMin;
      }
      if (rng() % 2 != 0) sides.push_back(kMax);  // an odd value, not a pair
      ASSERT_EQ(largest_area(sides), reference(sides)) << pairs << " pairs, largest at " << at;
    }
  }
}

TEST_P(LargestAreaTest, AgreesWithTheReferenceOnRandomRuns) {
  std::mt19937_64 rng(11);
  for (int round = 0; round < 2000; ++round) {
    const std::size_t size = rng() % 300;
    // Narrow, wide or any sides, signed or not.
    const std::int32_t low = round % 3 == 0 ? kMin : (round % 3 == 1 ? -10'000 : 0);
    const std::int32_t high = round % 2 == 0 ? kMax : 10'000;
    std::uniform_int_distribution<std::int32_t> side(low, high);
    std::vector<std::int32_t> sides(size);
    for (auto& s : sides) s = side(rng);
    ASSERT_EQ(largest_area(sides), reference(sides)) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, LargestAreaTest, fixtures::every_kernel_set(),
                         fixtures::kernel_set_name);

}  // namespace
}  // namespace maxarea
