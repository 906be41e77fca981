// Numbers typed on the panel, read the way strtol reads them on a 32-bit signed long.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

namespace tavio {

// The ASCII form of a character that a Japanese input method types for one that a number box
// reads: the full-width digits, letters A-F and a-f, x and X, plus and minus (also the long
// vowel mark and the minus sign, which input methods type for the minus key) and the
// ideographic space. Every other character is returned as it is.
constexpr char16_t NormalizeTypedChar(char16_t c) {
    if ((c >= u'\uFF10' && c <= u'\uFF19') || (c >= u'\uFF21' && c <= u'\uFF26') ||
        (c >= u'\uFF41' && c <= u'\uFF46') || c == u'\uFF38' || c == u'\uFF58' || c == u'\uFF0B' ||
        c == u'\uFF0D')
        return static_cast<char16_t>(c - 0xFF00 + 0x20);
    if (c == u'\u30FC' || c == u'\u2212') return u'-';
    if (c == u'\u3000') return u' ';
    return c;
}

// Converts typed text in place with NormalizeTypedChar, before the test of what fits a box, so
// that the box holds what the strtol reading sees. `Text` is a QString (or any sequence of
// characters with unicode()); a template so that this header needs no Qt. True when anything
// changed.
template <typename Text>
bool NormalizeTypedText(Text& text) {
    bool changed = false;
    for (auto& ch : text) {
        const char16_t c = static_cast<char16_t>(ch.unicode());
        const char16_t ascii = NormalizeTypedChar(c);
        if (ascii != c) {
            ch = std::remove_reference_t<decltype(ch)>(ascii);
            changed = true;
        }
    }
    return changed;
}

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
