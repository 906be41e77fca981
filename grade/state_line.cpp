#include "grade/state_line.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "core/registers.h"

#include "files/hex_scan.h"

namespace tavio::grade {
namespace {

template <std::size_t N>
char* Literal(char* p, const char (&text)[N]) {
    std::memcpy(p, text, N - 1);
    return p + (N - 1);
}

char* Hex2(char* p, std::uint8_t v) {
    return PutHex(p, v);
}

// Decimal digits of v, without leading zeros.
char* Decimal(char* p, std::uint32_t v) {
    if (v < 10) {
        *p = static_cast<char>('0' + v);
        return p + 1;
    }
    if (v < 1000) {  // every byte: two or three digits without a loop
        if (v >= 100) *p++ = static_cast<char>('0' + v / 100);
        p[0] = static_cast<char>('0' + v / 10 % 10);
        p[1] = static_cast<char>('0' + v % 10);
        return p + 2;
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

// Decimal digits of a 64-bit count.
char* Count(char* p, std::uint64_t v) {
    if (v <= UINT32_MAX) return Decimal(p, static_cast<std::uint32_t>(v));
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

// The label before a register's value: " NAME=" in text, ",\"NAME\":" in JSON, padded to 8
// bytes so that it is copied as one word (the buffer always has the room).
struct Label {
    std::array<char, 8> bytes{};
    std::size_t size = 0;
};

constexpr Label LabelOf(std::string_view name, bool json) {
    Label l;
    const auto put = [&l](char c) { l.bytes[l.size++] = c; };
    put(json ? ',' : ' ');
    if (json) put('"');
    for (const char c : name)
        put(c);
    if (json) put('"');
    put(json ? ':' : '=');
    return l;
}

// One register of the table, its label and its value (a flag in decimal, a register in hex,
// everything decimal in JSON). The table is known at compile time, so each label is a constant.
template <std::size_t I, bool kJson>
char* Register(char* p, const CProcessor& cpu) {
    constexpr RegisterInfo r = kRegisters[I];
    static constexpr Label kLabel = LabelOf(r.name, kJson);
    static_assert(kLabel.size <= kLabel.bytes.size());
    std::memcpy(p, kLabel.bytes.data(), kLabel.bytes.size());
    p += kLabel.size;
    return kJson || r.flag ? Decimal(p, cpu.*r.field) : Hex2(p, cpu.*r.field);
}

template <bool kJson, std::size_t... I>
char* Registers(char* p, const CProcessor& cpu, std::index_sequence<I...>) {
    ((p = Register<I, kJson>(p, cpu)), ...);
    return p;
}

}  // namespace

std::size_t FormatStateLine(const CProcessor& cpu, std::uint64_t phases, bool json, char* out) {
    constexpr auto kAll = std::make_index_sequence<kRegisters.size()>();
    char* p = out;
    if (json) {
        p = Decimal(Literal(p, "{\"phase\":"), cpu.m_phase);
        p = Registers<true>(p, cpu, kAll);
        p = Decimal(Literal(p, ",\"shift\":"), cpu.m_shiftOut);
        p = Signed(Literal(p, ",\"halted\":"), cpu.m_halted);
        p = Count(Literal(p, ",\"phases\":"), phases);
        p = Literal(p, "}\n");
    } else {
        p = Decimal(Literal(p, "phase="), cpu.m_phase);
        p = Registers<false>(p, cpu, kAll);
        p = Hex2(Literal(p, " shift="), cpu.m_shiftOut);
        p = Signed(Literal(p, " halted="), cpu.m_halted);
        *p++ = '\n';
    }
    return static_cast<std::size_t>(p - out);
}

}  // namespace tavio::grade
