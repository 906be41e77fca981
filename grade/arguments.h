// Arguments of the command line and of scripts. Numbers: hexadecimal for values and addresses
// (digits 0-9, A-F in any case, an optional 0x or 0X prefix), decimal for counts; nothing else
// is accepted: no sign, no blanks, no trailing text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavio::grade {

// True when text is a hexadecimal number not above max; the number goes to value.
bool ParseHex(std::string_view text, std::uint32_t max, std::uint32_t& value);
// True when text is a decimal number not above max; the number goes to value.
bool ParseCount(std::string_view text, std::uint64_t max, std::uint64_t& value);

// An argument inside a message: in double quotes, with the C escapes of QuoteText for any byte
// that is not printable, so that a binary file given as a script gives a readable line.
std::string Quote(std::string_view text);

}  // namespace tavio::grade
