#include "token_reader.hpp"

#include <algorithm>
#include <utility>

#include "token_bytes.hpp"

namespace maxarea {
namespace {

constexpr std::size_t kDecodedCapacity = 4096;

}  // namespace

namespace {

SourceOptions source_options(ReaderOptions& options) {
  SourceOptions source;
  source.block_size = std::max<std::size_t>(options.block_size, 1);
  source.read = std::move(options.read);
  source.pread = std::move(options.pread);
  source.input = std::move(options.input);
  source.read_ahead = options.read_ahead && options.block_size >= options.read_ahead_from;
  source.another_cpu = std::move(options.another_cpu);
  return source;
}

}  // namespace

// By value: the functions are moved out of it.
// cppcheck-suppress passedByValue
TokenReader::TokenReader(int fd, ReaderOptions options)
    : source_(fd, source_options(options)),
      decoder_(options.decoder),
      go_on_(std::move(options.go_on)) {
  if (decoder_ != nullptr)
    decoded_ = std::make_unique_for_overwrite<std::int32_t[]>(kDecodedCapacity);
}

void TokenReader::restart() {
  source_.restart();
  block_ = nullptr;
  block_offset_ = 0;
  token_end_ = 0;
  pos_ = nullptr;
  end_ = nullptr;
  at_end_ = false;
  line_ = 1;
  decoded_next_ = nullptr;
  decoded_end_ = nullptr;
  decoded_from_ = nullptr;
  failure_ = ReadFailure{};
  shown_.clear();
  shown_zeros_ = 0;
  shown_significant_ = false;
}

bool TokenReader::fill() {
  if (pos_ != end_) return true;
  if (at_end_ || failure_.status != ReadStatus::ok) return false;
  if (go_on_ && !go_on_()) {
    fail(ReadStatus::cancelled);
    return false;
  }
  const Block got = source_.next();
  if (got.size > 0) {
    block_offset_ += static_cast<std::uint64_t>(end_ - block_);
    block_ = got.data;
    pos_ = got.data;
    end_ = got.data + got.size;
    return true;
  }
  if (got.size == 0) {
    at_end_ = true;
    return false;
  }
  if (got.stopped) {
    fail(ReadStatus::cancelled);
    return false;
  }
  failure_.error_number = got.error;
  fail(ReadStatus::io_error);
  return false;
}

ReadStatus TokenReader::fail(ReadStatus status) {
  failure_.status = status;
  failure_.line = line_;
  failure_.token = shown_;
  return status;
}

void TokenReader::keep(const char* first, const char* last) { shown_.append(first, last); }

// keep() for a part of a number: its sign, then its leading zeros counted
// rather than kept, so that the significant digits fit the message.
void TokenReader::keep_number(const char* first, const char* last) {
  if (shown_.size == 0 && first != last && (*first == '-' || *first == '+')) {
    keep(first, first + 1);
    ++first;
  }
  if (!shown_significant_) {
    const char* digit = std::find_if(first, last, [](char c) { return c != '0'; });
    shown_zeros_ += static_cast<std::uint64_t>(digit - first);
    shown_significant_ = digit != last;
    first = digit;
  }
  keep(first, last);
}

// The failure for a number out of range. Where the whole token fits, it is
// shown as it is (its zeros put back); else its leading zeros are left out
// and counted.
ReadStatus TokenReader::out_of_range() {
  auto& bytes = shown_.bytes;
  const std::size_t sign = shown_.size > 0 && (bytes[0] == '-' || bytes[0] == '+') ? 1 : 0;
  if (!shown_.cut && shown_zeros_ <= ShownToken::kMost - shown_.size) {
    const auto zeros = static_cast<std::size_t>(shown_zeros_);
    std::copy_backward(bytes.begin() + static_cast<std::ptrdiff_t>(sign),
                       bytes.begin() + static_cast<std::ptrdiff_t>(shown_.size),
                       bytes.begin() + static_cast<std::ptrdiff_t>(shown_.size + zeros));
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(sign), zeros, '0');
    shown_.size += zeros;
    shown_zeros_ = 0;
  }
  fail(ReadStatus::out_of_range);
  failure_.zeros_left_out = shown_zeros_;
  return ReadStatus::out_of_range;
}

// Keeps the rest of a malformed token, as far as the next whitespace and no
// further than the message can show.
ReadStatus TokenReader::not_an_integer() {
  while (!shown_.cut && fill() && !is_space_byte(*pos_)) {
    const char* run = pos_;
    const auto room = ShownToken::kMost - shown_.size + 1;
    const char* last = pos_ + std::min(static_cast<std::size_t>(end_ - pos_), room);
    while (pos_ != last && !is_space_byte(*pos_)) ++pos_;
    keep(run, pos_);
  }
  if (failure_.status != ReadStatus::ok) return failure_.status;
  return fail(ReadStatus::not_an_integer);
}

TokenReader::Slow TokenReader::next_slow() {
  if (failure_.status != ReadStatus::ok) return {0, failure_.status};
  if (decoded_from_ != nullptr) {
    // Every value the decoder gave has been handed out, and pos_ is still
    // where it stopped: after the last of its tokens, and perhaps after the
    // whitespace that follows, all in this block.
    const char* at = pos_;
    while (is_space_byte(at[-1])) --at;
    token_end_ = block_offset_ + static_cast<std::uint64_t>(at - block_);
    decoded_from_ = nullptr;
  }
  if (decoder_ != nullptr && pos_ != end_) {
    const char* from = pos_;
    const BulkDecodeResult got = decoder_(pos_, end_, decoded_.get(), kDecodedCapacity);
    pos_ = got.stop;
    line_ += got.newlines;
    if (got.count != 0) {
      decoded_from_ = from;
      decoded_next_ = decoded_.get() + 1;
      decoded_end_ = decoded_.get() + got.count;
      return {decoded_[0], ReadStatus::ok};
    }
  }
  Slow slow{0, ReadStatus::ok};
  slow.status = read_exact(slow.value);
  return slow;
}

std::uint64_t TokenReader::consumed() const {
  if (decoded_from_ == nullptr) return token_end_;
  // The decoder took only whole tokens of the form [+-]?digits, each
  // followed by whitespace inside this block: skip as many as were handed out.
  const char* at = decoded_from_;
  for (auto taken = decoded_next_ - decoded_.get(); taken != 0; --taken) {
    while (is_space_byte(*at)) ++at;
    if (*at == '-' || *at == '+') ++at;
    while (is_digit_byte(*at)) ++at;
  }
  return block_offset_ + static_cast<std::uint64_t>(at - block_);
}

ReadStatus TokenReader::read_exact(std::int32_t& value) {
  shown_.clear();
  shown_zeros_ = 0;
  shown_significant_ = false;
  for (;;) {
    while (pos_ != end_ && is_space_byte(*pos_)) {
      line_ += static_cast<std::uint64_t>(*pos_ == '\n');
      ++pos_;
    }
    if (pos_ != end_) break;
    if (!fill()) {
      return at_end_ ? fail(ReadStatus::end_of_input) : failure_.status;
    }
  }

  // The token's bytes are kept for a message only where they would be lost:
  // at the end of a block, or when the token turns out wrong. `run` is
  // where the part of the token in the current block begins.
  const char* run = pos_;
  const bool negative = *pos_ == '-';
  if (negative || *pos_ == '+') ++pos_;
  if (pos_ == end_) {
    keep(run, pos_);
    if (!fill()) return not_an_integer();
    run = pos_;
  }
  if (!is_digit_byte(*pos_)) {
    keep(run, pos_);
    return not_an_integer();
  }

  // Past ten significant digits the value is out of range whatever follows,
  // so the magnitude stops growing there and cannot overflow.
  constexpr std::uint64_t kSaturated = 10'000'000'000;
  std::uint64_t magnitude = 0;
  for (;;) {
    while (pos_ != end_ && is_digit_byte(*pos_)) {
      if (magnitude < kSaturated) {
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(*pos_ - '0');
      }
      ++pos_;
    }
    if (pos_ != end_) break;
    keep_number(run, pos_);
    run = pos_;
    if (!fill()) {
      if (!at_end_) return failure_.status;
      break;
    }
    run = pos_;
  }

  const std::uint64_t limit = negative ? 2147483648U : 2147483647U;
  if (magnitude > limit) {
    keep_number(run, pos_);
    return out_of_range();
  }
  value = static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                             : static_cast<std::int64_t>(magnitude));
  token_end_ = block_offset_ + static_cast<std::uint64_t>(pos_ - block_);
  return ReadStatus::ok;
}

}  // namespace maxarea
