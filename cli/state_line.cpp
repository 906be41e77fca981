#include "cli/state_line.h"

#include <cstdint>
#include <cstring>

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

}  // namespace

std::size_t FormatStateLine(const CProcessor& cpu, bool json, char* out) {
    char* p = out;
    if (json) {
        p = Decimal(Literal(p, "{\"phase\":"), cpu.m_phase);
        p = Decimal(Literal(p, ",\"PC\":"), cpu.m_PC);
        p = Decimal(Literal(p, ",\"MAR\":"), cpu.m_MAR);
        p = Decimal(Literal(p, ",\"IR\":"), cpu.m_IR);
        p = Decimal(Literal(p, ",\"ACC\":"), cpu.m_ACC);
        p = Decimal(Literal(p, ",\"IX\":"), cpu.m_IX);
        p = Decimal(Literal(p, ",\"CF\":"), cpu.m_CF);
        p = Decimal(Literal(p, ",\"VF\":"), cpu.m_VF);
        p = Decimal(Literal(p, ",\"NF\":"), cpu.m_NF);
        p = Decimal(Literal(p, ",\"ZF\":"), cpu.m_ZF);
        p = Decimal(Literal(p, ",\"shift\":"), cpu.m_shiftOut);
        p = Signed(Literal(p, ",\"halted\":"), cpu.m_halted);
        p = Literal(p, "}\n");
    } else {
        p = Decimal(Literal(p, "phase="), cpu.m_phase);
        p = Hex2(Literal(p, " PC="), cpu.m_PC);
        p = Hex2(Literal(p, " MAR="), cpu.m_MAR);
        p = Hex2(Literal(p, " IR="), cpu.m_IR);
        p = Hex2(Literal(p, " ACC="), cpu.m_ACC);
        p = Hex2(Literal(p, " IX="), cpu.m_IX);
        p = Decimal(Literal(p, " CF="), cpu.m_CF);
        p = Decimal(Literal(p, " VF="), cpu.m_VF);
        p = Decimal(Literal(p, " NF="), cpu.m_NF);
        p = Decimal(Literal(p, " ZF="), cpu.m_ZF);
        p = Hex2(Literal(p, " shift="), cpu.m_shiftOut);
        p = Signed(Literal(p, " halted="), cpu.m_halted);
        *p++ = '\n';
    }
    return static_cast<std::size_t>(p - out);
}

}  // namespace tavio::cli
