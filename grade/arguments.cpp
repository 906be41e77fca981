#include "grade/arguments.h"

#include "core/text.h"
#include "files/hex_scan.h"

namespace tavio::grade {

bool ParseHex(std::string_view text, std::uint32_t max, std::uint32_t& value) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    if (text.empty()) return false;
    std::uint32_t v = 0;
    for (const char c : text) {
        const int d = HexDigitValue(static_cast<unsigned char>(c));
        if (d < 0) return false;
        const auto digit = static_cast<std::uint32_t>(d);
        if (digit > max || v > (max - digit) / 16) return false;  // v * 16 + digit would pass max
        v = v * 16 + digit;
    }
    value = v;
    return true;
}

bool ParseCount(std::string_view text, std::uint64_t max, std::uint64_t& value) {
    if (text.empty()) return false;
    std::uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (digit > max || v > (max - digit) / 10) return false;  // v * 10 + digit would pass max
        v = v * 10 + digit;
    }
    value = v;
    return true;
}

std::string Quote(std::string_view text) {
    return QuoteText(text);
}

}  // namespace tavio::grade
