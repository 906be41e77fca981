// Reading "%X %X" from the start of a line exactly as sscanf converts it, in bounded memory.
//
// The conversion follows the C library's %X: white space (blank, tab, LF, VT, FF, CR) is
// skipped, then an optional + or - sign, an optional 0x or 0X prefix and hexadecimal digits
// of either case, as many as there are. A "0x" not followed by a digit is the number 0 with
// the "0x" consumed, as this platform's sscanf reads it. The blank in the format skips any
// white space between the numbers. A NUL byte ends the text, as it ends the C string that
// sscanf reads. Numbers are not limited in length: each keeps its low 8 bits (the value
// reduced modulo 256 after the sign is applied, as an unsigned conversion of any width
// gives) and its magnitude up to a saturation point, so that a huge number is known to be
// huge without being stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/text.h"  // HexDigitValue

namespace tavio {

struct HexNumber {
    static constexpr std::uint32_t kSaturated = 0x10000;  // every magnitude >= this reads as it

    std::uint8_t low = 0;         // low 8 bits of the signed value, two's complement
    std::uint32_t magnitude = 0;  // absolute value, capped at kSaturated
    bool negative = false;        // a '-' sign came (the value may still be 0)
};

// Fed a line in pieces; decides after each byte, so any line length costs the same memory.
class HexPairScanner {
  public:
    // More bytes of the line. Bytes after the second number (or after the text stopped
    // matching) are ignored at once.
    void Feed(const char* text, std::size_t size);
    void Feed(std::string_view text) { Feed(text.data(), text.size()); }
    // The line has ended: a number still being read is complete.
    void Finish();

    // Numbers converted: 0, 1 or 2, as sscanf's result with "%X %X" (0 where it gives EOF).
    // The first number alone is also what "%X" gives.
    int Count() const { return m_count; }
    const HexNumber& Number(int index) const { return m_numbers[index]; }
    // Nothing fed from now on can change the result.
    bool Done() const { return m_state == State::Done; }

  private:
    enum class State : std::uint8_t {
        Blank,   // skipping white space before a number
        Signed,  // read a sign, a digit must come
        Zero,    // read a leading 0: an x may follow
        Prefix,  // read 0x
        Digits,  // inside the digits
        Done,
    };

    void Complete();

    State m_state = State::Blank;
    int m_count = 0;
    HexNumber m_current;
    HexNumber m_numbers[2];
};

// Scans a whole text at once.
HexPairScanner ScanHexPair(std::string_view text);

}  // namespace tavio
