#include "cli/state_line.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/registers.h"

#include "files/hex_scan.h"

namespace tavio::cli {
namespace {

template <std::size_t N>
char* Literal(char* p, const char (&text)[N]) {
    std::memcpy(p, text, N - 1);
    return p + (N - 1);
}

char* Hex2(char* p, std::uint8_t v) {
    p[0] = HexDigitOf(v >> 4u);
    p[1] = HexDigitOf(v);
    return p + 2;
}

// Decimal digits of v, without leading zeros.
char* Decimal(char* p, std::uint32_t v) {
    if (v < 10) {
        *p = static_cast<char>('0' + v);
        return p + 1;
    }
    char digits[10];
    int n = 0;
    while (v != 0) {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    while (n > 0)
        *p++ = digits[--n];
    return p;
}

char* Signed(char* p, std::int32_t v) {
    if (v < 0) {
        *p++ = '-';
        return Decimal(p, 0u - static_cast<std::uint32_t>(v));
    }
    return Decimal(p, static_cast<std::uint32_t>(v));
}

char* Text(char* p, std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

// Decimal digits of a 64-bit count.
char* Count(char* p, std::uint64_t v) {
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0)
        *p++ = digits[--n];
    return p;
}

}  // namespace

std::size_t FormatStateLine(const CProcessor& cpu, std::uint64_t phases, bool json, char* out) {
    char* p = out;
    if (json) {
        p = Decimal(Literal(p, "{\"phase\":"), cpu.m_phase);
        for (const RegisterInfo& r : kRegisters) {
            p = Literal(Text(Literal(p, ",\""), r.name), "\":");
            p = Decimal(p, cpu.*r.field);
        }
        p = Decimal(Literal(p, ",\"shift\":"), cpu.m_shiftOut);
        p = Signed(Literal(p, ",\"halted\":"), cpu.m_halted);
        p = Count(Literal(p, ",\"phases\":"), phases);
        p = Literal(p, "}\n");
    } else {
        p = Decimal(Literal(p, "phase="), cpu.m_phase);
        for (const RegisterInfo& r : kRegisters) {
            p = Text(Literal(p, " "), r.name);
            *p++ = '=';
            p = r.flag ? Decimal(p, cpu.*r.field) : Hex2(p, cpu.*r.field);
        }
        p = Hex2(Literal(p, " shift="), cpu.m_shiftOut);
        p = Signed(Literal(p, " halted="), cpu.m_halted);
        *p++ = '\n';
    }
    return static_cast<std::size_t>(p - out);
}

}  // namespace tavio::cli
