#include "cli/message_text.h"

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
