// The AVX-512 step of the pass: eight pairs to a register, one signed 32x32-bit
// multiply giving the eight exact 64-bit areas, and a 64-bit maximum, which
// AVX-512 has as one instruction where AVX2 needs a compare and a blend. The
// last pairs are read with a masked load. Compiled for the sets in target.hpp
// and only called on CPUs that have them.
#include <cstddef>

#include "kernels/avx512/intrinsics.hpp"
#include "kernels/avx512/target.hpp"
#include "kernels/kernels.hpp"

MAXAREA_TARGET_BEGIN(MAXAREA_AVX512_SETS)

namespace maxarea {
namespace {

// Each 64-bit lane holds a pair, a in its low half and b in its high half;
// the multiply takes the low halves as signed, so b is moved down first.
[[gnu::always_inline]] inline __m512i areas(__m512i pairs) {
  return _mm512_mul_epi32(pairs, _mm512_srli_epi64(pairs, 32));
}

// Sixteen sides, loaded once: GCC would otherwise load them twice, as
// operands of both the shift and the multiply, and where they cross a cache
// line (most of the time: the pairs start wherever the reader's last side
// left them) each load costs two.
[[gnu::always_inline]] inline __m512i load_pairs(const std::int32_t* p) {
  __m512i pairs = _mm512_loadu_si512(p);
  asm("" : "+v"(pairs));  // NOLINT(hicpp-no-assembler)
  return pairs;
}

}  // namespace

namespace avx512 {

std::int64_t largest_area(std::span<const std::int32_t> sides) noexcept {
  const std::int32_t* p = sides.data();
  std::size_t left = sides.size() & ~std::size_t{1};
  // Two running maxima, so that one maximum need not wait on the one before.
  // They start at 0, the answer when every area is lower.
  __m512i best = _mm512_setzero_si512();
  __m512i other = _mm512_setzero_si512();
  for (; left >= 32; left -= 32, p += 32) {
    best = _mm512_max_epi64(best, areas(load_pairs(p)));
    other = _mm512_max_epi64(other, areas(load_pairs(p + 16)));
  }
  if (left >= 16) {
    best = _mm512_max_epi64(best, areas(load_pairs(p)));
    left -= 16;
    p += 16;
  }
  if (left != 0) {
    // Fewer than eight pairs; the lanes past them load as 0, an area of 0.
    const auto lanes = static_cast<__mmask16>((1U << left) - 1);
    other = _mm512_max_epi64(other, areas(_mm512_maskz_loadu_epi32(lanes, p)));
  }
  return _mm512_reduce_max_epi64(_mm512_max_epi64(best, other));
}

}  // namespace avx512
}  // namespace maxarea

MAXAREA_TARGET_END
