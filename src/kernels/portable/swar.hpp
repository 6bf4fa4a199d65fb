// Byte-parallel arithmetic on 64-bit words (SWAR), in standard C++ alone:
// the building blocks of the portable decoder. A word holds eight input
// bytes with the first in its lowest byte, whatever the machine's byte
// order, so that everything above load() is the same on every machine.
// Byte classes are "flags": the high bit of each byte that is in the class,
// every other bit clear. Bytes are compared as unsigned, so bytes from 0x80
// up are in no class, whether `char` is signed or not.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace maxarea::portable::swar {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "words are loaded either as they are or byte-swapped");

using Word = std::uint64_t;

inline constexpr Word kOnes = 0x0101010101010101;
inline constexpr Word kHigh = 0x8080808080808080;
inline constexpr Word kLow7 = 0x7f7f7f7f7f7f7f7f;

constexpr Word repeat(std::uint8_t byte) { return kOnes * byte; }

// The bytes in reverse order (std::byteswap is C++23). GCC and Clang
// compile it to one instruction.
constexpr Word byteswap(Word w) {
  w = (w & 0x00ff00ff00ff00ff) << 8 | ((w >> 8) & 0x00ff00ff00ff00ff);
  w = (w & 0x0000ffff0000ffff) << 16 | ((w >> 16) & 0x0000ffff0000ffff);
  return w << 32 | w >> 32;
}

// A word as read from memory on a machine of byte order `Order`, with its
// first byte moved to the lowest byte.
template <std::endian Order = std::endian::native>
constexpr Word first_byte_lowest(Word loaded) {
  if constexpr (Order == std::endian::big) {
    return byteswap(loaded);
  } else {
    return loaded;
  }
}

// Eight bytes from `p`, the first in the lowest byte.
inline Word load(const char* p) {
  Word w = 0;
  std::memcpy(&w, p, sizeof w);
  return first_byte_lowest(w);
}

// Tests of the low seven bits of each byte (`low`, a word AND kLow7):
// each sets the high bit of the bytes NOT in its class, and leaves junk in
// the other bits. Bytes from 0x80 up are for the caller to rule out. No sum
// carries from one byte into the next: each side is at most 0x7f.

constexpr Word unlike(Word low, std::uint8_t byte) { return (low ^ repeat(byte)) + kLow7; }

// After the XOR a digit is 0..9, and adding 0x76 sets the high bit of
// anything from 10 up.
constexpr Word non_digit(Word low) { return (low ^ repeat('0')) + repeat(0x76); }

// Not ' ', nor '\t'..'\r' (9..13): of the sums, one passes 0x80 from 9 up,
// the other from 14 up, so their XOR has the high bit from 9 to 13.
constexpr Word non_space(Word low) {
  const Word tab_to_return = (low + repeat(0x80 - '\t')) ^ (low + repeat(0x80 - '\r' - 1));
  return ~tab_to_return & unlike(low, ' ');
}

// Flags of the bytes equal to `byte` (below 0x80).
constexpr Word equal_flags(Word w, std::uint8_t byte) {
  return ~(unlike(w & kLow7, byte) | w) & kHigh;
}

// The flags of a word as eight bits, bit i for byte i: each flag is moved
// to bit 56 + i by one multiply, and no two partial products meet.
constexpr std::uint64_t flag_bits(Word flags) { return ((flags >> 7) * 0x0102040810204080) >> 56; }

// The value of eight digits 0..9, one a byte, the most significant first
// (in the lowest byte): neighbouring digits, then pairs, then fours, are
// joined by one multiply each.
constexpr std::uint64_t eight_digits(Word digits) {
  digits = (digits * (10 * 256 + 1)) >> 8;
  digits = ((digits & 0x00ff00ff00ff00ff) * (100 * 65536 + 1)) >> 16;
  return ((digits & 0x0000ffff0000ffff) * (10000 * (std::uint64_t{1} << 32) + 1)) >> 32;
}

}  // namespace maxarea::portable::swar
