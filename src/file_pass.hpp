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
//
// The pass's own parts are in file_pass/: parallel_pass.hpp runs it,
// chunk_reader.hpp reads a chunk, fold.hpp folds the results; this header
// is the pass as the program sees it, and nothing in file_pass/ includes it.
#pragma once

#include <cstdint>
#include <optional>

#include "kernels/kernels.hpp"
#include "max_area.hpp"
#include "usable_cpus.hpp"

namespace maxarea {

// The pass over `fd` from offset `start`, where it is worth its threads: `fd`
// a regular file with at least 8 MiB from `start` on, and more than one
// usable CPU (`cpus`, asked only then). It starts a worker per usable CPU, up
// to its cap, runs `kernels`, and on success leaves the offset just past the
// last token used, as the streaming pass does. Nothing where it did not run,
// where the file changed under it, or where it could not have its workers'
// memory or threads: it has then moved no offset, and the streaming pass
// reads the input from `start`.
std::optional<PassResult> file_pass(int fd, std::uint64_t start, const Kernels& kernels,
                                    CpuCount& cpus);

}  // namespace maxarea
