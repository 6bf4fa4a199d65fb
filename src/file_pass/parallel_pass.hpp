// The file pass's own entry: the chunks of [start, start + size) and on
// handed out to the workers, each with a ChunkReader, and their results
// folded in order through a ring (see file_pass.hpp for the protocol).
#pragma once

#include <cstddef>
#include <cstdint>

#include "file_pass/fold.hpp"
#include "file_pass/options.hpp"

namespace maxarea {

// The pass over `fd` from offset `start`, where `size` bytes were there to
// read when it began; whatever follows them is read too, to the end of input.
// Throws std::bad_alloc when not even one worker can have its buffers, and
// what a worker threw, once every thread has ended; it has then moved no
// offset (pread(2) leaves it), so the caller can read the file another way.
FilePassResult parallel_pass(int fd, std::uint64_t start, std::uint64_t size,
                             const FilePassOptions& options);

// A chunk size for `size` bytes shared by `workers`: about eight chunks a
// worker, so that one slow chunk holds up little, between 256 KiB and 1 MiB.
std::size_t chunk_size_for(std::uint64_t size, unsigned workers);

}  // namespace maxarea
