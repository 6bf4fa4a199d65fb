// The instruction sets that the AVX2 kernels are compiled for: the list that
// their target region (MAXAREA_TARGET_BEGIN) and runs_here() are made from.
#pragma once

#include "kernels/target.hpp"

#define MAXAREA_AVX2_SETS avx2, bmi, bmi2, popcnt
