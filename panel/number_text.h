// Numbers typed on the panel, read the way strtol reads them on a 32-bit signed long.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavio {

// The ASCII form of a character that a Japanese input method types for one that a number box
// reads: of the full-width forms of core text (AsciiOfFullWidth), the digits, letters A-F and
// a-f, x and X, plus and minus (also the long vowel mark and the minus sign, which input
// methods type for the minus key) and the ideographic space. Every other character is returned
// as it is. The panel hands it to the toolkit's edit boxes (tk::SetTypedCharRule), so that a
// box holds what the strtol reading sees.
char16_t NormalizeTypedChar(char16_t c);

// strtol(text, nullptr, base) with a 32-bit long, for base 2 to 36: leading white space
// (blank, \t \n \v \f \r) skipped, an optional + or - sign, for base 16 an optional 0x or 0X
// prefix, then digits of either case up to the first character that is not one; the rest is
// ignored. No digits gives 0. A value beyond the 32-bit range is clamped to it (-2147483648 or
// 2147483647), the sign applied. Any other base gives 0.
std::int32_t ParseLong(std::string_view text, int base);

// The low 8 bits of ParseLong(text, 16), two's complement: what a cell or register box holds.
inline std::uint8_t ParseHexByte(std::string_view text) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(ParseLong(text, 16)) & 0xFFu);
}

}  // namespace tavio
