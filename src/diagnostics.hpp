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

// The message where standard output refuses the program's text, with
// errno `error`.
std::string describe_output_error(int error);

// Writes "maxarea: <message>\n" to standard error.
void report(std::string_view message);

// Writes "maxarea: memory exhausted\n" to standard error without
// allocating: for where the program ran out of memory, the string of any
// other message among what it could not have.
void report_out_of_memory();

}  // namespace maxarea
