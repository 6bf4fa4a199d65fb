// Whether this CPU runs the AVX-512 kernels; compiled for the baseline target.
#include "kernels/avx512/target.hpp"

#include "kernels/kernels.hpp"

namespace maxarea::avx512 {

bool runs_here() noexcept { return MAXAREA_CPU_HAS_ALL(MAXAREA_AVX512_SETS); }

}  // namespace maxarea::avx512
