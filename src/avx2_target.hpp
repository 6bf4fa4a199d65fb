// Marks a region of a file whose functions are compiled for AVX2 and BMI2,
// while the rest of the translation unit, the standard library's inline
// code included, keeps the baseline target. Compiling a whole file with
// -mavx2 instead would give it AVX2 copies of shared inline functions, any
// of which the linker may pick for the portable code as well.
#pragma once

#if defined(__clang__)
#define MAXAREA_AVX2_BEGIN \
  _Pragma(                 \
      "clang attribute push(__attribute__((target(\"avx2,bmi,bmi2,popcnt,lzcnt\"))), \
apply_to = function)")
#define MAXAREA_AVX2_END _Pragma("clang attribute pop")
#else
#define MAXAREA_AVX2_BEGIN \
  _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,bmi,bmi2,popcnt,lzcnt\")")
#define MAXAREA_AVX2_END _Pragma("GCC pop_options")
#endif
