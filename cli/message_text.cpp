#include "cli/message_text.h"

#include "core/assembler.h"
#include "files/hex_scan.h"

namespace tavio::cli {
namespace {

bool Printable(unsigned char c) {
    return c >= 0x20 && c < 0x7F;
}

// The C escapes of text, without quotes; quote chars escaped only when inQuotes.
void AppendEscaped(std::string& out, std::string_view text, bool inQuotes) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            default: break;
        }
        if (inQuotes && (c == '\\' || c == '"')) {
            out += '\\';
            out += ch;
        } else if (Printable(c)) {
            out += ch;
        } else {
            out += "\\x";
            out += HexDigitOf(c >> 4u);
            out += HexDigitOf(c);
        }
    }
}

}  // namespace

bool IsPrintable(std::string_view text) {
    for (const char c : text)
        if (!Printable(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string MessageText(std::string_view text) {
    if (IsPrintable(text)) return std::string(text);
    return QuotedText(text);
}

std::string QuotedText(std::string_view text) {
    std::string out = "\"";
    AppendEscaped(out, text, true);
    out += '"';
    return out;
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
    AppendEscaped(escaped, text, false);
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

}  // namespace tavio::cli
