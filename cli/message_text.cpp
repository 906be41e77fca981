#include "cli/message_text.h"

#include "core/assembler.h"
#include "files/hex_scan.h"

namespace tavio::cli {
namespace {

bool Printable(unsigned char c) {
    return c >= 0x20 && c < 0x7F;
}

}  // namespace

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
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            default: break;
        }
        if (Printable(c)) {
            out += ch;
        } else {
            out += "\\u00";
            out += HexDigitOf(c >> 4u);
            out += HexDigitOf(c);
        }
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

}  // namespace tavio::cli
