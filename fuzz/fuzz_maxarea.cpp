// libFuzzer target: the fuzzer's bytes are the whole standard input. The
// reader and the pass run on them at several block sizes and read patterns,
// and every run must agree with a small model built on std::istringstream
// (the standard library's own reading of a 32-bit integer), down to where the
// pass stops reading on success. Where the CPU has a fast decoder, the
// portable and the fast reader must agree exactly, token text included, and
// the decoder is also held to its contract on its own. The pass over a file
// on several threads runs on them too, with its chunk size, block size and
// number of workers taken from the first bytes, and must agree with the
// streaming pass.
// Any disagreement traps, which libFuzzer reports as a crash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ios>
#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "file_pass/parallel_pass.hpp"
#include "kernels/kernels.hpp"
#include "max_area.hpp"
#include "memory_input.hpp"
#include "token_reader.hpp"

namespace {

using maxarea::PassFailure;
using maxarea::PassResult;
using maxarea::ReadStatus;

[[noreturn]] void mismatch() { __builtin_trap(); }

void require(bool ok) {
  if (!ok) mismatch();
}

bool space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

std::uint64_t lines_before(std::string_view input, std::size_t pos) {
  return 1 + static_cast<std::uint64_t>(
                 std::count(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
}

// ---- The model --------------------------------------------------------

struct ModelFailure {
  PassFailure::Reading reading;
  std::int64_t rectangle;
  ReadStatus status;
  std::uint64_t line;
  std::string token;  // as the message shows it, at most ShownToken::kMost bytes
  bool cut;
  std::uint64_t zeros;  // leading zeros left out of `token`
};

struct ModelResult {
  std::int64_t smax = 0;
  std::optional<ModelFailure> failure;
  std::uint64_t consumed = 0;  // on success: just past the last token used
};

class ModelReader {
 public:
  explicit ModelReader(std::string_view input) : input_(input), in_(std::string(input)) {
    in_.imbue(std::locale::classic());
  }

  // ok, or the failure with its line and token.
  ReadStatus next(std::int32_t& value, std::uint64_t& line, std::string& token, bool& cut) {
    in_ >> std::ws;
    const auto start = in_.eof() ? input_.size() : static_cast<std::size_t>(in_.tellg());
    line = lines_before(input_, start);
    token.clear();
    cut = false;
    if (start == input_.size()) return ReadStatus::end_of_input;
    std::int32_t got = 0;
    in_ >> got;
    if (!in_.fail()) {
      value = got;
      end_ = in_.eof() ? input_.size() : static_cast<std::size_t>(in_.tellg());
      return ReadStatus::ok;
    }
    // A failed extraction stores the nearest limit when the number was out
    // of range and 0 when there was no number.
    const bool range = got != 0;
    std::size_t last = start;
    if (range) {
      last += 1;  // the sign or the first digit
      while (last < input_.size() && digit(input_[last])) ++last;
    } else {
      while (last < input_.size() && !space(input_[last])) ++last;
    }
    constexpr std::size_t kMost = maxarea::ShownToken::kMost;
    zeros_ = 0;
    if (range && last - start > kMost) {
      // Too long to show whole: the sign, then the significant digits.
      const std::size_t sign = digit(input_[start]) ? 0 : 1;
      std::size_t first = start + sign;
      while (input_[first] == '0') ++first;
      zeros_ = first - start - sign;
      token.assign(input_.substr(start, sign));
      token.append(input_.substr(first, std::min(last - first, kMost - sign)));
      cut = last - first > kMost - sign;
      return ReadStatus::out_of_range;
    }
    const std::size_t shown = std::min(last - start, kMost);
    token.assign(input_.substr(start, shown));
    cut = last - start > shown;
    return range ? ReadStatus::out_of_range : ReadStatus::not_an_integer;
  }

  // Just past the last token read.
  [[nodiscard]] std::size_t end() const { return end_; }
  // The leading zeros left out of the last failure's token.
  [[nodiscard]] std::uint64_t zeros() const { return zeros_; }

 private:
  std::string_view input_;
  std::istringstream in_;
  std::size_t end_ = 0;
  std::uint64_t zeros_ = 0;
};

ModelResult model(std::string_view input) {
  using Reading = PassFailure::Reading;
  ModelReader in(input);
  ModelResult result;
  std::uint64_t line = 0;
  std::string token;
  bool cut = false;
  auto failed = [&](Reading reading, std::int64_t i, ReadStatus status) {
    result.smax = 0;
    result.failure = ModelFailure{reading, i, status, line, token, cut, in.zeros()};
    return result;
  };

  std::int32_t n = 0;
  if (const auto status = in.next(n, line, token, cut); status != ReadStatus::ok) {
    return failed(Reading::count, 0, status);
  }
  for (std::int64_t i = 1; i <= n; ++i) {
    std::int32_t a = 0;
    std::int32_t b = 0;
    if (const auto status = in.next(a, line, token, cut); status != ReadStatus::ok) {
      if (status == ReadStatus::end_of_input && i > 1) break;
      return failed(Reading::first_side, i, status);
    }
    if (const auto status = in.next(b, line, token, cut); status != ReadStatus::ok) {
      return failed(Reading::second_side, i, status);
    }
    result.smax = std::max(result.smax, std::int64_t{a} * std::int64_t{b});
  }
  result.consumed = in.end();
  return result;
}

// ---- Running the reader -------------------------------------------------

struct Run {
  std::size_t block_size;
  std::size_t pattern_seed;  // 0: every read fills what it can
  bool read_ahead = false;   // a second thread reads ahead, whatever the block size
};

// What a run gave; the failure's token is copied, since it points into the
// reader, which is gone when the run returns.
struct Outcome {
  PassResult result;
  std::string token;
  std::uint64_t consumed = 0;
};

// Reads from memory like read(2): up to `size` bytes, fewer when the pattern
// says so, 0 at the end. Reading again after a 0 is a reader bug.
Outcome run_reader(std::string_view input, const Run& run, maxarea::BulkDecoder decoder,
                   maxarea::LargestArea largest_area) {
  maxarea::fixtures::MemoryInput memory(input);
  std::size_t calls = 0;
  bool ended = false;
  maxarea::ReaderOptions options;
  options.block_size = run.block_size;
  options.decoder = decoder;
  if (run.read_ahead) options.read_ahead_from = 1;
  options.read = [&](int fd, void* buffer, std::size_t size) -> ssize_t {
    require(!ended && size > 0);
    std::size_t take = std::min(size, memory.left());
    if (run.pattern_seed != 0 && take > 1) {
      const auto byte =
          static_cast<unsigned char>(input[(calls * 7 + run.pattern_seed) % input.size()]);
      take = 1 + byte % take;
    }
    ++calls;
    if (take == 0) ended = true;
    return memory(fd, buffer, take);
  };
  maxarea::TokenReader reader(-1, std::move(options));
  Outcome outcome{maxarea::max_area(reader, largest_area), {}, reader.consumed()};
  if (outcome.result.failure) {
    outcome.token = outcome.result.failure->read.token;
    outcome.result.failure->read.token.size = 0;  // its bytes are in `token`; the cut stays
  }
  return outcome;
}

void check_against_model(const Outcome& got, const ModelResult& want) {
  require(got.result.failure.has_value() == want.failure.has_value());
  if (!want.failure) {
    require(got.result.smax == want.smax && got.consumed == want.consumed);
    return;
  }
  const PassFailure& f = *got.result.failure;
  const ModelFailure& m = *want.failure;
  require(got.result.smax == 0);
  require(f.reading == m.reading && f.rectangle == m.rectangle);
  require(f.read.status == m.status && f.read.line == m.line);
  if (m.status == ReadStatus::not_an_integer || m.status == ReadStatus::out_of_range) {
    require(got.token == m.token && f.read.token.cut == m.cut);
    require(f.read.zeros_left_out == m.zeros);
  }
}

void check_same(const Outcome& a, const Outcome& b) {
  require(a.result.smax == b.result.smax);
  require(a.result.failure.has_value() == b.result.failure.has_value());
  require(a.token == b.token);
  if (!a.result.failure) {
    require(a.consumed == b.consumed);
    return;
  }
  const PassFailure& x = *a.result.failure;
  const PassFailure& y = *b.result.failure;
  require(x.reading == y.reading && x.rectangle == y.rectangle && x.count == y.count);
  require(x.read.status == y.read.status && x.read.line == y.read.line);
  require(x.read.token.cut == y.read.token.cut && x.read.error_number == y.read.error_number);
  require(x.read.zeros_left_out == y.read.zeros_left_out);
}

// The pass over the input as a file read with pread(2), in chunks of
// 1 to 64 bytes by 1 to 8 workers, from the streaming pass's point of view:
// the file claims `claimed` bytes, fewer or more than it holds.
Outcome run_file_pass(std::string_view input, std::size_t claimed, maxarea::BulkDecoder decoder,
                      maxarea::LargestArea largest_area) {
  const auto byte = [&input](std::size_t k) {
    return input.size() > k ? static_cast<unsigned char>(input[k]) : 0U;
  };
  maxarea::FilePassOptions options;
  options.chunk_size = 1 + byte(0) % 64;
  options.block_size = 1 + byte(1) % options.chunk_size;
  options.workers = 1 + byte(2) % 8;
  options.decoder = decoder;
  options.largest_area = largest_area;
  options.pread = [input](int, void* buffer, std::size_t size, off_t offset) -> ssize_t {
    return maxarea::fixtures::read_at(input, static_cast<std::size_t>(offset), buffer, size);
  };
  const maxarea::FilePassResult got = maxarea::parallel_pass(-1, 0, claimed, options);
  Outcome outcome{{got.pass.smax, got.pass.failure}, {}, got.consumed};
  if (outcome.result.failure) {
    outcome.token = outcome.result.failure->read.token;
    outcome.result.failure->read.token.size = 0;  // its bytes are in `token`; the cut stays
  }
  return outcome;
}

// ---- The decoder on its own -------------------------------------------

// Calls the decoder once on the input placed at a chosen alignment and checks
// what it claims: only whole tokens, each followed by whitespace before
// `end`, with the exact values, the right line feed count, and never more
// values than `capacity`. The padding is what could fool it: digits before
// `begin` (which must not join the first token), and digits or whitespace
// after `end` (which must not end or extend the last one).
void check_decoder_contract(std::string_view input, maxarea::BulkDecoder decoder) {
  const std::size_t seed =
      input.size() * 7 + (input.empty() ? 0U : static_cast<unsigned char>(input.back()));
  const std::size_t shift = seed % 64;
  const std::size_t capacity = seed % 3 == 0 ? seed % maxarea::kBulkValuesPerWindow
                                             : maxarea::kBulkValuesPerWindow + seed % 97;
  std::vector<char> buffer(
      maxarea::kBulkPaddingBefore + shift + input.size() + maxarea::kBulkPaddingAfter, '9');
  char* begin = buffer.data() + maxarea::kBulkPaddingBefore + shift;
  std::memcpy(begin, input.data(), input.size());
  const char* end = begin + input.size();
  if (seed % 2 == 0) std::fill(begin + input.size(), buffer.data() + buffer.size(), ' ');
  std::vector<std::int32_t> out(capacity);

  const maxarea::BulkDecodeResult got = decoder(begin, end, out.data(), capacity);
  require(got.stop >= begin && got.stop <= end && got.count <= capacity);
  const std::string_view taken(begin, static_cast<std::size_t>(got.stop - begin));
  require(got.newlines == static_cast<std::uint64_t>(std::count(taken.begin(), taken.end(), '\n')));

  std::size_t p = 0;
  for (std::size_t k = 0; k < got.count; ++k) {
    while (p < taken.size() && space(taken[p])) ++p;
    const bool negative = p < taken.size() && taken[p] == '-';
    if (p < taken.size() && (negative || taken[p] == '+')) ++p;
    const std::size_t first = p;
    while (p < taken.size() && digit(taken[p])) ++p;
    require(p > first && p - first <= 16);
    // The byte after the token is whitespace and lies before `end`.
    require(p < input.size() && space(input[p]));
    std::int64_t value = 0;
    for (std::size_t q = first; q < p; ++q) value = value * 10 + (taken[q] - '0');
    if (negative) value = -value;
    require(value >= -2147483648LL && value <= 2147483647 && out[k] == value);
  }
  while (p < taken.size() && space(taken[p])) ++p;
  require(p == taken.size());
}

// Every kernel set that this CPU runs.
const std::vector<maxarea::Kernels>& runnable_kernels() {
  static const std::vector<maxarea::Kernels> sets = [] {
    std::vector<maxarea::Kernels> runnable;
    for (const maxarea::Kernels& set : maxarea::built_kernels()) {
      if (set.runs_here()) runnable.push_back(set);
    }
    return runnable;
  }();
  return sets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const ModelResult want = model(input);
  const std::size_t first = size == 0 ? 0 : data[0];
  const Run runs[] = {
      {1, 0},
      {1 + first, 0},
      {1 + first, 1 + first},
      {16 + first, 0, true},
      {maxarea::ReaderOptions{}.block_size, 0},
  };
  // The exact reader and the portable step, the last built set's.
  const maxarea::LargestArea reference = maxarea::built_kernels().back().largest_area;
  for (const Run& run : runs) {
    const Outcome exact = run_reader(input, run, nullptr, reference);
    check_against_model(exact, want);
    for (const maxarea::Kernels& set : runnable_kernels()) {
      check_same(exact, run_reader(input, run, set.decode, set.largest_area));
    }
  }
  const Outcome streaming = run_reader(input, runs[0], nullptr, reference);
  const std::size_t claimed[] = {size, size / 2, size + 1 + first};
  const maxarea::Kernels& chosen = maxarea::select_kernels();
  check_same(streaming, run_file_pass(input, claimed[first % 3], nullptr, reference));
  check_same(streaming, run_file_pass(input, size, chosen.decode, chosen.largest_area));
  for (const maxarea::Kernels& set : runnable_kernels()) {
    if (set.decode != nullptr) check_decoder_contract(input, set.decode);
  }
  return 0;
}
