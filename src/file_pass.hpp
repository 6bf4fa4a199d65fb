// The pass over a regular file on several threads: the file is cut into
// chunks, each read with pread(2) by a worker running the exact reader over
// it, and the chunks' summaries are folded in order into the same answer,
// message and end position that the streaming pass gives.
//
// A chunk owns the whitespace-separated words that start in it: it skips the
// part of a word that began before it, and reads on past its end to finish
// its last word (up to the first whitespace, or the first failure). Each
// word reads the same whatever came before it, so every chunk can be read
// on its own. The last chunk has no end: it reads on until the input ends,
// so a file that grows is read as far as a stream would be. A chunk that
// has read a chunk's size past its end (a long word, or a file that grew)
// waits for the chunks before it to be folded, and goes on only if the pass
// needs what it is reading: the streaming pass stops after the last pair.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "file_pass/worker_threads.hpp"
#include "kernels/bulk_decode.hpp"
#include "kernels/largest_area.hpp"
#include "max_area.hpp"

namespace maxarea {

// How many chunks per worker may be read ahead of the fold, which takes the
// results in order: wide, since a worker that the system stops for a while
// holds up the fold. It bounds the work past the last pair, and the memory
// the waiting results take.
inline constexpr std::size_t kChunksAheadPerWorker = 64;

// The most workers a pass starts, whatever the number of CPUs: copying a
// cached file out of the kernel is bound by memory, and each worker's
// buffers and stack take memory of their own.
inline constexpr unsigned kMostWorkers = 16;

struct FilePassOptions {
  std::size_t chunk_size = std::size_t{1} << 20;
  std::size_t block_size = std::size_t{128} * 1024;  // each worker's reads
  unsigned workers = 1;  // the caller's thread is one of them; kMostWorkers at most
  PreadFunction pread;   // empty: pread(2)
  BulkDecoder decoder = nullptr;
  LargestArea largest_area = nullptr;
  ThreadHooks threads;  // how the workers' threads are made
};

struct FilePassResult {
  std::int64_t smax = 0;
  std::optional<PassFailure> failure;
  // On success: bytes from `start` to just past the last token the pass
  // took (the second side of the last pair, or the count when it is 0 or
  // less), as TokenReader::consumed() counts them on the streaming path.
  std::uint64_t consumed = 0;
  // The file changed under the pass, so that two reads of the same bytes
  // disagreed: no single read of it gives what the pass saw, and the rest
  // of the result means nothing. The pass has moved no offset (pread(2)
  // leaves it), so the caller can read the input again from `start`.
  bool unsettled = false;
};

// The pass over `fd` from offset `start`, where `size` bytes were there to
// read when it began; whatever follows them is read too, to the end of input.
// Throws std::bad_alloc when not even one worker can have its buffers, and
// what a worker threw, once every thread has ended; it has then moved no
// offset (pread(2) leaves it), so the caller can read the file another way.
FilePassResult file_pass(int fd, std::uint64_t start, std::uint64_t size,
                         const FilePassOptions& options);

// A chunk size for `size` bytes shared by `workers`: about eight chunks a
// worker, so that one slow chunk holds up little, between 256 KiB and 1 MiB.
std::size_t chunk_size_for(std::uint64_t size, unsigned workers);

}  // namespace maxarea
