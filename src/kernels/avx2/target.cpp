// Whether this CPU runs the AVX2 kernels; compiled for the baseline target.
#include "kernels/avx2/target.hpp"

#include "kernels/kernels.hpp"

namespace maxarea::avx2 {

bool runs_here() noexcept { return MAXAREA_CPU_HAS_ALL(MAXAREA_AVX2_SETS); }

}  // namespace maxarea::avx2
