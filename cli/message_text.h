// Text from outside (a file name, a line of a file, a script line) inside a message, and the
// string forms of the machine-readable reports.
#pragma once

#include <string>
#include <string_view>

namespace tavio::cli {

// True when every byte of text is printable ASCII (20 to 7E).
bool IsPrintable(std::string_view text);

// The text as it is when every byte is printable, otherwise in double quotes with C escapes
// (\n \r \t \\ \" and \xHH for any other byte outside 20 to 7E). Never cut: a message names
// exactly what it is about, and no control character reaches a terminal.
std::string MessageText(std::string_view text);

// Always in double quotes, with the escapes of MessageText.
std::string QuotedText(std::string_view text);

// A JSON string literal: valid UTF-8 as it is; \" \\ \n \r \t, \u00XX for other control
// characters; a byte that is not part of valid UTF-8 as \uDCXX (XX its value, 80 to FF), a lone
// surrogate that no valid text holds, so that the bytes can be told back exactly (as Python's
// "surrogateescape" does) and the document stays valid UTF-8 whatever a file name holds.
std::string JsonString(std::string_view text);

// Text for XML attributes and content: & < > " escaped; bytes outside 20 to 7E (which XML 1.0
// partly forbids) as the C escapes of MessageText, without the quotes.
std::string XmlText(std::string_view text);

}  // namespace tavio::cli
