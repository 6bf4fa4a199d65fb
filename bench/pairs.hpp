// Deterministic benchmark inputs: a count, then that many pairs of sides
// drawn uniformly from [min, max]. Shared by gen_pairs (files for bench/run)
// and reader_bench (in-memory buffers), so both measure the same text.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace bench {

// splitmix64: tiny, fast, and the same stream on every machine.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15U);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9U;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebU;
    return z ^ (z >> 31);
  }

  // Uniform enough in [min, max] for inputs: the top 32 bits scaled by the
  // range (at most 2^32 values), no division.
  std::int32_t between(std::int32_t min, std::int32_t max) {
    const auto range = static_cast<std::uint64_t>(std::int64_t{max} - min) + 1;
    const auto offset = ((next() >> 32) * range) >> 32;
    return static_cast<std::int32_t>(min + static_cast<std::int64_t>(offset));
  }

 private:
  std::uint64_t state_;
};

enum class Layout : std::uint8_t {
  pairs,   // "a b\n": one pair a line
  tokens,  // "a\n": one token a line
  crlf,    // "a\r\n": one token a line, CRLF line ends
};

struct Shape {
  std::int32_t min = 1;
  std::int32_t max = 1'000'000'000;
  int zero_pad = 0;  // pad sides with leading zeros to this many digits
  Layout layout = Layout::pairs;
};

// What a correct reader must make of the text.
struct Digest {
  std::int64_t max_area = 0;    // the program's answer
  std::uint64_t tokens = 0;     // the count included
  std::uint64_t token_sum = 0;  // of all tokens, modulo 2^64
};

namespace detail {

inline char* put_int(char* out, std::int32_t v, int zero_pad) {
  if (zero_pad <= 0) return std::to_chars(out, out + 16, v).ptr;
  if (v < 0) *out++ = '-';
  const auto magnitude = v < 0 ? -static_cast<std::int64_t>(v) : std::int64_t{v};
  char digits[16];
  char* last = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
  const auto length = static_cast<int>(last - digits);
  for (int i = length; i < zero_pad; ++i) *out++ = '0';
  std::memcpy(out, digits, static_cast<std::size_t>(length));
  return out + length;
}

}  // namespace detail

// Writes the text in chunks of about `chunk` bytes to `sink(std::string_view)`
// and returns its digest. `buffer` must hold `chunk` + 256 bytes.
template <class Sink>
Digest generate(std::int32_t count, const Shape& shape, std::uint64_t seed, char* buffer,
                std::size_t chunk, Sink&& sink) {
  const int pad = std::clamp(shape.zero_pad, 0, 64);
  SplitMix64 rng(seed);
  Digest digest;
  char* out = std::to_chars(buffer, buffer + 16, count).ptr;
  *out++ = '\n';
  digest.tokens = 1;
  digest.token_sum = static_cast<std::uint64_t>(count);

  const auto end_token = [&shape](char* p, bool last_of_pair) {
    switch (shape.layout) {
      case Layout::pairs:
        *p++ = last_of_pair ? '\n' : ' ';
        break;
      case Layout::tokens:
        *p++ = '\n';
        break;
      case Layout::crlf:
        *p++ = '\r';
        *p++ = '\n';
        break;
    }
    return p;
  };

  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t a = rng.between(shape.min, shape.max);
    const std::int32_t b = rng.between(shape.min, shape.max);
    digest.max_area = std::max(digest.max_area, std::int64_t{a} * b);
    digest.token_sum += static_cast<std::uint64_t>(std::int64_t{a} + b);
    out = end_token(detail::put_int(out, a, pad), false);
    out = end_token(detail::put_int(out, b, pad), true);
    if (static_cast<std::size_t>(out - buffer) >= chunk) {
      sink(std::string_view(buffer, static_cast<std::size_t>(out - buffer)));
      out = buffer;
    }
  }
  digest.tokens += 2 * static_cast<std::uint64_t>(count);
  if (out != buffer) sink(std::string_view(buffer, static_cast<std::size_t>(out - buffer)));
  return digest;
}

}  // namespace bench
