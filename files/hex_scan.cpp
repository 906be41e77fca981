#include "files/hex_scan.h"

namespace tavio {

namespace {

constexpr bool IsSpace(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

void Accumulate(HexNumber& n, int digit) {
    const auto d = static_cast<unsigned>(digit);
    n.low = static_cast<std::uint8_t>((unsigned{n.low} << 4) | d);
    const std::uint32_t next = (n.magnitude << 4) | d;  // magnitude <= kSaturated: no overflow
    n.magnitude = next < HexNumber::kSaturated ? next : HexNumber::kSaturated;
}

}  // namespace

void HexPairScanner::Complete() {
    if (m_current.negative) m_current.low = static_cast<std::uint8_t>(0x100u - m_current.low);
    m_numbers[m_count] = m_current;
    ++m_count;
    m_current = HexNumber{};
    m_state = m_count == 2 ? State::Done : State::Blank;
}

void HexPairScanner::Feed(const char* text, std::size_t size) {
    std::size_t i = 0;
    while (i < size && m_state != State::Done) {
        // Long runs of white space or digits go through tight loops of their own.
        if (m_state == State::Blank) {
            while (i < size && IsSpace(static_cast<unsigned char>(text[i])))
                ++i;
            if (i == size) return;
        } else if (m_state == State::Digits) {
            int d = 0;
            while (i < size && (d = HexDigitValue(static_cast<unsigned char>(text[i]))) >= 0) {
                Accumulate(m_current, d);
                ++i;
            }
            if (i == size) return;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\0') {
            Finish();
            return;
        }
        const int digit = HexDigitValue(c);
        bool consumed = true;
        switch (m_state) {
            case State::Blank:
                if (IsSpace(c)) break;
                if (c == '+' || c == '-') {
                    m_current.negative = c == '-';
                    m_state = State::Signed;
                    break;
                }
                [[fallthrough]];
            case State::Signed:
                if (c == '0') {
                    m_state = State::Zero;
                } else if (digit >= 0) {
                    Accumulate(m_current, digit);
                    m_state = State::Digits;
                } else {
                    m_state = State::Done;  // no number here: the conversion fails
                }
                break;
            case State::Zero:
                if (c == 'x' || c == 'X') {
                    m_state = State::Prefix;
                    break;
                }
                [[fallthrough]];
            case State::Prefix:
            case State::Digits:
                if (digit >= 0) {
                    Accumulate(m_current, digit);
                    m_state = State::Digits;
                    break;
                }
                // The number ends before this byte, which belongs to what follows it.
                Complete();
                consumed = false;
                break;
            case State::Done: break;
        }
        if (consumed) ++i;
    }
}

void HexPairScanner::Finish() {
    switch (m_state) {
        case State::Zero:
        case State::Prefix:
        case State::Digits: Complete(); break;
        case State::Blank:
        case State::Signed:
        case State::Done: break;
    }
    m_state = State::Done;
}

HexPairScanner ScanHexPair(std::string_view text) {
    HexPairScanner scanner;
    scanner.Feed(text);
    scanner.Finish();
    return scanner;
}

}  // namespace tavio
