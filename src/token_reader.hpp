// The token reader: signed 32-bit decimal integers separated by whitespace,
// read in fixed-size blocks straight from a file descriptor.
//
// Grammar of one token: skip the C-locale whitespace bytes (space, \t, \n,
// \v, \f, \r); then an optional '+' or '-'; then one or more decimal digits,
// base 10 whatever the leading zeros. The token ends at the first byte that
// cannot extend it, and that byte is left for the next read. A token, a run of
// zeros or a run of whitespace may cross any number of blocks.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "block_source.hpp"
#include "kernels/bulk_decode.hpp"

namespace maxarea {

enum class ReadStatus : std::uint8_t {
  ok,
  end_of_input,    // only whitespace was left
  not_an_integer,  // the next token is not in the grammar
  out_of_range,    // the token is outside -2147483648..2147483647
  io_error,        // reading the descriptor failed
  cancelled,       // the reading was stopped (go_on, stop_reading()): the input did not fail
};

// The bytes of a token that a message shows, held by value so that a
// failure outlives the reader that met it: the token up to the cut, at most
// kMost bytes.
struct ShownToken {
  static constexpr std::size_t kMost = 32;
  std::array<char, kMost> bytes{};
  std::size_t size = 0;
  bool cut = false;  // the token went on past what `bytes` shows

  void clear() {
    size = 0;
    cut = false;
  }
  // Appends [first, last), as much of it as fits; cut where some did not.
  void append(const char* first, const char* last) {
    auto n = static_cast<std::size_t>(last - first);
    if (n > kMost - size) {
      cut = true;
      n = kMost - size;
    }
    std::copy_n(first, n, bytes.begin() + static_cast<std::ptrdiff_t>(size));
    size += n;
  }
  void assign(const char* data, std::size_t n) {
    clear();
    append(data, data + n);
  }
  [[nodiscard]] std::string_view view() const { return {bytes.data(), size}; }
  // NOLINTNEXTLINE(google-explicit-constructor): shown wherever a view is
  operator std::string_view() const { return view(); }
  friend bool operator==(const ShownToken& a, std::string_view b) { return a.view() == b; }
};

// Details of the read that did not return ok. Once a read fails, every later
// read returns the same failure.
struct ReadFailure {
  ReadStatus status = ReadStatus::ok;
  std::uint64_t line = 1;  // 1 + line feeds before the token or the end
  ShownToken token;        // raw bytes of the offending token, cut
  // out_of_range: the leading zeros left out of `token`, which then holds
  // the sign and the significant digits; 0 when `token` is the token, as
  // it is whenever the whole token fits.
  std::uint64_t zeros_left_out = 0;
  int error_number = 0;  // errno, for io_error
};

struct ReaderOptions {
  std::size_t block_size = std::size_t{256} * 1024;
  ReadFunction read;              // empty: read(2)
  PreadFunction pread;            // empty: pread(2), for aligned reads (see BlockSource)
  InputFunction input;            // or the caller's own input, read as it is (SourceOptions)
  BulkDecoder decoder = nullptr;  // empty: the exact reader alone
  // Whether a second thread may read ahead (BlockSource), and the smallest
  // block worth it: below it, handing blocks over costs more than the read
  // that it would overlap.
  bool read_ahead = true;
  std::size_t read_ahead_from = std::size_t{64} * 1024;
  // Asked once, where the read-ahead would start: whether another CPU may
  // run it. On one CPU the thread only takes turns with the caller, and
  // each turn costs two switches. Empty: assume so.
  std::function<bool()> another_cpu;
  // Asked before each read of a block, where given: false ends the reading,
  // and the read that needed the block returns cancelled.
  std::function<bool()> go_on;
};

class TokenReader {
 public:
  explicit TokenReader(int fd, ReaderOptions options = {});

  // Reads the next token into `value`; on anything but ok, `value` is
  // untouched and failure() says what happened.
  ReadStatus next(std::int32_t& value) {
    if (decoded_next_ != decoded_end_) [[likely]] {
      value = *decoded_next_++;
      return ReadStatus::ok;
    }
    const Slow slow = next_slow();
    if (slow.status == ReadStatus::ok) value = slow.value;
    return slow.status;
  }

  // Takes at once the values that the next calls of next() would return
  // without reading or decoding more: as many whole pairs of them as are
  // ready, up to `most_pairs`. Possibly none.
  std::span<const std::int32_t> take_decoded_pairs(std::uint64_t most_pairs) {
    const auto ready = static_cast<std::uint64_t>(decoded_end_ - decoded_next_) / 2;
    const std::size_t size = 2 * static_cast<std::size_t>(std::min(ready, most_pairs));
    const std::span<const std::int32_t> taken(decoded_next_, size);
    decoded_next_ += size;
    return taken;
  }

  [[nodiscard]] const ReadFailure& failure() const { return failure_; }

  // Bytes from the reader's first byte to just past the last token handed
  // out (0 before the first), whatever the reads after it found. Where that
  // token came from the decoder, its end is found again by a scan of the
  // current block, so this is for the end of a run, not for every token.
  [[nodiscard]] std::uint64_t consumed() const;

  // Reads no more (see BlockSource::stop_reading), so that the caller can
  // move the descriptor's offset; false if a read may still be in flight.
  // next() then fails where it would need another block.
  bool stop_reading() { return source_.stop_reading(); }

  // Starts again as if newly made, on whatever the read function gives
  // next, and keeps the buffers: a reader can go through many inputs
  // without allocating. Only for a reader without read-ahead.
  void restart();

 private:
  // Returned by value rather than through `value`, so that the caller's
  // variables can stay in registers on the fast path.
  struct Slow {
    std::int32_t value;
    ReadStatus status;
  };
  Slow next_slow();
  ReadStatus read_exact(std::int32_t& value);
  bool fill();  // true when bytes are available at pos_
  ReadStatus fail(ReadStatus status);
  ReadStatus not_an_integer();
  void keep(const char* first, const char* last);
  void keep_number(const char* first, const char* last);
  ReadStatus out_of_range();

  BlockSource source_;
  BulkDecoder decoder_;
  std::function<bool()> go_on_;
  const char* block_ = nullptr;     // the current block
  std::uint64_t block_offset_ = 0;  // its first byte, counted from the reader's first
  const char* pos_ = nullptr;       // the unread bytes of the current block
  const char* end_ = nullptr;
  bool at_end_ = false;  // read returned 0: no more input, ever
  // consumed() where the last token handed out ended, unless it is one of
  // the decoder's values in decoded_.
  std::uint64_t token_end_ = 0;
  std::uint64_t line_ = 1;

  std::unique_ptr<std::int32_t[]> decoded_;
  const std::int32_t* decoded_next_ = nullptr;
  const std::int32_t* decoded_end_ = nullptr;
  // Where the decoder started on the values in decoded_, while the last
  // token handed out is one of them; nullptr once the exact reader has read
  // one since.
  const char* decoded_from_ = nullptr;

  ReadFailure failure_;
  ShownToken shown_;  // of the token being read
  // Of a number: the leading zeros kept out of shown_, and whether a
  // significant digit has been kept.
  std::uint64_t shown_zeros_ = 0;
  bool shown_significant_ = false;
};

}  // namespace maxarea
