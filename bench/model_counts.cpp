// model_counts: the decoders on the shapes that bench/model prices. Built
// with MAXAREA_MODEL_COUNTS (src/kernels/model_marks.hpp) it counts how often
// each marked region runs; built with MAXAREA_MODEL_REGIONS it is what
// bench/model traces. bench/model builds it for each target with the
// decoders of that target's families, and runs it (under qemu-user for
// another architecture). It prints one line a family and shape:
//
//   FAMILY SHAPE BYTES REGION=RUNS REGION=RUNS ...
//
// Each decoder is called as the reader calls it, 4096 values at a time, on
// the same text as reader_bench's Decoder/ benchmarks (256 KiB, cut after a
// line feed), and must give that text's tokens.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernels/kernels.hpp"
#include "kernels/macro_lists.hpp"
#include "kernels/model_marks.hpp"
#include "pairs.hpp"

namespace {

std::map<std::string, std::uint64_t>& counts() {
  static std::map<std::string, std::uint64_t> runs;
  return runs;
}

struct Family {
  const char* name;
  maxarea::DecodeEntry* decode;
};

// The families built for this target (bench/model defines the list).
#define MAXAREA_MODEL_FAMILY(family) \
  Family { #family, maxarea::family::bulk_decode }
constexpr Family kFamilies[] = {
    MAXAREA_FOR_EACH(MAXAREA_MODEL_FAMILY, MAXAREA_COMMA, MAXAREA_KERNEL_FAMILIES)};
#undef MAXAREA_MODEL_FAMILY

struct Input {
  const char* name;
  bench::Shape shape;
};

// reader_bench's shapes of the same names.
const Input kInputs[] = {
    {"wide", {1, 1'000'000'000, 0, bench::Layout::pairs}},
    {"narrow", {1, 10'000, 0, bench::Layout::pairs}},
    {"signed", {-1'000'000'000, 1'000'000'000, 0, bench::Layout::pairs}},
};

std::string text_of(const bench::Shape& shape, std::size_t block) {
  constexpr std::size_t kChunk = 1U << 20;
  std::string text;
  std::vector<char> buffer(kChunk + 256);
  bench::generate(60'000, shape, 42, buffer.data(), kChunk,
                  [&text](std::string_view bytes) { text += bytes; });
  return text.substr(0, text.rfind('\n', block - 1) + 1);
}

}  // namespace

#if defined(MAXAREA_MODEL_COUNTS)
void maxarea::model::count(const char* region) noexcept { ++counts()[region]; }
#endif

int main(int argc, char** argv) {
  // SHAPE FAMILY [BYTES]: that decoder alone, on that shape, on BYTES of text.
  const std::string_view only_shape = argc > 2 ? argv[1] : "";
  const std::string_view only_family = argc > 2 ? argv[2] : "";
  const std::size_t bytes = argc > 3 ? std::stoul(argv[3]) : std::size_t{256} << 10;
  for (const Input& input : kInputs) {
    if (!only_shape.empty() && input.name != only_shape) continue;
    const std::string text = text_of(input.shape, bytes);
    std::vector<char> padded(maxarea::kBulkPaddingBefore + text.size() +
                             maxarea::kBulkPaddingAfter);
    std::memcpy(padded.data() + maxarea::kBulkPaddingBefore, text.data(), text.size());
    const char* const begin = padded.data() + maxarea::kBulkPaddingBefore;
    const char* const end = begin + text.size();
    // The text's tokens, for the check.
    std::uint64_t want = 0;
    std::uint64_t want_sum = 0;
    for (const char* at = begin; at != end;) {
      while (at != end && (*at == ' ' || *at == '\n')) ++at;
      if (at == end) break;
      std::int32_t value = 0;
      at = std::from_chars(at, end, value).ptr;
      ++want;
      want_sum += static_cast<std::uint64_t>(std::int64_t{value});
    }
    for (const Family& family : kFamilies) {
      if (!only_family.empty() && family.name != only_family) continue;
      counts().clear();
      std::vector<std::int32_t> out(4096);
      std::uint64_t got = 0;
      std::uint64_t sum = 0;
      for (const char* at = begin; at != end;) {
        const maxarea::BulkDecodeResult step = family.decode(at, end, out.data(), out.size());
        if (step.count == 0) break;
        for (std::size_t i = 0; i < step.count; ++i) {
          sum += static_cast<std::uint64_t>(std::int64_t{out[i]});
        }
        got += step.count;
        at = step.stop;
      }
      if (got != want || sum != want_sum) {
        std::fprintf(stderr, "model_counts: %s decodes %s wrongly\n", family.name, input.name);
        return 1;
      }
      std::printf("%s %s %zu", family.name, input.name, text.size());
      for (const auto& [region, runs] : counts()) {
        std::printf(" %s=%llu", region.c_str(), static_cast<unsigned long long>(runs));
      }
      std::printf("\n");
    }
  }
  return 0;
}
