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

std::string XmlText(std::string_view text) {
    std::string escaped;
    AppendEscapedText(escaped, text, false);
    std::string out;
    for (const char c : escaped) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace tavio::grade
