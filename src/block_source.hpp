// The blocks of input behind the token reader, read straight from a file
// descriptor. The first blocks are read on the caller's thread. Once a read
// has filled a whole block and another block is needed, a second thread
// reads up to three blocks ahead while the caller works on the current
// one, so that the kernel's copy overlaps the parsing. Small inputs, and
// sources that deliver a little at a time (a terminal, a slow pipe), never
// start it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>

namespace maxarea {

// Same shape as read(2); tests inject faults through it. It is only ever
// called from one thread at a time, in order.
using ReadFunction = std::function<ssize_t(int fd, void* buffer, std::size_t size)>;

// pread(2): reads `size` bytes at `offset` of `fd`, leaving its offset alone.
using PreadFunction = std::function<ssize_t(int fd, void* buffer, std::size_t size, off_t offset)>;

// The caller's own input, read as it is: bytes, 0 at the end, or -1 with
// errno, its calls retried already.
using InputFunction = std::function<ssize_t(void* buffer, std::size_t size)>;

struct Block {
  const char* data = nullptr;  // kBulkPaddingBefore/After readable around it
  ssize_t size = 0;            // > 0 bytes read; 0 the end of input; -1 no bytes (below)
  int error = 0;               // errno when size is -1 and not stopped
  bool stopped = false;        // the reading was stopped (stop_reading()): no error

  static Block stopped_at(const char* data) { return {data, -1, 0, true}; }
};

// Where a source's blocks come from, and how they are read.
struct SourceOptions {
  std::size_t block_size = 1;
  ReadFunction read;    // stands for read(2) of the descriptor; empty: read(2)
  PreadFunction pread;  // stands for pread(2), for the aligned reads below; empty: pread(2)
  // Or, where given, the caller's own input in place of the descriptor: read
  // as it is, a block a call, on the caller's thread, with none of a
  // descriptor's handling (the retry policy, O_DIRECT, the pipe's size).
  InputFunction input;
  // Whether a second thread may read ahead. `another_cpu`, where given, is
  // asked once before it starts, and false keeps the reads on the caller's
  // thread too.
  bool read_ahead = false;
  std::function<bool()> another_cpu;
};

class BlockSource {
 public:
  BlockSource(int fd, SourceOptions options);
  ~BlockSource();
  BlockSource(const BlockSource&) = delete;
  BlockSource& operator=(const BlockSource&) = delete;
  BlockSource(BlockSource&&) = delete;
  BlockSource& operator=(BlockSource&&) = delete;

  // The next block; the previous one is given up. An input of the caller's
  // own is read as it is. A read of the descriptor is tried as
  // retry_read_until tries it (retry.hpp). A file opened with O_DIRECT, whose
  // reads fail here with EINVAL, is read from then on without it, through a
  // descriptor of its own (the caller's offset then stays where the last
  // read on it left it). Where that cannot be had (no /proc, or a file the
  // process may not open), the file is read from where its offset stands
  // with pread(2), as O_DIRECT wants: buffers, offsets and sizes aligned as
  // statx reports for it (4096 where it reports nothing), each read from
  // the aligned offset at or below the next byte, the bytes before it
  // skipped; the caller's offset stays where it was. Either way the
  // descriptor's flags are left alone. After the end of input or an error,
  // every later call returns the same without reading again. What a read
  // ahead finds (data, the end, an error) is only seen when its block is
  // asked for.
  Block next();

  // Ends the reading, so that the descriptor's offset can be moved: stops
  // the read-ahead and waits for a read in flight, where that read returns
  // (a regular file or a block device, or an injected function). False if a
  // read may still be in flight: one on a pipe or a terminal, which may
  // never return, is not waited for. next() then gives a stopped block.
  bool stop_reading();

  // Forgets the end of input or the error that ended the last input, so that
  // next() reads again, into the same buffer. Only for a source without
  // read-ahead.
  void restart();

 private:
  struct Shared;

  bool start_read_ahead();
  Block take_read_ahead();

  std::shared_ptr<Shared> shared_;  // the read-ahead thread holds a share
  bool reading_ahead_ = false;
  bool may_read_ahead_;  // false once starting the thread failed or was declined
  std::function<bool()> another_cpu_;
  bool last_full_ = false;   // the last read filled its block
  std::size_t current_ = 0;  // the slot the caller holds
  bool finished_ = false;
  Block last_;
};

}  // namespace maxarea
