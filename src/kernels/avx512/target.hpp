// The AVX-512 kernels: which instruction sets their code is compiled for, and
// the run-time check that the CPU has every one of them.
//
// MAXAREA_AVX512_BEGIN and _END mark a region of a file whose functions are
// compiled for AVX-512 F, BW, DQ, VBMI (byte permutes), VBMI2 (byte compress),
// IFMA (52-bit multiply-adds) and VNNI (byte dot products), and for AVX2,
// BMI1, BMI2 and POPCNT, which the decoder uses beside them. The rest of the
// translation unit keeps the baseline target, for the reason given in
// avx2/target.hpp.
#pragma once

namespace maxarea::avx512 {

// True when this CPU runs code compiled for the region below; the kernel set
// asks this before it is chosen.
inline bool runs_here() noexcept {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vbmi") &&
         __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("avx512ifma") &&
         __builtin_cpu_supports("avx512vnni") && __builtin_cpu_supports("avx2") &&
         __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("popcnt");
}

}  // namespace maxarea::avx512

// The same instruction sets as runs_here() checks.
#if defined(__clang__)
#define MAXAREA_AVX512_BEGIN \
  _Pragma(                   \
      "clang attribute push(__attribute__((target(\"avx512f,avx512bw,avx512dq,avx512vbmi,avx512vbmi2,avx512ifma,avx512vnni,\
avx2,bmi,bmi2,popcnt\"))), apply_to = function)")
#define MAXAREA_AVX512_END _Pragma("clang attribute pop")
#else
#define MAXAREA_AVX512_BEGIN           \
  _Pragma("GCC push_options") _Pragma( \
      "GCC target(\"avx512f,avx512bw,avx512dq,avx512vbmi,avx512vbmi2,avx512ifma,avx512vnni,\
avx2,bmi,bmi2,popcnt\")")
#define MAXAREA_AVX512_END _Pragma("GCC pop_options")
#endif
