// Turning failures into the one line that the program writes to standard
// error, and writing whole buffers to a descriptor.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "max_area.hpp"

namespace maxarea {

// A token as a message shows it: in single quotes, printable ASCII as is,
// '\' and '\'' escaped, every other byte as \xHH; "..." after the closing
// quote when the token was cut.
std::string quote_token(std::string_view token, bool cut);

// The message for a failed pass, without the program name.
std::string describe(const PassFailure& failure);

// Writes all of `bytes`, retrying short writes, EINTR at once and EAGAIN
// once the descriptor is writable (read_retry.hpp); false with errno set
// when the descriptor refuses.
bool write_all(int fd, std::span<const char> bytes);

// Writes "maxarea: <message>\n" to standard error.
void report(std::string_view message);

}  // namespace maxarea
