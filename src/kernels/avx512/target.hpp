// The instruction sets that the AVX-512 kernels are compiled for: the list
// that their target region (MAXAREA_TARGET_BEGIN) and runs_here() are made
// from. AVX-512 F, BW, DQ, VBMI (byte permutes), VBMI2 (byte compress), IFMA
// (52-bit multiply-adds) and VNNI (byte dot products), and AVX2, BMI1, BMI2
// and POPCNT, which the decoder uses beside them.
#pragma once

#include "kernels/target.hpp"

#define MAXAREA_AVX512_SETS                                                                      \
  avx512f, avx512bw, avx512dq, avx512vbmi, avx512vbmi2, avx512ifma, avx512vnni, avx2, bmi, bmi2, \
      popcnt
