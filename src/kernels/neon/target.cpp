// Whether this CPU runs the NEON kernels. Advanced SIMD is part of the
// aarch64 architecture; the decoder also takes the dot product instructions
// (neon/target.hpp), which are optional from Armv8.2-A. The kernel reports
// both in the auxiliary vector, and that is what is checked.
#include <sys/auxv.h>

#include "kernels/kernels.hpp"

namespace maxarea::neon {

bool runs_here() noexcept {
  const unsigned long needed = HWCAP_ASIMD | HWCAP_ASIMDDP;
  return (getauxval(AT_HWCAP) & needed) == needed;
}

}  // namespace maxarea::neon
