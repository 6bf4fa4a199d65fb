// gen_pairs: writes a deterministic maxarea input to standard output, and the
// answer a correct reader must print to standard error as "answer N".
//
//   gen_pairs COUNT MIN MAX SEED [pairs|tokens|crlf] [PAD]
//
// Sides are uniform in MIN..MAX, either of which may be negative (bench/run's
// signed input is -1000000000 1000000000). pairs: "a b\n" (the default); tokens: one
// side a line; crlf: one side a line ending in "\r\n". PAD zero-pads every
// side to that many digits, after any sign.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "pairs.hpp"

namespace {

template <class T>
bool parse(const char* text, T& value) {
  const std::string_view s(text);
  const auto [last, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc{} && last == s.data() + s.size();
}

bool write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int usage() {
  std::fputs("usage: gen_pairs COUNT MIN MAX SEED [pairs|tokens|crlf] [PAD]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || argc > 7) return usage();
  std::int32_t count = 0;
  bench::Shape shape;
  std::uint64_t seed = 0;
  if (!parse(argv[1], count) || count < 0 || !parse(argv[2], shape.min) ||
      !parse(argv[3], shape.max) || shape.min > shape.max || !parse(argv[4], seed)) {
    return usage();
  }
  if (argc > 5) {
    const std::string_view layout(argv[5]);
    if (layout == "pairs") {
      shape.layout = bench::Layout::pairs;
    } else if (layout == "tokens") {
      shape.layout = bench::Layout::tokens;
    } else if (layout == "crlf") {
      shape.layout = bench::Layout::crlf;
    } else {
      return usage();
    }
  }
  if (argc > 6 && (!parse(argv[6], shape.zero_pad) || shape.zero_pad < 0 || shape.zero_pad > 64)) {
    return usage();
  }

  // Big writes keep the generator far faster than anything it feeds.
  constexpr std::size_t kChunk = 4U << 20;
  const auto buffer = std::make_unique<char[]>(kChunk + 256);
  bool ok = true;
  const bench::Digest digest =
      bench::generate(count, shape, seed, buffer.get(), kChunk,
                      [&ok](std::string_view bytes) { ok = ok && write_all(bytes); });
  if (!ok) {
    std::fprintf(stderr, "gen_pairs: write failed: %s\n", std::strerror(errno));
    return 1;
  }
  std::fprintf(stderr, "answer %lld\n", static_cast<long long>(digest.max_area));
  return 0;
}
