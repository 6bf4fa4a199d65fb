#include "bulk_decode.hpp"

namespace maxarea {

BulkDecoder select_bulk_decoder() noexcept {
#if MAXAREA_HAVE_AVX2
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2")) {
    return bulk_decode_avx2;
  }
#endif
  return nullptr;
}

}  // namespace maxarea
