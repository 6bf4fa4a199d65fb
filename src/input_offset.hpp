// The file offset of a seekable input: where reading starts, and where the
// program leaves it, just past the last byte it used, so that whatever reads
// the descriptor next (`{ maxarea; cat; } < file`) gets exactly the rest.
// A pipe, a terminal or a socket has no offset; nothing is tried there.
#pragma once

#include <cstdint>
#include <optional>

namespace maxarea {

// The offset of `fd` now, before anything is read; nullopt where it has none
// (lseek fails, with ESPIPE on a pipe, a terminal or a socket).
std::optional<std::uint64_t> input_offset(int fd);

// Moves the offset of `fd` to `start` + `consumed`: `start` from
// input_offset(), `consumed` the bytes used from there. Nothing may be
// reading `fd` meanwhile. Best effort: see the definition.
void leave_offset(int fd, std::uint64_t start, std::uint64_t consumed);

}  // namespace maxarea
