// Throughput of maxarea::TokenReader on in-memory text, by token shape, for
// the portable reader and for the bulk decoder this CPU selects. The text is
// handed over through ReaderOptions::read in the block sizes that read(2)
// would return, so only the reader is measured, not the kernel.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernels/kernels.hpp"
#include "pairs.hpp"
#include "token_reader.hpp"

namespace {

struct Input {
  std::string name;
  std::string text;
  bench::Digest digest;
};

Input make_input(std::string name, std::int32_t pairs, const bench::Shape& shape) {
  Input input{std::move(name), {}, {}};
  constexpr std::size_t kChunk = 1U << 20;
  std::vector<char> buffer(kChunk + 256);
  input.digest = bench::generate(pairs, shape, 42, buffer.data(), kChunk,
                                 [&input](std::string_view bytes) { input.text += bytes; });
  return input;
}

// Every shape is about 16 MB: well past the reader's block and the L2 cache.
std::vector<Input> make_inputs() {
  using bench::Layout;
  std::vector<Input> inputs;
  inputs.push_back(make_input("narrow", 1'800'000, {1, 10'000, 0, Layout::pairs}));
  inputs.push_back(make_input("wide", 800'000, {1, 1'000'000'000, 0, Layout::pairs}));
  inputs.push_back(make_input("negative", 750'000, {-1'000'000'000, -1, 0, Layout::pairs}));
  inputs.push_back(
      make_input("signed", 750'000, {-1'000'000'000, 1'000'000'000, 0, Layout::pairs}));
  inputs.push_back(make_input("leading_zeros", 750'000, {1, 10'000, 10, Layout::pairs}));
  inputs.push_back(make_input("token_lines", 800'000, {1, 1'000'000'000, 0, Layout::tokens}));
  inputs.push_back(make_input("crlf", 750'000, {1, 1'000'000'000, 0, Layout::crlf}));
  return inputs;
}

void read_all(benchmark::State& state, const Input& input, maxarea::BulkDecoder decoder) {
  std::uint64_t tokens = 0;
  for (auto _ : state) {
    std::size_t offset = 0;
    maxarea::ReaderOptions options;
    options.decoder = decoder;
    options.read = [&input, &offset](int, void* buffer, std::size_t size) -> ssize_t {
      const std::size_t n = std::min(size, input.text.size() - offset);
      std::memcpy(buffer, input.text.data() + offset, n);
      offset += n;
      return static_cast<ssize_t>(n);
    };
    maxarea::TokenReader reader(-1, std::move(options));
    std::int32_t value = 0;
    std::uint64_t count = 0;
    std::uint64_t sum = 0;
    maxarea::ReadStatus status = maxarea::ReadStatus::ok;
    while ((status = reader.next(value)) == maxarea::ReadStatus::ok) {
      ++count;
      sum += static_cast<std::uint64_t>(std::int64_t{value});
    }
    benchmark::DoNotOptimize(sum);
    // A fast wrong reader is no result.
    if (status != maxarea::ReadStatus::end_of_input || count != input.digest.tokens ||
        sum != input.digest.token_sum) {
      state.SkipWithError("the reader's tokens differ from the generated ones");
      break;
    }
    tokens += count;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.text.size()));
  state.counters["tokens"] =
      benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  benchmark::AddCustomContext("kernels", std::string(maxarea::select_kernels().name));
  const std::vector<Input> inputs = make_inputs();
  for (const Input& input : inputs) {
    const auto add = [&input](const std::string& path, maxarea::BulkDecoder decoder) {
      benchmark::RegisterBenchmark(
          ("TokenReader/" + input.name + "/" + path).c_str(),
          [&input, decoder](benchmark::State& state) { read_all(state, input, decoder); })
          ->Unit(benchmark::kMillisecond);
    };
    add("exact", nullptr);
    for (const maxarea::Kernels& set : maxarea::built_kernels()) {
      if (set.runs_here() && set.decode != nullptr) add(std::string(set.name), set.decode);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
