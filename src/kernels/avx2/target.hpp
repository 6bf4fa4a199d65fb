// The AVX2 kernels: which instruction sets their code is compiled for, and the
// run-time check that the CPU has every one of them.
//
// MAXAREA_AVX2_BEGIN and _END mark a region of a file whose functions are
// compiled for AVX2, BMI1, BMI2 and POPCNT, while the rest of the
// translation unit, the standard library's inline code included, keeps the
// baseline target. Compiling a whole file with -mavx2 instead would give it
// AVX2 copies of shared inline functions, any of which the linker may pick
// for the portable code as well.
#pragma once

namespace maxarea::avx2 {

// True when this CPU runs code compiled for the region below; the kernel set
// asks this before it is chosen.
inline bool runs_here() noexcept {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

}  // namespace maxarea::avx2

// The same instruction sets as runs_here() checks.
#if defined(__clang__)
#define MAXAREA_AVX2_BEGIN \
  _Pragma(                 \
      "clang attribute push(__attribute__((target(\"avx2,bmi,bmi2,popcnt\"))), \
apply_to = function)")
#define MAXAREA_AVX2_END _Pragma("clang attribute pop")
#else
#define MAXAREA_AVX2_BEGIN \
  _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,bmi,bmi2,popcnt\")")
#define MAXAREA_AVX2_END _Pragma("GCC pop_options")
#endif
