// The byte classes of the token grammar, shared by the exact reader and the
// bulk decoders so that both read the same bytes as whitespace and digits.
#pragma once

namespace maxarea {

// Space, or one of \t \n \v \f \r: the C locale's whitespace.
constexpr bool is_space_byte(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr bool is_digit_byte(char c) { return c >= '0' && c <= '9'; }

}  // namespace maxarea
