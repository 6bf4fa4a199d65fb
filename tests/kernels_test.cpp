// The choice of a kernel set: the first built set that runs here, and every
// family's folder either in the choice order or left out by its option.
// .ci/run also runs this under qemu-user with CPU models that lack AVX-512
// and AVX2, so the choice is checked on CPUs other than this machine's.
#include "kernels/kernels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace maxarea {
namespace {

// The words of a list separated by commas.
std::vector<std::string> split_words(std::string_view list) {
  std::vector<std::string> words;
  while (!list.empty()) {
    const std::size_t cut = std::min(list.find(','), list.size());
    if (cut > 0) words.emplace_back(list.substr(0, cut));
    list.remove_prefix(std::min(cut + 1, list.size()));
  }
  return words;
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

// A family is its folder and a word of the families' list: a folder that
// the list leaves out is never chosen, and one that its option leaves out is
// not built; every other family is in the choice order, once.
TEST(KernelChoice, EveryFamilyFolderIsBuiltOrLeftOutByItsOption) {
  std::vector<std::string> built;
  for (const Kernels& set : built_kernels()) built.emplace_back(set.name);
  const std::vector<std::string> left_out = split_words(MAXAREA_FAMILIES_LEFT_OUT);
  for (const auto& entry : std::filesystem::directory_iterator(MAXAREA_KERNELS_DIR)) {
    if (!entry.is_directory()) continue;
    const std::string family = entry.path().filename().string();
    const auto times = std::count(built.begin(), built.end(), family);
    const bool left = std::find(left_out.begin(), left_out.end(), family) != left_out.end();
    EXPECT_TRUE(times == 1 || (times == 0 && left))
        << family << ": built " << times << " times, " << (left ? "" : "not ")
        << "left out by its option";
  }
}

}  // namespace
}  // namespace maxarea
