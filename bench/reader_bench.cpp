// Throughput on in-memory text, by token shape: of maxarea::TokenReader with
// the exact reader alone and with each decoder this CPU runs (TokenReader/),
// and of each decoder alone, called straight on a block of it (Decoder/).
// The reader gets the text through ReaderOptions::read in the block sizes
// that read(2) would return, so only the reader is measured, not the kernel.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernels/bulk_decode.hpp"
#include "kernels/kernels.hpp"
#include "memory_input.hpp"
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
  // Mostly six digits: the longest tokens of eight-byte lanes.
  inputs.push_back(make_input("mid", 1'150'000, {1, 1'000'000, 0, Layout::pairs}));
  inputs.push_back(make_input("negative", 750'000, {-1'000'000'000, -1, 0, Layout::pairs}));
  inputs.push_back(
      make_input("signed", 770'000, {-1'000'000'000, 1'000'000'000, 0, Layout::pairs}));
  inputs.push_back(make_input("leading_zeros", 750'000, {1, 10'000, 10, Layout::pairs}));
  inputs.push_back(make_input("token_lines", 800'000, {1, 1'000'000'000, 0, Layout::tokens}));
  inputs.push_back(make_input("crlf", 750'000, {1, 1'000'000'000, 0, Layout::crlf}));
  return inputs;
}

void read_all(benchmark::State& state, const Input& input, maxarea::BulkDecoder decoder) {
  std::uint64_t tokens = 0;
  for (auto _ : state) {
    maxarea::ReaderOptions options;
    options.decoder = decoder;
    options.read = maxarea::fixtures::MemoryInput(input.text);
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

// Decodes [begin, end) as the reader would, 4096 values at a time (on these
// shapes the decoder takes every token); adds the values to *sum if given.
std::uint64_t decode_text(const char* begin, const char* end, maxarea::BulkDecoder decoder,
                          std::vector<std::int32_t>& out, std::uint64_t* sum) {
  std::uint64_t count = 0;
  for (const char* at = begin; at != end;) {
    const maxarea::BulkDecodeResult got = decoder(at, end, out.data(), out.size());
    if (got.count == 0) break;
    if (sum != nullptr) {
      for (std::size_t i = 0; i < got.count; ++i) {
        *sum += static_cast<std::uint64_t>(std::int64_t{out[i]});
      }
    }
    count += got.count;
    at = got.stop;
  }
  return count;
}

// The decoder alone on a block of the text the size the reader reads (its
// first 256 KiB, cut after a line feed), decoded again and again: in the
// program the decoder works on a block just read, in the cache.
void decode_all(benchmark::State& state, const Input& input, maxarea::BulkDecoder decoder) {
  constexpr std::size_t kBlock = std::size_t{256} << 10;
  const std::size_t size = input.text.rfind('\n', kBlock - 1) + 1;
  std::vector<char> padded(maxarea::kBulkPaddingBefore + size + maxarea::kBulkPaddingAfter);
  std::memcpy(padded.data() + maxarea::kBulkPaddingBefore, input.text.data(), size);
  const char* const begin = padded.data() + maxarea::kBulkPaddingBefore;
  const char* const end = begin + size;
  // The block's tokens, for the check.
  std::uint64_t want_count = 0;
  std::uint64_t want_sum = 0;
  for (const char* at = begin; at != end;) {
    while (at != end && (*at == ' ' || *at == '\n' || *at == '\r')) ++at;
    if (at == end) break;
    std::int32_t value = 0;
    at = std::from_chars(at, end, value).ptr;
    ++want_count;
    want_sum += static_cast<std::uint64_t>(std::int64_t{value});
  }
  std::vector<std::int32_t> out(4096);
  std::uint64_t sum = 0;
  if (decode_text(begin, end, decoder, out, &sum) != want_count || sum != want_sum) {
    state.SkipWithError("the decoder's tokens differ from the text's");
    return;
  }
  std::uint64_t tokens = 0;
  for (auto _ : state) {
    const std::uint64_t count = decode_text(begin, end, decoder, out, nullptr);
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(count);
    tokens += count;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
  state.counters["tokens"] =
      benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  benchmark::AddCustomContext("kernels", std::string(maxarea::select_kernels().name));
  // The built sets with a decoder that this CPU runs.
  std::vector<const maxarea::Kernels*> sets;
  for (const maxarea::Kernels& set : maxarea::built_kernels()) {
    if (set.runs_here() && set.decode != nullptr) sets.push_back(&set);
  }
  const std::vector<Input> inputs = make_inputs();
  for (const Input& input : inputs) {
    const auto add = [&input](const std::string& path, maxarea::BulkDecoder decoder) {
      benchmark::RegisterBenchmark(
          ("TokenReader/" + input.name + "/" + path).c_str(),
          [&input, decoder](benchmark::State& state) { read_all(state, input, decoder); })
          ->Unit(benchmark::kMillisecond);
    };
    add("exact", nullptr);
    for (const maxarea::Kernels* set : sets) add(std::string(set->name), set->decode);
  }
  for (const Input& input : inputs) {
    for (const maxarea::Kernels* set : sets) {
      const maxarea::BulkDecoder decoder = set->decode;
      benchmark::RegisterBenchmark(
          ("Decoder/" + input.name + "/" + std::string(set->name)).c_str(),
          [&input, decoder](benchmark::State& state) { decode_all(state, input, decoder); })
          ->Unit(benchmark::kMicrosecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
