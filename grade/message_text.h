// Text from outside (a file name, a line of a file, a script line) inside a message, and the
// string forms of the machine-readable reports.
#pragma once

#include <string>
#include <string_view>

namespace tavio::grade {

// The message rule of the core (core/assembler.h, IsPrintableText and EscapeText): valid UTF-8
// without control characters is printable and shown as it is; anything else is in double
// quotes with C escapes (\n \r \t \\ \" and \xHH per byte of an invalid sequence or of an
// unprintable character). Never cut: a message names exactly what it is about, and no control
// character reaches a terminal.
bool IsPrintable(std::string_view text);
std::string MessageText(std::string_view text);
// Always in double quotes, with the escapes of MessageText.
std::string QuotedText(std::string_view text);

// A JSON string literal: valid UTF-8 as it is; \" \\ \n \r \t, \u00XX for other control
// characters; a byte that is not part of valid UTF-8 as \uDCXX (XX its value, 80 to FF), a lone
// surrogate that no valid text holds, so that the bytes can be told back exactly (as Python's
// "surrogateescape" does) and the document stays valid UTF-8 whatever a file name holds.
std::string JsonString(std::string_view text);

// Text for XML attributes and content that every XML 1.0 reader accepts: & < > " as entities;
// the backslash as \\, line ends and tabs as \n \r \t, and as \xHH per byte what XML 1.0
// cannot hold or what MessageText escapes (control characters, invalid UTF-8, the noncharacters
// U+FFFE, U+FFFF and the others). Every escape starts with a backslash and reads back one way, so
// two different texts never give the same XML text.
std::string XmlText(std::string_view text);

}  // namespace tavio::grade
