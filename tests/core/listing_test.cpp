#include "core/listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/processor.h"

namespace {

using tavio::DisassembleMemory;
using tavio::InstructionText;
using tavio::ListingLength;

using Memory = std::array<std::uint8_t, 512>;

constexpr const char* kHeader =
    "*** TAVIO Assembler\n*** Disassembled by TAVIO Emulator Ver.1.10\n\n";

std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The first line after the header, without its line end.
std::string FirstLine(const std::string& listing) {
    const std::size_t start = std::strlen(kHeader);
    return listing.substr(start, listing.find('\n', start) - start);
}

std::string ListingOf(const std::vector<std::uint8_t>& bytes) {
    Memory memory{};
    std::copy(bytes.begin(), bytes.end(), memory.begin());
    return DisassembleMemory(memory.data());
}

struct ListingCase {
    std::vector<std::uint8_t> bytes;  // from index 0x000; the rest is 0
    std::vector<std::string> lines;   // after the header
    bool whole;                       // the lines are the whole rest of the listing
};

const ListingCase kCases[] = {
    {{0x0F}, {"00 :   0F         HLT"}, true},
    {{0x08, 0x0F}, {"00 :   08         HLT", "01 :   0F         HLT"}, true},
    {{0x62, 0x0F, 0x0F}, {"00 :   62 0F      LD       ACC,   0F", "02 :   0F         HLT"}, true},
    {{0x30, 0x0F, 0x0F}, {"00 :   30 0F      BA       0F", "02 :   0F         HLT"}, true},
    {{0x52, 0x34}, {"00 :   52 34            ACC,   34"}, false},
    {{0x50}, {"00 :   50               ACC,   ACC"}, false},
    {{0x70}, {"00 :   70               ACC,   ACC"}, false},
    {{0x7B, 0x11}, {"00 :   7B 11            IX ,   11"}, false},
    {{0x74, 0x20}, {"00 :   74 20      ST       ACC,   [20]"}, false},
    {{0x40, 0x49, 0x0F},
     {"00 :   40         SRA      ACC", "01 :   49         SLA      IX", "02 :   0F         HLT"},
     true},
    {{0x13, 0x1B, 0x24, 0x2C},
     {"00 :   13         OUT", "01 :   1B         IN", "02 :   24         RCF",
      "03 :   2C         SCF"},
     false},
    {{0xF9}, {"00 :   F9         CMP      IX ,   IX"}, false},
    // The example program: a loop adding data bytes 80 to 83 into ACC.
    {{0x62, 0x00, 0x6A, 0x04, 0xB7, 0x7F, 0xAA, 0x01, 0x31, 0x04, 0x75, 0x90, 0x0F},
     {"00 :   62 00      LD       ACC,   00", "02 :   6A 04      LD       IX ,   04",
      "04 :   B7 7F      ADD      ACC,   (IX+7F)", "06 :   AA 01      SUB      IX ,   01",
      "08 :   31 04      BNZ      04", "0A :   75 90      ST       ACC,   (90)",
      "0C :   0F         HLT"},
     true},
    // Each operand mode once, with both registers.
    {{0x60, 0x69, 0x6B, 0xFE, 0x6C, 0x10, 0x65, 0x20, 0x6E, 0x30, 0x6F, 0x40, 0x7D, 0x50, 0x79,
      0x0F},
     {"00 :   60         LD       ACC,   ACC", "01 :   69         LD       IX ,   IX",
      "02 :   6B FE      LD       IX ,   FE", "04 :   6C 10      LD       IX ,   [10]",
      "06 :   65 20      LD       ACC,   (20)", "08 :   6E 30      LD       IX ,   [IX+30]",
      "0A :   6F 40      LD       IX ,   (IX+40)", "0C :   7D 50      ST       IX ,   (50)",
      "0E :   79               IX ,   IX", "0F :   0F         HLT"},
     true},
    // Every group's mnemonic in the register form.
    {{0x80, 0x91, 0xA8, 0xB9, 0xC0, 0xD1, 0xE8, 0xF0, 0x0F},
     {"00 :   80         SBC      ACC,   ACC", "01 :   91         ADC      ACC,   IX",
      "02 :   A8         SUB      IX ,   ACC", "03 :   B9         ADD      IX ,   IX",
      "04 :   C0         EOR      ACC,   ACC", "05 :   D1         OR       ACC,   IX",
      "06 :   E8         AND      IX ,   ACC", "07 :   F0         CMP      ACC,   ACC",
      "08 :   0F         HLT"},
     true},
};

TEST(Disassemble, Cases) {
    for (const ListingCase& c : kCases) {
        SCOPED_TRACE(c.lines.front());
        const std::string listing = ListingOf(c.bytes);
        const std::string expected = kHeader + Join(c.lines);
        if (c.whole) {
            EXPECT_EQ(listing, expected);
        } else {
            EXPECT_EQ(listing.substr(0, expected.size() + 1), expected + "\n");
        }
    }
}

TEST(Disassemble, BranchAndShiftMnemonics) {
    const char* branches[] = {"BA ", "BNZ", "BZP", "BP ", "BNI", "BNC", "BGE", "BGT",
                              "BVF", "BZ ", "BN ", "BZN", "BNO", "BC ", "BLT", "BLE"};
    for (unsigned code = 0; code < 16; ++code) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "00 :   %2.2X A5      %s      A5", 0x30 + code,
                      branches[code]);
        EXPECT_EQ(FirstLine(ListingOf({static_cast<std::uint8_t>(0x30 + code), 0xA5, 0x0F})),
                  expected);
    }
    const char* shifts[] = {"SRA", "SLA", "SRL", "SLL", "RRA", "RLA", "RRL", "RLL"};
    for (unsigned code = 0; code < 8; ++code) {
        for (unsigned ix = 0; ix < 2; ++ix) {
            const unsigned op = 0x40 + ix * 8 + code;
            char expected[64];
            std::snprintf(expected, sizeof expected, "00 :   %2.2X         %s      %s", op,
                          shifts[code], ix ? "IX" : "ACC");
            EXPECT_EQ(FirstLine(ListingOf({static_cast<std::uint8_t>(op), 0x0F})), expected);
        }
    }
}

TEST(Disassemble, ListingLengthsDifferFromExecutionOnlyWhereTheyShould) {
    for (unsigned value = 0; value < 256; ++value) {
        const auto op = static_cast<std::uint8_t>(value);
        SCOPED_TRACE(value);
        unsigned expected = tavio::Describe(op).bytes;
        if (op == 0x0F) expected = 0;
        if (op >= 0x50 && op <= 0x5F) expected = (op & 6u) == 0 ? 1 : 2;
        if (op == 0x70 || op == 0x71 || op == 0x78 || op == 0x79) expected = 1;
        EXPECT_EQ(ListingLength(op), expected);
    }
}

// Every opcode as the first line: the fixed columns, the second byte when it has one, and no
// blank at the end of a line.
TEST(Disassemble, ColumnsOfEveryOpcode) {
    for (unsigned value = 0; value < 256; ++value) {
        if (value == 0x0F) continue;
        const auto op = static_cast<std::uint8_t>(value);
        SCOPED_TRACE(value);
        const std::string listing = ListingOf({op, 0xC3, 0x0F, 0x0F});
        const std::string line = FirstLine(listing);
        char opcode[3];
        std::snprintf(opcode, sizeof opcode, "%2.2X", value);
        EXPECT_EQ(line.substr(0, 7), "00 :   ");
        EXPECT_EQ(line.substr(7, 2), opcode);
        EXPECT_EQ(line.substr(9, 9), ListingLength(op) == 2 ? " C3      " : "         ");
        EXPECT_NE(line.back(), ' ');
        const bool mnemonic = !(op >= 0x50 && op <= 0x5F) && !(op >= 0x70 && (op & 0xF4) == 0x70);
        if (mnemonic) {
            EXPECT_NE(line[18], ' ');
        } else {
            EXPECT_EQ(line.substr(18, 6), "      ");
            EXPECT_NE(line[24], ' ');
        }
        const std::size_t next = ListingLength(op);
        char address[3];
        std::snprintf(address, sizeof address, "%2.2X", static_cast<unsigned>(next));
        EXPECT_NE(listing.find(std::string("\n") + address + " :   "), std::string::npos);
    }
}

TEST(Disassemble, WalkCrossesIntoTheDataArea) {
    Memory memory{};
    memory[0x0FF] = 0x62;
    memory[0x100] = 0x44;
    memory[0x101] = 0x0F;
    std::string listing = DisassembleMemory(memory.data());
    EXPECT_TRUE(
        EndsWith(listing, "\nFF :   62 44      LD       ACC,   44\n101 :   0F         HLT"));
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 3 + 256);

    memory.fill(0);
    memory[0x110] = 0x0F;
    listing = DisassembleMemory(memory.data());
    EXPECT_TRUE(EndsWith(listing, "\n10F :   00         NOP\n110 :   0F         HLT"));
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 3 + 272);
}

TEST(Disassemble, WalkEndsAtTheEndOfMemory) {
    struct Case {
        std::vector<std::pair<unsigned, std::uint8_t>> bytes;
        std::string tail;
    };
    const Case cases[] = {
        // No 0x0F at all: 512 NOP lines, then the closing line marks the end of memory.
        {{}, "1FF :   00         NOP\n200 :   0F         HLT"},
        // A two-byte instruction at 1FF shows 00 for the byte after memory.
        {{{0x1FF, 0x62}}, "1FF :   62 00      LD       ACC,   00\n200 :   0F         HLT"},
        {{{0x1FE, 0x62}, {0x1FF, 0x0F}},
         "1FE :   62 0F      LD       ACC,   0F\n200 :   0F         HLT"},
        {{{0x1FF, 0x0F}}, "1FE :   00         NOP\n1FF :   0F         HLT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        Memory memory{};
        for (const auto& [index, value] : c.bytes)
            memory[index] = value;
        const std::string listing = DisassembleMemory(memory.data());
        EXPECT_TRUE(EndsWith(listing, "\n" + c.tail)) << listing.substr(listing.size() - 80);
    }
}

TEST(Disassemble, MemberListsTheProcessorsMemoryAndChangesNothing) {
    CProcessor processor;
    processor.m_memory[0] = 0x62;
    processor.m_memory[1] = 0x0F;
    processor.m_memory[2] = 0x0F;
    processor.m_PC = 0x40;
    processor.m_phase = 2;
    std::array<std::uint8_t, 512> before;
    std::memcpy(before.data(), processor.m_memory, 512);
    EXPECT_EQ(processor.Disassemble(), DisassembleMemory(processor.m_memory));
    std::string expected(kHeader);
    expected += "00 :   62 0F      LD       ACC,   0F\n02 :   0F         HLT";
    EXPECT_EQ(processor.Disassemble(), expected);
    EXPECT_EQ(std::memcmp(processor.m_memory, before.data(), 512), 0);
    EXPECT_EQ(processor.m_PC, 0x40);
}

// One instruction without the listing's columns, as the panel's live line shows it.
TEST(InstructionText, EachKindOfLine) {
    struct Case {
        std::uint8_t opcode, operand;
        const char* text;
    };
    const Case cases[] = {
        {0x00, 0x55, "NOP"},
        {0x0F, 0x00, "HLT"},
        {0x0B, 0x00, "HLT"},
        {0x13, 0x00, "OUT"},
        {0x1B, 0x00, "IN"},
        {0x24, 0x00, "RCF"},
        {0x2C, 0x00, "SCF"},
        {0x31, 0x06, "BNZ 06"},
        {0x30, 0xFF, "BA FF"},
        {0x40, 0x00, "SRA ACC"},
        {0x4F, 0x00, "RLL IX"},
        {0x6A, 0x03, "LD IX, 03"},
        {0x62, 0x05, "LD ACC, 05"},
        {0x75, 0x81, "ST ACC, (81)"},
        {0x7E, 0x0A, "ST IX, [IX+0A]"},
        {0xB7, 0x7F, "ADD ACC, (IX+7F)"},
        {0xAC, 0x10, "SUB IX, [10]"},
        {0xF9, 0x12, "CMP IX, IX"},
        {0x90, 0x12, "ADC ACC, ACC"},
        // Opcodes without a mnemonic give what the listing shows: their operands alone.
        {0x52, 0x34, "ACC, 34"},
        {0x50, 0x34, "ACC, ACC"},
        {0x7B, 0x11, "IX, 11"},
        {0x5D, 0x11, "IX, (11)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InstructionText(c.opcode, c.operand), c.text) << int{c.opcode};
    }
}

// Every opcode: the text is the listing line's instruction with its blanks reduced.
TEST(InstructionText, MatchesTheListingOfEveryOpcode) {
    for (unsigned value = 0; value < 256; ++value) {
        if (value == 0x0F) continue;
        const auto op = static_cast<std::uint8_t>(value);
        std::string line = FirstLine(ListingOf({op, 0x3C, 0x0F, 0x0F})).substr(18);
        std::string squeezed;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == ' ' && (squeezed.empty() || squeezed.back() == ' ' ||
                                   line.find_first_not_of(' ', i) == std::string::npos ||
                                   line[line.find_first_not_of(' ', i)] == ',')) {
                continue;
            }
            squeezed += line[i];
        }
        EXPECT_EQ(InstructionText(op, 0x3C), squeezed) << value;
    }
}

}  // namespace
