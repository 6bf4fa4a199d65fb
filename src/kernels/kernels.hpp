// The CPU kernels: the hot loops of the reader and the pass, as one set per
// instruction-set family (portable/, avx2/, ...), each folder an optimisation
// of the same behaviour. The set is chosen once, at start-up, from the CPU's
// features; the exact token reader and the portable step stay the reference.
#pragma once

#include <span>
#include <string_view>

#include "kernels/bulk_decode.hpp"
#include "kernels/largest_area.hpp"

namespace maxarea {

struct Kernels {
  std::string_view name;         // the folder it comes from: "avx2", "portable", ...
  bool (*runs_here)() noexcept;  // the CPU has every instruction set it is compiled for
  BulkDecoder decode;            // nullptr: the exact reader does all the work
  LargestArea largest_area;
};

// Every set built into this binary, the fastest first; the portable set is
// last and runs everywhere.
std::span<const Kernels> built_kernels() noexcept;

// The first set of built_kernels() that this CPU runs, found on the first call.
const Kernels& select_kernels() noexcept;

// Each family's entry points: a decoder and a largest-area step, of the
// contracts' types; only the units that were built declare theirs.
using DecodeEntry = BulkDecodeResult(const char* begin, const char* end, std::int32_t* out,
                                     std::size_t capacity) noexcept;
using LargestAreaEntry = std::int64_t(std::span<const std::int32_t> sides) noexcept;

namespace portable {
DecodeEntry bulk_decode;
LargestAreaEntry largest_area;
}  // namespace portable

#if MAXAREA_HAVE_AVX512
namespace avx512 {
DecodeEntry bulk_decode;
LargestAreaEntry largest_area;
}  // namespace avx512
#endif

#if MAXAREA_HAVE_AVX2
namespace avx2 {
DecodeEntry bulk_decode;
LargestAreaEntry largest_area;
}  // namespace avx2
#endif

#if MAXAREA_HAVE_NEON
namespace neon {
DecodeEntry bulk_decode;
LargestAreaEntry largest_area;
}  // namespace neon
#endif

}  // namespace maxarea
