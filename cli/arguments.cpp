#include "cli/arguments.h"

namespace tavio::cli {

bool ParseHex(std::string_view text, std::uint32_t max, std::uint32_t& value) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    if (text.empty()) return false;
    std::uint32_t v = 0;
    for (const char c : text) {
        std::uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint32_t>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        } else {
            return false;
        }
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
    std::string q = "\"";
    for (std::size_t i = 0; i < text.size() && i < 40; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        q += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    if (text.size() > 40) q += "...";
    return q + "\"";
}

}  // namespace tavio::cli
