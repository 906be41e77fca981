// In-process checks of the number parsers and the state line formatter at their limits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "grade/arguments.h"
#include "grade/out_buffer.h"
#include "grade/state_line.h"

namespace tavio::grade {
namespace {

TEST(Numbers, HexAcceptsDigitsAndOptionalPrefixOnly) {
    struct Case {
        const char* text;
        std::uint32_t max;
        bool ok;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"0", 0xFF, true, 0},
        {"ff", 0xFF, true, 0xFF},
        {"0xFF", 0xFF, true, 0xFF},
        {"0X1a", 0xFF, true, 0x1A},
        {"000000FF", 0xFF, true, 0xFF},
        {"100", 0xFF, false, 0},
        {"1FF", 0x1FF, true, 0x1FF},
        {"200", 0x1FF, false, 0},
        {"1", 1, true, 1},
        {"2", 1, false, 0},
        {"", 0xFF, false, 0},
        {"0x", 0xFF, false, 0},
        {"x1", 0xFF, false, 0},
        {"+1", 0xFF, false, 0},
        {"1 ", 0xFF, false, 0},
        {"FFFFFFFFF", 0xFFFFFFFF, false, 0},
        {"FFFFFFFF", 0xFFFFFFFF, true, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        std::uint32_t v = 12345;
        EXPECT_EQ(ParseHex(c.text, c.max, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(Numbers, CountsAreDecimalUpToTheLimit) {
    std::uint64_t v = 0;
    EXPECT_TRUE(ParseCount("18446744073709551615", UINT64_MAX, v));
    EXPECT_EQ(v, UINT64_MAX);
    EXPECT_FALSE(ParseCount("18446744073709551616", UINT64_MAX, v));
    EXPECT_TRUE(ParseCount("007", 10, v));
    EXPECT_EQ(v, 7u);
    for (const char* bad : {"", "0x1", "1e3", "-1", " 1", "12a"}) {
        EXPECT_FALSE(ParseCount(bad, UINT64_MAX, v)) << bad;
    }
}

TEST(StateLine, WidestValuesFitAndStayInFormat) {
    CProcessor cpu;
    cpu.m_phase = 4;
    cpu.m_PC = cpu.m_MAR = cpu.m_IR = cpu.m_ACC = cpu.m_IX = 0xFF;
    cpu.m_CF = cpu.m_VF = cpu.m_NF = cpu.m_ZF = 1;
    cpu.m_shiftOut = 0x80;
    cpu.m_halted = 1;
    char buffer[kMaxStateLine];
    std::string text(buffer, FormatStateLine(cpu, 0, false, buffer));
    EXPECT_EQ(text,
              "phase=4 PC=FF MAR=FF IR=FF ACC=FF IX=FF CF=1 VF=1 NF=1 ZF=1 shift=80 halted=1\n");
    text.assign(buffer, FormatStateLine(cpu, UINT64_MAX, true, buffer));
    EXPECT_EQ(
        text,
        "{\"phase\":4,\"PC\":255,\"MAR\":255,\"IR\":255,\"ACC\":255,\"IX\":255,\"CF\":1,"
        "\"VF\":1,\"NF\":1,\"ZF\":1,\"shift\":128,\"halted\":1,\"phases\":18446744073709551615}\n");

    // Whatever the fields hold, the line stays inside its bound.
    cpu.m_phase = 255;
    cpu.m_CF = cpu.m_VF = cpu.m_NF = cpu.m_ZF = 255;
    cpu.m_halted = INT32_MIN;
    EXPECT_LE(FormatStateLine(cpu, UINT64_MAX, true, buffer), kMaxStateLine);
    EXPECT_LE(FormatStateLine(cpu, 0, false, buffer), kMaxStateLine);
    text.assign(buffer, FormatStateLine(cpu, 0, false, buffer));
    EXPECT_TRUE(text.ends_with(" halted=-2147483648\n")) << text;
}

// Output larger than the buffer arrives whole and in order.
TEST(OutBuffer, KeepsOrderAcrossDrains) {
    std::string captured;
    std::string want;
    {
        OutBuffer out(captured);
        for (int i = 0; i < 20000; ++i) {
            const std::string piece = std::to_string(i) + ",";
            out.Write(piece);
            out.Put(';');
            want += piece + ";";
        }
        EXPECT_TRUE(out.Flush());
    }
    EXPECT_EQ(captured, want);
}

}  // namespace
}  // namespace tavio::grade
