// The AVX2 step of the pass: four pairs to a register, one signed 32x32-bit
// multiply giving the four exact 64-bit areas, and a running maximum in each
// 64-bit lane. Compiled for AVX2 and only called on CPUs that have it.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>

#include "kernels/avx2/target.hpp"
#include "kernels/kernels.hpp"

MAXAREA_TARGET_BEGIN(MAXAREA_AVX2_SETS)

namespace maxarea {
namespace {

// Eight sides, loaded once: GCC would otherwise load them twice, as
// operands of both the shift and the multiply, and where they cross a cache
// line (the pairs start wherever the reader's last side left them) each
// load costs two.
[[gnu::always_inline]] inline __m256i load_pairs(const std::int32_t* p) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
  __m256i pairs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  asm("" : "+x"(pairs));  // NOLINT(hicpp-no-assembler)
  return pairs;
}

// Each 64-bit lane holds a pair, a in its low half and b in its high half;
// the multiply takes the low halves as signed, so b is moved down first.
[[gnu::always_inline]] inline __m256i areas(__m256i pairs) {
  return _mm256_mul_epi32(pairs, _mm256_srli_epi64(pairs, 32));
}

[[gnu::always_inline]] inline __m256i max64(__m256i x, __m256i y) {
  return _mm256_blendv_epi8(x, y, _mm256_cmpgt_epi64(y, x));
}

}  // namespace

namespace avx2 {

std::int64_t largest_area(std::span<const std::int32_t> sides) noexcept {
  const std::int32_t* p = sides.data();
  std::size_t left = sides.size() & ~std::size_t{1};
  // Two running maxima, each taking the larger of two registers' areas
  // first, so that half the compare-and-blends lie off their chains.
  __m256i best = _mm256_setzero_si256();
  __m256i other = _mm256_setzero_si256();
  for (; left >= 32; left -= 32, p += 32) {
    best = max64(best, max64(areas(load_pairs(p)), areas(load_pairs(p + 8))));
    other = max64(other, max64(areas(load_pairs(p + 16)), areas(load_pairs(p + 24))));
  }
  if (left >= 16) {
    best = max64(best, max64(areas(load_pairs(p)), areas(load_pairs(p + 8))));
    left -= 16;
    p += 16;
  }
  if (left >= 8) {
    other = max64(other, areas(load_pairs(p)));
    left -= 8;
    p += 8;
  }
  alignas(32) std::array<std::int64_t, 4> lanes{};
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.data()), max64(best, other));
  std::int64_t largest = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
  // The last pairs, fewer than four.
  for (; left != 0; left -= 2, p += 2) largest = std::max(largest, std::int64_t{p[0]} * p[1]);
  return largest;
}

}  // namespace avx2
}  // namespace maxarea

MAXAREA_TARGET_END
