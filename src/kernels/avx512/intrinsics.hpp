// <immintrin.h> for the AVX-512 kernels.
//
// GCC 12's AVX-512 headers start some results from a self-initialised
// "undefined" register, which its own -Wuninitialized then reports at every
// use (GCC bug 105593, fixed in GCC 13); the warning is off for them alone.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif
