// How a file pass is set up: its options, and the bounds on its workers.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <functional>

#include "block_source.hpp"
#include "file_pass/worker_threads.hpp"
#include "kernels/bulk_decode.hpp"
#include "kernels/largest_area.hpp"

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

// The workers a pass starts on `cpus` usable CPUs: one each, at least one,
// kMostWorkers at most.
constexpr unsigned workers_for(unsigned cpus) { return std::clamp(cpus, 1U, kMostWorkers); }

struct FilePassOptions {
  std::size_t chunk_size = std::size_t{1} << 20;
  std::size_t block_size = std::size_t{128} * 1024;  // each worker's reads
  unsigned workers = 1;  // the caller's thread is one of them; workers_for() bounds it
  PreadFunction pread;   // empty: pread(2)
  BulkDecoder decoder = nullptr;
  LargestArea largest_area = nullptr;
  ThreadHooks threads;  // how the workers' threads are made
};

}  // namespace maxarea
