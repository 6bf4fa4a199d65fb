#include "kernels/kernels.hpp"

#include <array>

#if MAXAREA_HAVE_AVX2
#include "kernels/avx2/target.hpp"
#endif
#if MAXAREA_HAVE_AVX512
#include "kernels/avx512/target.hpp"
#endif
#if MAXAREA_HAVE_NEON
#include "kernels/neon/target.hpp"
#endif

namespace maxarea {
namespace {

bool always() noexcept { return true; }

constexpr std::array kBuilt {
#if MAXAREA_HAVE_AVX512
  Kernels{"avx512", avx512::runs_here, avx512::bulk_decode, avx512::largest_area},
#endif
#if MAXAREA_HAVE_AVX2
      Kernels{"avx2", avx2::runs_here, avx2::bulk_decode, avx2::largest_area},
#endif
#if MAXAREA_HAVE_NEON
      Kernels{"neon", neon::runs_here, neon::bulk_decode, neon::largest_area},
#endif
      Kernels{"portable", always, portable::bulk_decode, portable::largest_area},
};

}  // namespace

std::span<const Kernels> built_kernels() noexcept { return kBuilt; }

const Kernels& select_kernels() noexcept {
  static const Kernels& chosen = []() -> const Kernels& {
    for (const Kernels& set : kBuilt) {
      if (set.runs_here()) return set;
    }
    return kBuilt.back();
  }();
  return chosen;
}

}  // namespace maxarea
