#include "grade/message_text.h"

#include "core/assembler.h"
#include "files/hex_scan.h"

namespace tavio::grade {
bool IsPrintable(std::string_view text) {
    return IsPrintableText(text);
}

std::string MessageText(std::string_view text) {
    return EscapeText(text);
}

std::string QuotedText(std::string_view text) {
    return QuoteText(text);
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    const auto escape = [&out](unsigned value) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += HexDigitOf(value >> static_cast<unsigned>(shift));
    };
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp;
        const std::size_t n = DecodeCodePoint(text, i, cp);
        const auto c = static_cast<unsigned char>(text[i]);
        if (cp == kInvalidCodePoint) {
            escape(0xDC00u + c);  // a byte that is not UTF-8: a lone surrogate U+DC80-DCFF
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20) {
            escape(c);
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    out += '"';
    return out;
}

namespace {

// Code points that XML 1.0 cannot hold or that no text should: the noncharacters U+FDD0 to
// U+FDEF and the last two of every plane (U+FFFE, U+FFFF, U+1FFFE, ...).
bool IsNoncharacter(char32_t cp) {
    return (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFEu) == 0xFFFEu;
}

}  // namespace

std::string XmlText(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp;
        const std::size_t n = DecodeCodePoint(text, i, cp);
        const std::string_view one = text.substr(i, n);
        const auto c = static_cast<unsigned char>(text[i]);
        i += n;
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (cp == kInvalidCodePoint || IsNoncharacter(cp) || !IsPrintableText(one)) {
            // Each byte as \xHH: with the backslash itself written \\, every escape starts
            // with a backslash and reads back one way, so distinct names stay distinct.
            for (const char b : one) {
                const auto u = static_cast<unsigned char>(b);
                out += "\\x";
                out += kHex[u >> 4u];
                out += kHex[u & 0xFu];
            }
        } else if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '"') {
            out += "&quot;";
        } else {
            out.append(one);
        }
    }
    return out;
}

}  // namespace tavio::grade
