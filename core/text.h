// Text as every part of the program handles it: UTF-8 decoding, the escaping rule of messages,
// hexadecimal digits, ASCII case and the full-width forms that a Japanese input method types.
// One implementation of each, for the assembler, the file readers, `tavio` and the windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavio {

// ---------------------------------------------------------------------------------------------
// UTF-8.

// The code point at text[i] and its length in bytes (at least 1). An invalid or cut UTF-8
// sequence gives kInvalidCodePoint and length 1.
inline constexpr char32_t kInvalidCodePoint = 0xFFFFFFFF;
std::size_t DecodeCodePoint(std::string_view text, std::size_t i, char32_t& codePoint);

// ---------------------------------------------------------------------------------------------
// Text from outside (a file name, a line of a file) in a message. Printable is valid UTF-8
// without control characters (C0, DEL, C1) and without the invisible formatting and direction
// marks (U+00AD, U+200B-200F, U+2028-202E, U+2060-206F, U+FEFF) that could disguise the text.
// The one rule for every message of the program.

bool IsPrintableCodePoint(char32_t cp);
// Whether EscapeText leaves the text as it is.
bool IsPrintableText(std::string_view text);
// The text as it is when printable, otherwise QuoteText(text). Never cut: a message names
// exactly what it is about, and no control character reaches a terminal.
std::string EscapeText(std::string_view text);
// Always in double quotes, with C escapes: \n \r \t \\ \" and \xHH for each byte of an
// invalid sequence or an unprintable character.
std::string QuoteText(std::string_view text);
// The escapes of QuoteText appended to out, without the quotes; \\ and \" only when `quotes`.
void AppendEscapedText(std::string& out, std::string_view text, bool quotes);

// The string forms of the machine-readable reports.

// A JSON string literal: valid UTF-8 as it is; \" \\ \n \r \t, \u00XX for other control
// characters; a byte that is not part of valid UTF-8 as \uDCXX (XX its value, 80 to FF), a lone
// surrogate that no valid text holds, so that the bytes can be told back exactly (as Python's
// "surrogateescape" does) and the document stays valid UTF-8 whatever a file name holds.
std::string JsonString(std::string_view text);
// The one error line of every JSON report: {"type":"error","message":"..."}, no line end.
// `fields` (",\"line\":3") go between the type and the message.
std::string JsonErrorLine(std::string_view message, std::string_view fields = {});

// Text for XML attributes and content that every XML 1.0 reader accepts: & < > " as entities;
// the backslash as \\, line ends and tabs as \n \r \t, and as \xHH per byte what XML 1.0
// cannot hold or what EscapeText escapes (control characters, invalid UTF-8, the noncharacters
// U+FFFE, U+FFFF and the others). Every escape starts with a backslash and reads back one way, so
// two different texts never give the same XML text.
std::string XmlText(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Hexadecimal.

// The value of a hexadecimal digit of either case, or -1.
constexpr int HexDigitValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The upper-case digit of the low 4 bits of value.
constexpr char HexDigitOf(std::uint64_t value) {
    return "0123456789ABCDEF"[value & 15u];
}

// The hexadecimal formatter: value in upper-case digits, at least `digits` of them, as
// "%0*X" writes it ("%2.2X" of a byte is HexText(byte), of an index 000-1FF HexText(i, 3)).
void AppendHex(std::string& out, std::uint64_t value, int digits = 2);
std::string HexText(std::uint64_t value, int digits = 2);
// Exactly `digits` digits of the low bits of value at p, for text built in place; returns the
// position after them.
constexpr char* PutHex(char* p, std::uint64_t value, int digits = 2) {
    for (int i = digits - 1; i >= 0; --i) {
        p[i] = HexDigitOf(value);
        value >>= 4;
    }
    return p + digits;
}

// ---------------------------------------------------------------------------------------------
// ASCII case: names, mnemonics and commands are read in either case.

constexpr char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
bool EndsWithIgnoringCase(std::string_view text, std::string_view tail);

// ---------------------------------------------------------------------------------------------
// Full-width forms.

// The ASCII character that a full-width form stands for, or 0 for any other character. The
// forms are the ones a Japanese input method types while it is on: the full-width digits and
// letters, the ideographic space, the punctuation of the notation (, ( ) [ ] + : ;) and, for
// the minus key, the full-width hyphen-minus, the long vowel mark and the minus sign. The
// assembler reads a source with all of them; the panel's number boxes take the ones a number
// can hold.
char AsciiOfFullWidth(char32_t cp);

}  // namespace tavio
