// What every vector family's code is compiled for, written once a family as a
// list of instruction sets (avx2/target.hpp, ...), and the two things made
// from that list: the region of a file compiled for them, and the run-time
// check that this CPU has them all.
//
// MAXAREA_TARGET_BEGIN(sets) and MAXAREA_TARGET_END mark a region whose
// functions are compiled for `sets`, while the rest of the translation unit,
// the standard library's inline code included, keeps the baseline target.
// Compiling a whole file with -mavx2 instead would give it AVX2 copies of
// shared inline functions, any of which the linker may pick for the portable
// code as well. MAXAREA_CPU_HAS_ALL(sets) is true where the CPU runs that
// region; it is compiled for the baseline, outside any region.
#pragma once

#include "kernels/macro_lists.hpp"

#define MAXAREA_CPU_HAS(set) __builtin_cpu_supports(#set)
#define MAXAREA_AND() &&
#define MAXAREA_CPU_HAS_ALL(...) \
  (__builtin_cpu_init(), MAXAREA_FOR_EACH(MAXAREA_CPU_HAS, MAXAREA_AND, __VA_ARGS__))

// Clang takes one string, "avx2, bmi, ..."; GCC takes the sets as strings of
// their own, since it does not allow the spaces.
#define MAXAREA_QUOTE(set) #set
#if defined(__clang__)
#define MAXAREA_TARGET_BEGIN(...)                                                           \
  MAXAREA_PRAGMA(clang attribute push(__attribute__((target(MAXAREA_STRING(__VA_ARGS__)))), \
                                      apply_to = function))
#define MAXAREA_TARGET_END _Pragma("clang attribute pop")
#else
#define MAXAREA_TARGET_BEGIN(...) \
  _Pragma("GCC push_options")     \
      MAXAREA_PRAGMA(GCC target(MAXAREA_FOR_EACH(MAXAREA_QUOTE, MAXAREA_COMMA, __VA_ARGS__)))
#define MAXAREA_TARGET_END _Pragma("GCC pop_options")
#endif
