// Turning failures into the one line that the program writes to standard
// error.
#pragma once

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

// Writes "maxarea: <message>\n" to standard error.
void report(std::string_view message);

}  // namespace maxarea
