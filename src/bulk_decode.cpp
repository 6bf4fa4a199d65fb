/*
 * Picks the bulk decoder at run time; null means this build or CPU lacks AVX2 support.
 */
#include "bulk_decode.hpp"

#if MAXAREA_HAVE_AVX2
#include "avx2_target.hpp"
#endif

namespace maxarea {

BulkDecoder select_bulk_decoder() noexcept {
#if MAXAREA_HAVE_AVX2
  if (cpu_runs_avx2_units()) return bulk_decode_avx2;
#endif
  return nullptr;
}

}  // namespace maxarea
