// The NEON kernels: the run-time check that the CPU has Advanced SIMD.
//
// Advanced SIMD is part of the aarch64 architecture and the compiler's
// baseline there, so the kernels' code needs no target of its own; the check
// is kept all the same, as the kernel sets of every family have one, for a
// system that might leave the unit off.
#pragma once

#include <sys/auxv.h>

namespace maxarea::neon {

// True when the kernel reports Advanced SIMD in the auxiliary vector.
inline bool runs_here() noexcept { return (getauxval(AT_HWCAP) & HWCAP_ASIMD) != 0; }

}  // namespace maxarea::neon
