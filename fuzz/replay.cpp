// fuzz_replay: the fuzz target's checks (fuzz_maxarea.cpp) without
// libFuzzer, which cross targets lack: every corpus file, then COUNT inputs
// drawn from SEED, each a corpus file with bytes changed or a string of the
// dictionary's words, numbers of every length, whitespace and stray bytes.
// A disagreement traps, as under the fuzzer. ctest runs it in every build
// (under qemu-user in a cross build) with a fixed count.
//
//   fuzz_replay CORPUS_DIR DICT COUNT SEED
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void run_one(const std::string& input) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the target's signature
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

std::string read_file(const std::filesystem::path& path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) != 0) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

// The quoted words of a libFuzzer dictionary, with \xNN escapes.
std::vector<std::string> dictionary(const std::filesystem::path& path) {
  std::vector<std::string> words;
  const std::string text = read_file(path);
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t to = std::min(text.find('\n', from), text.size());
    const std::string line = text.substr(from, to - from);
    from = to + 1;
    const auto open = line.find('"');
    const auto close = line.rfind('"');
    if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open) continue;
    std::string word;
    for (std::size_t i = open + 1; i < close; ++i) {
      if (line[i] == '\\' && i + 3 < close + 1 && line[i + 1] == 'x') {
        word += static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16));
        i += 3;
      } else {
        word += line[i];
      }
    }
    words.push_back(word);
  }
  return words;
}

std::string random_input(std::mt19937_64& rng, const std::vector<std::string>& words,
                         const std::vector<std::string>& corpus) {
  static const char kSpaces[] = {' ', '\n', '\n', '\t', '\r', ' '};
  if (!corpus.empty() && rng() % 3 == 0) {
    std::string s = corpus[rng() % corpus.size()];
    for (std::size_t k = 1 + rng() % 4; k != 0 && !s.empty(); --k) {
      static const char kBytes[] = "0123456789 \n-+";
      s[rng() % s.size()] = rng() % 4 == 0 ? static_cast<char>(rng()) : kBytes[rng() % 15];
    }
    return s;
  }
  std::string s = std::to_string(rng() % 40) + '\n';
  const std::size_t tokens = rng() % 120;
  for (std::size_t t = 0; t < tokens; ++t) {
    const auto kind = rng() % 10;
    if (kind == 0 && !words.empty()) {
      s += words[rng() % words.size()];
    } else if (kind == 1) {
      s += static_cast<char>(rng());
    } else {
      if (kind == 2) s += '-';
      const std::size_t digits = 1 + rng() % (rng() % 4 == 0 ? 18 : 10);
      for (std::size_t d = 0; d < digits; ++d) s += static_cast<char>('0' + rng() % 10);
    }
    const std::size_t spaces = rng() % 8 == 0 ? rng() % 70 : 1;
    for (std::size_t k = 0; k < spaces; ++k) s += kSpaces[rng() % sizeof kSpaces];
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: fuzz_replay CORPUS_DIR DICT COUNT SEED\n", stderr);
    return 2;
  }
  std::vector<std::string> corpus;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    if (entry.is_regular_file()) corpus.push_back(read_file(entry.path()));
  }
  const std::vector<std::string> words = dictionary(argv[2]);
  for (const std::string& input : corpus) run_one(input);
  const auto count = std::strtoull(argv[3], nullptr, 10);
  std::mt19937_64 rng(std::strtoull(argv[4], nullptr, 10));
  for (unsigned long long i = 0; i < count; ++i) run_one(random_input(rng, words, corpus));
  std::printf("fuzz_replay: %zu corpus files and %llu drawn inputs agree\n", corpus.size(), count);
  return 0;
}
