// The CPU kernels: the hot loops of the reader and the pass, as one set per
// instruction-set family (portable/, avx2/, ...), each folder an optimisation
// of the same behaviour. The set is chosen once, at start-up, from the CPU's
// features; the exact token reader and the portable step stay the reference.
#pragma once

#include <span>
#include <string_view>

#include "kernels/bulk_decode.hpp"
#include "kernels/largest_area.hpp"
#include "kernels/macro_lists.hpp"

namespace maxarea {

struct Kernels {
  std::string_view name;         // the folder it comes from: "avx2", "portable", ...
  bool (*runs_here)() noexcept;  // the CPU has every instruction set it is compiled for
  BulkDecoder decode;            // nullptr: the exact reader does all the work
  LargestArea largest_area;
};

// Every set built into this binary, in the order of the families' list, the
// fastest first; the portable set is last and runs everywhere.
std::span<const Kernels> built_kernels() noexcept;

// The first set of built_kernels() that this CPU runs, found on the first call.
const Kernels& select_kernels() noexcept;

// Each family's entry points: the check that this CPU runs it, a decoder and
// a largest-area step, of the contracts' types, declared for every family
// built (MAXAREA_KERNEL_FAMILIES, the list in CMakeLists.txt), each in the
// namespace named after its folder.
using RunsHereEntry = bool() noexcept;
using DecodeEntry = BulkDecodeResult(const char* begin, const char* end, std::int32_t* out,
                                     std::size_t capacity) noexcept;
using LargestAreaEntry = std::int64_t(std::span<const std::int32_t> sides) noexcept;

// CMake defines the list; a tool that reads the sources without it (cppcheck)
// sees the portable family alone.
#ifndef MAXAREA_KERNEL_FAMILIES
#define MAXAREA_KERNEL_FAMILIES portable
#endif

#define MAXAREA_DECLARE_FAMILY(family) \
  namespace family {                   \
  RunsHereEntry runs_here;             \
  DecodeEntry bulk_decode;             \
  LargestAreaEntry largest_area;       \
  }
MAXAREA_FOR_EACH(MAXAREA_DECLARE_FAMILY, MAXAREA_NOTHING, MAXAREA_KERNEL_FAMILIES)
#undef MAXAREA_DECLARE_FAMILY

}  // namespace maxarea
