#include "core/text.h"

namespace tavio {

std::size_t DecodeCodePoint(std::string_view text, std::size_t i, char32_t& codePoint) {
    const auto lead = static_cast<unsigned char>(text[i]);
    codePoint = kInvalidCodePoint;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    std::size_t length;
    char32_t cp;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return 1;
    }
    if (i + length > text.size()) return 1;
    for (std::size_t k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(text[i + k]);
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return 1;
        cp = (cp << 6) | (c & 0x3Fu);
    }
    codePoint = cp;
    return length;
}

// Printable in a message: ASCII from blank to ~, and the characters from U+00A0 on except
// the invisible formatting and direction controls, which could disguise the text.
bool IsPrintableCodePoint(char32_t cp) {
    if (cp == kInvalidCodePoint) return false;
    if (cp < 0x80) return cp >= 0x20 && cp < 0x7F;
    if (cp < 0xA0) return false;
    if (cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
        (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF) {
        return false;
    }
    return true;
}

namespace {

void AppendEscaped(std::string& out, std::string_view bytes, char32_t cp, bool quotes) {
    switch (cp) {
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        case '\\':
        case '"':
            if (quotes) out += '\\';
            out += static_cast<char>(cp);
            return;
        default: break;
    }
    if (IsPrintableCodePoint(cp)) {
        out += bytes;
        return;
    }
    for (const char c : bytes) {
        out += "\\x";
        AppendHex(out, static_cast<unsigned char>(c));
    }
}

}  // namespace

void AppendEscapedText(std::string& out, std::string_view text, bool quotes) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp;
        const std::size_t n = DecodeCodePoint(text, i, cp);
        AppendEscaped(out, text.substr(i, n), cp, quotes);
        i += n;
    }
}

std::string QuoteText(std::string_view text) {
    std::string out = "\"";
    AppendEscapedText(out, text, true);
    return out + "\"";
}

bool IsPrintableText(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp;
        const std::size_t n = DecodeCodePoint(text, i, cp);
        if (!IsPrintableCodePoint(cp)) return false;
        i += n;
    }
    return true;
}

std::string EscapeText(std::string_view text) {
    return IsPrintableText(text) ? std::string(text) : QuoteText(text);
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    const auto escape = [&out](unsigned value) {
        out += "\\u";
        AppendHex(out, value, 4);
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

std::string JsonErrorLine(std::string_view message, std::string_view fields) {
    std::string line = "{\"type\":\"error\"";
    line += fields;
    return line + ",\"message\":" + JsonString(message) + "}";
}

namespace {

// Code points that XML 1.0 cannot hold or that no text should: the noncharacters U+FDD0 to
// U+FDEF and the last two of every plane (U+FFFE, U+FFFF, U+1FFFE, ...).
bool IsNoncharacter(char32_t cp) {
    return (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFEu) == 0xFFFEu;
}

}  // namespace

std::string XmlText(std::string_view text) {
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
                out += "\\x";
                AppendHex(out, static_cast<unsigned char>(b));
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

void AppendHex(std::string& out, std::uint64_t value, int digits) {
    char text[16];
    int n = 1;
    for (std::uint64_t rest = value >> 4; rest != 0; rest >>= 4)
        ++n;
    if (n < digits) n = digits > 16 ? 16 : digits;
    out.append(text, PutHex(text, value, n));
}

std::string HexText(std::uint64_t value, int digits) {
    std::string text;
    AppendHex(text, value, digits);
    return text;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    }
    return true;
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() &&
           EqualsIgnoringCase(text.substr(text.size() - tail.size()), tail);
}

namespace {

// A run of full-width forms and the ASCII character of its first.
struct FullWidthRun {
    char32_t first;
    char32_t last;
    char ascii;
};

constexpr FullWidthRun kFullWidthForms[] = {
    {0xFF10, 0xFF19, '0'}, {0xFF21, 0xFF3A, 'A'}, {0xFF41, 0xFF5A, 'a'}, {0x3000, 0x3000, ' '},
    {0xFF0C, 0xFF0C, ','}, {0xFF08, 0xFF08, '('}, {0xFF09, 0xFF09, ')'}, {0xFF3B, 0xFF3B, '['},
    {0xFF3D, 0xFF3D, ']'}, {0xFF0B, 0xFF0B, '+'}, {0xFF0D, 0xFF0D, '-'}, {0x30FC, 0x30FC, '-'},
    {0x2212, 0x2212, '-'}, {0xFF1A, 0xFF1A, ':'}, {0xFF1B, 0xFF1B, ';'},
};

}  // namespace

char AsciiOfFullWidth(char32_t cp) {
    for (const FullWidthRun& run : kFullWidthForms) {
        if (cp >= run.first && cp <= run.last)
            return static_cast<char>(run.ascii + static_cast<char>(cp - run.first));
    }
    return 0;
}

}  // namespace tavio
