// stub
#include "bulk_decode.hpp"
namespace maxarea {
BulkDecodeResult bulk_decode_avx2(const char* begin, const char*, std::int32_t*, std::size_t) noexcept {
  return {begin, 0, 0};
}
}
