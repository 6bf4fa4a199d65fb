/*
 * Expands the family list into a constant table and picks the first entry whose CPU check passes.
 */
#include "kernels/kernels.hpp"

#include <array>

namespace maxarea {
namespace {

#define MAXAREA_FAMILY_KERNELS(family) \
  Kernels { #family, family::runs_here, family::bulk_decode, family::largest_area }
constexpr std::array kBuilt{
    MAXAREA_FOR_EACH(MAXAREA_FAMILY_KERNELS, MAXAREA_COMMA, MAXAREA_KERNEL_FAMILIES)};
#undef MAXAREA_FAMILY_KERNELS

static_assert(kBuilt.back().name == "portable", "the portable family ends the list");

}  // namespace

std::span<const Kernels> built_kernels() noexcept { return kBuilt; }

const Kernels& select_kernels() noexcept {
  // The static runs the search once, even with concurrent first callers; the reference points into
  // `kBuilt`, so it stays valid.
  static const Kernels& chosen = []() -> const Kernels& {
    for (const Kernels& set : kBuilt) {
      if (set.runs_here()) return set;
    }
    return kBuilt.back();
  }();
  return chosen;
}

}  // namespace maxarea
