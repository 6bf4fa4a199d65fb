// What the NEON decoder is compiled for beyond the aarch64 baseline: the dot
// product instructions (UDOT), from Armv8.2-A, which the decoder's target
// region (MAXAREA_TARGET_BEGIN) names and runs_here() checks for.
#pragma once

#include "kernels/target.hpp"

// Spelt as the compiler reads it, with no spaces.
// clang-format off
#define MAXAREA_NEON_SETS arch=armv8.2-a+dotprod
// clang-format on
