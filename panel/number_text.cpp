#include "panel/number_text.h"

#include <string_view>

#include "core/text.h"

namespace tavio {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

}  // namespace

char16_t NormalizeTypedChar(char16_t c) {
    // What a number box reads: hexadecimal digits, the x of 0x, a sign and blanks.
    const char ascii = AsciiOfFullWidth(c);
    const bool read =
        ascii != 0 && (HexDigitValue(static_cast<unsigned char>(ascii)) >= 0 ||
                       std::string_view("Xx+- ").find(ascii) != std::string_view::npos);
    return read ? static_cast<char16_t>(ascii) : c;
}

std::int32_t ParseLong(std::string_view text, int base) {
    if (base < 2 || base > 36) return 0;
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // "0x" counts as a prefix only when a digit follows; otherwise the 0 is the number.
    if (base == 16 && i + 2 < text.size() && text[i] == '0' &&
        (text[i + 1] == 'x' || text[i + 1] == 'X') && DigitValue(text[i + 2]) < 16)
        i += 2;
    // The magnitude saturates just above the largest one that can be represented.
    constexpr std::uint64_t kCap = 0x80000001u;
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i]);
        if (digit >= base) break;
        magnitude =
            magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        if (magnitude > kCap) magnitude = kCap;
    }
    if (negative) {
        if (magnitude >= 0x80000000u) return INT32_MIN;
        return -static_cast<std::int32_t>(magnitude);
    }
    if (magnitude > 0x7FFFFFFFu) return INT32_MAX;
    return static_cast<std::int32_t>(magnitude);
}

}  // namespace tavio
