// What the NEON decoder is compiled for beyond the aarch64 baseline: the dot
// product instructions (UDOT), from Armv8.2-A, which the decoder's target
// region (MAXAREA_TARGET_BEGIN) names and runs_here() checks for.
#pragma once

#include "kernels/target.hpp"

#define MAXAREA_NEON_SETS arch=armv8.2-a+dotprod
