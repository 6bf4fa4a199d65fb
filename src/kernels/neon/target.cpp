// Whether this CPU runs the NEON kernels. Advanced SIMD is part of the
// aarch64 architecture and the compiler's baseline there, so the kernels'
// code needs no target region of its own; the kernel reports it all the
// same, in the auxiliary vector, and that is what is checked.
#include <sys/auxv.h>

#include "kernels/kernels.hpp"

namespace maxarea::neon {

bool runs_here() noexcept { return (getauxval(AT_HWCAP) & HWCAP_ASIMD) != 0; }

}  // namespace maxarea::neon
