// The assembler: every mnemonic and operand form, the directives, names and their areas, every
// diagnostic with its place and text, the listing read back, and the round trips.
#include "core/assembler.h"
#include "tests/test_seed.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/listing.h"

namespace {

using tavio::Assemble;
using tavio::Assembly;
using tavio::Diagnostic;
using tavio::DiagnosticCode;
using tavio::DiagnosticText;

// The bytes from index `from` as "62 05 75 80".
std::string BytesAt(const Assembly& a, unsigned from, unsigned count) {
    std::string text;
    for (unsigned i = 0; i < count; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%s%02X", i ? " " : "", a.image[from + i]);
        text += hex;
    }
    return text;
}

// All diagnostics as "LINE:COLUMN: text", one a line.
std::string Messages(const Assembly& a) {
    std::string text;
    for (const Diagnostic& d : a.diagnostics) {
        text += std::to_string(d.line) + ":" + std::to_string(d.column) + ": " + DiagnosticText(d) +
                "\n";
    }
    return text;
}

// Assembles and expects no diagnostic at all.
Assembly Clean(const std::string& source) {
    Assembly a = Assemble(source);
    EXPECT_EQ(Messages(a), "") << source;
    return a;
}

// The README's tour, written as source.
TEST(Assembler, TourProgramGivesItsBytes) {
    const Assembly a = Clean(
        "        LD  ACC, 05\n"
        "        ST  ACC, (80)\n"
        "        LD  IX, 03\n"
        "LOOP:   ADD ACC, 01\n"
        "        SUB IX, 01\n"
        "        BNZ LOOP\n"
        "        ST  ACC, (81)\n"
        "        HLT\n");
    EXPECT_EQ(BytesAt(a, 0, 15), "62 05 75 80 6A 03 B2 01 AA 01 31 06 75 81 0F");
    for (unsigned i = 15; i < 512; ++i)
        ASSERT_EQ(a.image[i], 0) << i;
}

struct InstructionCase {
    const char* source;
    const char* bytes;
};

TEST(Assembler, EveryControlBranchAndShift) {
    const InstructionCase cases[] = {
        {"NOP", "00"},
        {"HLT", "0F"},
        {"OUT", "10"},
        {"IN", "18"},
        {"RCF", "20"},
        {"SCF", "28"},
        {"BA 12", "30 12"},
        {"BNZ 12", "31 12"},
        {"BZP 12", "32 12"},
        {"BP 12", "33 12"},
        {"BNI 12", "34 12"},
        {"BNC 12", "35 12"},
        {"BGE 12", "36 12"},
        {"BGT 12", "37 12"},
        {"BVF 12", "38 12"},
        {"BZ 12", "39 12"},
        {"BN 12", "3A 12"},
        {"BZN 12", "3B 12"},
        {"BNO 12", "3C 12"},
        {"BC 12", "3D 12"},
        {"BLT 12", "3E 12"},
        {"BLE 12", "3F 12"},
        {"SRA ACC", "40"},
        {"SLA ACC", "41"},
        {"SRL ACC", "42"},
        {"SLL ACC", "43"},
        {"RRA ACC", "44"},
        {"RLA ACC", "45"},
        {"RRL ACC", "46"},
        {"RLL ACC", "47"},
        {"SRA IX", "48"},
        {"SLA IX", "49"},
        {"SRL IX", "4A"},
        {"SLL IX", "4B"},
        {"RRA IX", "4C"},
        {"RLA IX", "4D"},
        {"RRL IX", "4E"},
        {"RLL IX", "4F"},
        // Any case, blanks and tabs anywhere between tokens, a comment after.
        {"  bnz\t12 ; back", "31 12"},
        {"sRa iX", "48"},
    };
    for (const InstructionCase& c : cases) {
        const Assembly a = Clean(c.source);
        const std::string want = c.bytes;
        EXPECT_EQ(BytesAt(a, 0, static_cast<unsigned>(want.size() + 1) / 3), want) << c.source;
    }
}

// The register pair instructions: each mnemonic with its fourteen opcodes, in the order of
// the operand forms below.
TEST(Assembler, EveryRegisterPairForm) {
    const char* forms[] = {"ACC, ACC",     "ACC, IX",      "ACC, 12",     "ACC, [12]",  "ACC, (12)",
                           "ACC, [IX+12]", "ACC, (IX+12)", "IX, ACC",     "IX, IX",     "IX, 12",
                           "IX, [12]",     "IX, (12)",     "IX, [IX+12]", "IX, (IX+12)"};
    struct Row {
        const char* mnemonic;
        std::array<const char*, 14> opcodes;
    };
    const Row rows[] = {
        {"LD",
         {"60", "61", "62", "64", "65", "66", "67", "68", "69", "6A", "6C", "6D", "6E", "6F"}},
        {"SBC",
         {"80", "81", "82", "84", "85", "86", "87", "88", "89", "8A", "8C", "8D", "8E", "8F"}},
        {"ADC",
         {"90", "91", "92", "94", "95", "96", "97", "98", "99", "9A", "9C", "9D", "9E", "9F"}},
        {"SUB",
         {"A0", "A1", "A2", "A4", "A5", "A6", "A7", "A8", "A9", "AA", "AC", "AD", "AE", "AF"}},
        {"ADD",
         {"B0", "B1", "B2", "B4", "B5", "B6", "B7", "B8", "B9", "BA", "BC", "BD", "BE", "BF"}},
        {"EOR",
         {"C0", "C1", "C2", "C4", "C5", "C6", "C7", "C8", "C9", "CA", "CC", "CD", "CE", "CF"}},
        {"OR",
         {"D0", "D1", "D2", "D4", "D5", "D6", "D7", "D8", "D9", "DA", "DC", "DD", "DE", "DF"}},
        {"AND",
         {"E0", "E1", "E2", "E4", "E5", "E6", "E7", "E8", "E9", "EA", "EC", "ED", "EE", "EF"}},
        {"CMP",
         {"F0", "F1", "F2", "F4", "F5", "F6", "F7", "F8", "F9", "FA", "FC", "FD", "FE", "FF"}},
    };
    for (const Row& row : rows) {
        for (std::size_t f = 0; f < 14; ++f) {
            const std::string source = std::string(row.mnemonic) + " " + forms[f];
            const Assembly a = Clean(source);
            const bool twoBytes = f % 7 >= 2;
            const std::string want = std::string(row.opcodes[f]) + (twoBytes ? " 12" : "");
            EXPECT_EQ(BytesAt(a, 0, twoBytes ? 2 : 1), want) << source;
            EXPECT_EQ(a.image[twoBytes ? 2 : 1], 0) << source;
        }
    }
    const InstructionCase stores[] = {
        {"ST ACC, [12]", "74 12"},    {"ST ACC, (12)", "75 12"},     {"ST ACC, [IX+12]", "76 12"},
        {"ST ACC, (IX+12)", "77 12"}, {"ST IX, [12]", "7C 12"},      {"ST IX, (12)", "7D 12"},
        {"ST IX, [IX+12]", "7E 12"},  {"ST IX, (IX + 12)", "7F 12"},
    };
    for (const InstructionCase& c : stores) {
        const Assembly a = Assemble(c.source);
        EXPECT_EQ(a.ErrorCount(), 0u) << c.source;
        EXPECT_EQ(BytesAt(a, 0, 2), c.bytes) << c.source;
    }
}

TEST(Assembler, NumberForms) {
    const InstructionCase cases[] = {
        {"DB 7F", "7F"},
        {"DB 0x7F", "7F"},
        {"DB 0X7f", "7F"},
        {"DB 7FH", "7F"},
        {"DB 7fh", "7F"},
        {"DB 005", "05"},
        {"DB 0000FF", "FF"},
        {"DB 0", "00"},
        {"DB 0AH, 0xa, a", "0A 0A 0A"},
        // Full-width digits, letters and punctuation, as a Japanese input method types them.
        {"ＬＤ　ＡＣＣ，　（ＩＸ＋７ｆ）", "67 7F"},
        {"ＤＢ　１２，　０ｘＦＦ", "12 FF"},
        {"ＳＴ ＩＸ， ［１０］ ；コメント", "7C 10"},
        {"X： DB ２", "02"},
    };
    for (const InstructionCase& c : cases) {
        const Assembly a = Assemble(c.source);
        EXPECT_EQ(a.ErrorCount(), 0u) << c.source << "\n" << Messages(a);
        const std::string want = c.bytes;
        EXPECT_EQ(BytesAt(a, 0, static_cast<unsigned>(want.size() + 1) / 3), want) << c.source;
    }
}

TEST(Assembler, Directives) {
    // ORG takes a memory index; DS 10 is sixteen zero bytes; DB lists bytes.
    Assembly a = Clean(
        "ORG 10\n"
        "ARR: DS 10\n"
        "BYTES: DB 1, 2, 3\n"
        "ORG 1FE\n"
        "LAST: DB 0EE, 0FF\n");
    EXPECT_EQ(a.symbols.size(), 3u);
    EXPECT_EQ(a.symbols[0].value, 0x10);
    EXPECT_EQ(a.symbols[1].value, 0x20);  // sixteen bytes after A
    EXPECT_EQ(BytesAt(a, 0x20, 3), "01 02 03");
    EXPECT_EQ(BytesAt(a, 0x1FE, 2), "EE FF");
    EXPECT_EQ(a.symbols[2].value, 0xFE);
    EXPECT_EQ(a.symbols[2].area, tavio::Area::Data);
    for (unsigned i = 0x10; i < 0x20; ++i) {
        EXPECT_EQ(a.origin[i].line, 2u);  // DS places its zeros
        EXPECT_EQ(a.origin[i].column, 6u);
    }
    EXPECT_EQ(a.origin[0x0F].line, 0u);

    // EQU names a byte, may use names defined later, and has no area.
    a = Clean(
        "N EQU M+1\n"
        "M: EQU 0x0F\n"
        "LD ACC, N\n"
        "LD IX, (N)\n"
        "BA N\n");
    EXPECT_EQ(BytesAt(a, 0, 6), "62 10 6D 10 30 10");
    ASSERT_EQ(a.symbols.size(), 2u);
    EXPECT_EQ(a.symbols[0].name, "N");
    EXPECT_EQ(a.symbols[0].kind, tavio::Symbol::Kind::Equ);
    EXPECT_EQ(a.symbols[0].area, tavio::Area::None);
    EXPECT_EQ(a.symbols[0].value, 0x10);

    // ORG and DS may use an EQU defined above them.
    a = Clean("SIZE EQU 3\nBASE EQU 40\nORG BASE+SIZE\nDS SIZE\nDB 9\n");
    EXPECT_EQ(a.image[0x46], 9);
    EXPECT_EQ(a.origin[0x43].line, 4u);
}

TEST(Assembler, LabelsAndArithmetic) {
    const Assembly a = Clean(
        "        ORG 180\n"
        "TABLE:  DB 1, 2, 3, 4\n"
        "SUM:    DS 1\n"
        "N       EQU 4\n"
        "        ORG 0\n"
        "start:  LD IX, 0\n"
        "LOOP:   ADD ACC, (IX+table)\n"
        "        ADD IX, 1\n"
        "        CMP IX, N\n"
        "        BNZ loop\n"
        "        ST ACC, (SUM)\n"
        "        LD ACC, (TABLE+3)\n"
        "        LD ACC, (SUM-1)\n"
        "        LD ACC, N-1\n"
        "        BA START+2\n"
        "        HLT\n");
    EXPECT_EQ(BytesAt(a, 0, 0x15),
              "6A 00 B7 80 BA 01 FA 04 31 02 75 84 65 83 65 83 62 03 30 02 0F");
    struct Expected {
        const char* name;
        std::uint8_t value;
        tavio::Area area;
        std::uint16_t index;
        std::uint32_t line;
    };
    const Expected symbols[] = {
        {"TABLE", 0x80, tavio::Area::Data, 0x180, 2}, {"SUM", 0x84, tavio::Area::Data, 0x184, 3},
        {"N", 0x04, tavio::Area::None, 0, 4},         {"start", 0x00, tavio::Area::Program, 0, 6},
        {"LOOP", 0x02, tavio::Area::Program, 2, 7},
    };
    ASSERT_EQ(a.symbols.size(), std::size(symbols));
    for (std::size_t i = 0; i < std::size(symbols); ++i) {
        EXPECT_EQ(a.symbols[i].name, symbols[i].name);
        EXPECT_EQ(a.symbols[i].value, symbols[i].value) << symbols[i].name;
        EXPECT_EQ(a.symbols[i].area, symbols[i].area) << symbols[i].name;
        if (symbols[i].area != tavio::Area::None) {
            EXPECT_EQ(a.symbols[i].index, symbols[i].index);
        }
        EXPECT_EQ(a.symbols[i].line, symbols[i].line) << symbols[i].name;
    }
}

// Each byte knows the line and column it came from.
TEST(Assembler, OriginOfEveryByte) {
    const Assembly a = Clean("; start\n  LD ACC, 05\nX: DB 1,  2\n\tHLT\n");
    const std::pair<unsigned, tavio::SourcePlace> expected[] = {
        {0, {2, 3}}, {1, {2, 11}}, {2, {3, 7}}, {3, {3, 11}}, {4, {4, 2}}, {5, {0, 0}},
    };
    for (const auto& [index, place] : expected) {
        EXPECT_EQ(a.origin[index].line, place.line) << index;
        EXPECT_EQ(a.origin[index].column, place.column) << index;
    }
}

// A label must be in the area its operand reaches; numbers are taken as written.
TEST(Assembler, AreaChecks) {
    const std::string data = "ORG 190\nSUM: DB 0\nORG 0\nL: NOP\n";
    struct Case {
        const char* statement;  // line 5
        const char* message;    // "" when clean
    };
    const Case cases[] = {
        {"LD ACC, [SUM]", "5:10: SUM is in the data area (190); [ ] reads the program area\n"},
        {"ST ACC, [SUM]", "5:10: SUM is in the data area (190); [ ] writes the program area\n"},
        {"ADD IX, [IX+SUM]", "5:13: SUM is in the data area (190); [ ] reads the program area\n"},
        {"BNZ SUM", "5:5: SUM is in the data area (190); BNZ branches within the program area\n"},
        {"LD ACC, (L)", "5:10: L is in the program area (000); ( ) reads the data area\n"},
        {"ST ACC, (IX+L+1)", "5:13: L is in the program area (000); ( ) writes the data area\n"},
        {"LD ACC, (SUM)", ""},
        {"ST IX, (IX+SUM)", ""},
        {"LD ACC, SUM", ""},
        {"LD ACC, [L]", ""},
        {"BA L", ""},
        {"DB SUM, L", ""},
        {"LD ACC, [90]", ""},
        {"LD ACC, (3)", ""},
        {"ST ACC, [L]", ""},
        // A plain number stored into the program area warns; the bytes are still placed.
        {"ST ACC, [90]", "5:9: [90] stores into the program area; the data area is written (90)\n"},
        {"ST IX, [ IX + 5 ]",
         "5:8: [IX+05] stores into the program area; the data area is written (IX+05)\n"},
        // A listing line's label is checked as in a plain statement; its numbers are not.
        {"01 :   30 90      BA      SUM",
         "5:27: SUM is in the data area (190); BA branches within the program area\n"},
        {"01 :   75 00      ST      ACC,(L)",
         "5:32: L is in the program area (000); ( ) writes the data area\n"},
        {"01 :   65 90      LD      ACC,(SUM)", ""},
        {"01 :   74 90      ST      ACC,[90]", ""},
    };
    for (const Case& c : cases) {
        const Assembly a = Assemble(data + c.statement + "\n");
        EXPECT_EQ(Messages(a), c.message) << c.statement;
    }
    const Assembly warned = Assemble(data + "ST ACC, [90]\n");
    EXPECT_EQ(warned.ErrorCount(), 0u);
    EXPECT_EQ(tavio::SeverityOf(warned.diagnostics.at(0).code), tavio::Severity::Warning);
    EXPECT_EQ(BytesAt(warned, 1, 2), "74 90");
}

struct DiagnosticCase {
    std::string source;
    std::uint32_t line, column, length;
    DiagnosticCode code;
    std::string text;
};

TEST(Assembler, EveryDiagnostic) {
    const DiagnosticCase cases[] = {
        {"LD ACC, @", 1, 9, 1, DiagnosticCode::BadCharacter, "unexpected character \"@\""},
        {"LD ACC, \xC3\xA9", 1, 9, 1, DiagnosticCode::BadCharacter,
         "unexpected character \"\xC3\xA9\""},
        {"DB \x01", 1, 4, 1, DiagnosticCode::BadCharacter, "unexpected character \"\\x01\""},
        {"DB \xFF", 1, 4, 1, DiagnosticCode::BadCharacter, "unexpected character \"\\xFF\""},
        {"DB 12G", 1, 4, 3, DiagnosticCode::BadNumber,
         "12G is not a number (numbers are hexadecimal: 7F, 0x7F or 7FH)"},
        {"1X: NOP", 1, 1, 2, DiagnosticCode::InvalidLabel,
         "1X cannot be a label: a label starts with a letter or _"},
        {"BEEF: NOP", 1, 1, 4, DiagnosticCode::LabelIsNumber,
         "BEEF cannot be a label: it reads as the hexadecimal number BEEF"},
        {"AH: NOP", 1, 1, 2, DiagnosticCode::LabelIsNumber,
         "AH cannot be a label: it reads as the hexadecimal number 0A"},
        {"ffh EQU 1", 1, 1, 3, DiagnosticCode::LabelIsNumber,
         "ffh cannot be a label: it reads as the hexadecimal number FF"},
        {"IX: NOP", 1, 1, 2, DiagnosticCode::LabelIsRegister,
         "IX cannot be a label: it is a register"},
        {"add: NOP", 1, 1, 3, DiagnosticCode::LabelIsMnemonic,
         "add cannot be a label: it is a mnemonic"},
        {"BA: NOP", 1, 1, 2, DiagnosticCode::LabelIsMnemonic,
         "BA cannot be a label: it is a mnemonic"},
        {"ORG EQU 5", 1, 1, 3, DiagnosticCode::LabelIsDirective,
         "ORG cannot be a label: it is a directive"},
        {"Q1: NOP\nq1: NOP", 2, 1, 2, DiagnosticCode::DuplicateName,
         "q1 is already defined on line 1"},
        {"X EQU 1\nX: NOP", 2, 1, 1, DiagnosticCode::DuplicateName,
         "X is already defined on line 1"},
        {"BA NOWHERE", 1, 4, 7, DiagnosticCode::UndefinedName, "NOWHERE is not defined"},
        {"N EQU M\nDB N", 1, 7, 1, DiagnosticCode::UndefinedName, "M is not defined"},
        {"X EQU Y+1\nY EQU X", 1, 1, 1, DiagnosticCode::CircularEqu,
         "X is defined in terms of itself"},
        {"DB 100", 1, 4, 3, DiagnosticCode::ValueOutOfRange, "the value 100 is outside 00-FF"},
        {"DB 0-1", 1, 4, 3, DiagnosticCode::ValueOutOfRange, "the value -01 is outside 00-FF"},
        {"N EQU FF+1", 1, 7, 4, DiagnosticCode::ValueOutOfRange, "the value 100 is outside 00-FF"},
        {"L: BA L-1", 1, 7, 3, DiagnosticCode::ValueOutOfRange, "the value -01 is outside 00-FF"},
        {"ORG 200", 1, 5, 3, DiagnosticCode::ValueOutOfRange, "the value 200 is outside 000-1FF"},
        {"DS 201", 1, 4, 3, DiagnosticCode::ValueOutOfRange, "the value 201 is outside 000-200"},
        {"DB FFFFFFFFFFFFFFFFFFFF", 1, 4, 20, DiagnosticCode::ValueOutOfRange,
         "the value more than FFFFFFFFFF is outside 00-FF"},
        {"MOV ACC, 1", 1, 1, 3, DiagnosticCode::UnknownMnemonic,
         "MOV is not a mnemonic or a directive"},
        {"LOOP", 1, 1, 4, DiagnosticCode::UnknownMnemonic, "LOOP is not a mnemonic or a directive"},
        {"LD 5, 5", 1, 4, 1, DiagnosticCode::ExpectedRegister,
         "LD needs ACC or IX here, not \"5\""},
        {"SRA", 1, 4, 0, DiagnosticCode::ExpectedRegister, "SRA needs ACC or IX here"},
        {"LD ACC 5", 1, 8, 1, DiagnosticCode::ExpectedComma, "expected a comma, not \"5\""},
        {"DB 1 2", 1, 6, 1, DiagnosticCode::ExpectedComma, "expected a comma, not \"2\""},
        {"LD ACC,", 1, 8, 0, DiagnosticCode::ExpectedOperand,
         "LD needs a second operand: ACC, IX, d, [d], (d), [IX+d] or (IX+d)"},
        {"AND IX, )", 1, 9, 1, DiagnosticCode::ExpectedOperand,
         "AND needs a second operand: ACC, IX, d, [d], (d), [IX+d] or (IX+d), not \")\""},
        {"DB", 1, 3, 0, DiagnosticCode::ExpectedValue, "expected a value"},
        {"DB 1,,2", 1, 6, 1, DiagnosticCode::ExpectedValue, "expected a value, not \",\""},
        {"LD ACC, [12", 1, 12, 0, DiagnosticCode::ExpectedClose, "expected \"]\""},
        {"LD ACC, (12]", 1, 12, 1, DiagnosticCode::ExpectedClose, "expected \")\", not \"]\""},
        {"LD ACC, (IX)", 1, 12, 1, DiagnosticCode::ExpectedPlus,
         "expected + after IX, as in (IX+05), not \")\""},
        {"BA 5 6", 1, 6, 1, DiagnosticCode::UnexpectedText, "unexpected \"6\" after the statement"},
        {"SRA ACC IX X ; c", 1, 9, 4, DiagnosticCode::UnexpectedText,
         "unexpected \"IX X\" after the statement"},
        {"HLT 5", 1, 5, 1, DiagnosticCode::NoOperands, "HLT takes no operand"},
        {"DB ACC", 1, 4, 3, DiagnosticCode::RegisterNotValue, "ACC is a register, not a value"},
        {"BA IX", 1, 4, 2, DiagnosticCode::RegisterNotValue, "IX is a register, not a value"},
        {"ST ACC, 5", 1, 9, 1, DiagnosticCode::StoreToValue,
         "ST stores into memory: write [d] or (d), not a value"},
        {"ST IX, ACC", 1, 8, 3, DiagnosticCode::StoreToRegister,
         "ST stores into memory, not into the register ACC"},
        {"L: BA 1+L", 1, 9, 1, DiagnosticCode::LabelNotFirst,
         "L is a label: only numbers and EQU names can follow + or -"},
        {"L: NOP\nORG L", 2, 5, 1, DiagnosticCode::LabelInDirective,
         "ORG takes numbers and EQU names; L is a label"},
        {"ORG N\nN EQU 5", 1, 5, 1, DiagnosticCode::NotYetKnown,
         "ORG needs its value here, and N is not defined above this line"},
        {"QA EQU QB\nDS QA+1\nQB EQU 1", 2, 4, 4, DiagnosticCode::NotYetKnown,
         "DS needs its value here, and QB is not defined above this line"},
        {"EQU 5", 1, 1, 3, DiagnosticCode::EquWithoutName,
         "EQU needs a name before it: NAME EQU value"},
        {"NOP\nORG 0\nHLT", 3, 1, 3, DiagnosticCode::Overlap,
         "index 000 is already filled by line 1"},
        {"ORG FF\nLD ACC, 1", 2, 1, 9, DiagnosticCode::Straddle,
         "the statement starts at 0FF in the program area and does not end before the data area "
         "(100)"},
        {"ORG FE\nDB 1,2,3", 2, 1, 8, DiagnosticCode::Straddle,
         "the statement starts at 0FE in the program area and does not end before the data area "
         "(100)"},
        {"ORG 1FF\nLD ACC, 1", 2, 1, 9, DiagnosticCode::PastEnd,
         "the statement reaches 200, past the end of memory (1FF)"},
        {"ORG 1FF\nNOP\nEND:", 3, 1, 3, DiagnosticCode::LabelPastEnd,
         "END would be at 200, past the end of memory (1FF)"},
        {"00 :   62 05      LD       ACC,   06", 1, 19, 18, DiagnosticCode::ListingMismatch,
         "the listing's bytes 62 05 are not LD ACC, 06"},
        {"00 :   10         HLT", 1, 19, 3, DiagnosticCode::ListingMismatch,
         "the listing's bytes 10 are not HLT"},
        {"00 :   52 34      LD   ACC, 34", 1, 19, 12, DiagnosticCode::ListingMismatch,
         "the listing's bytes 52 34 are not LD ACC, 34"},
        {"00 :   62", 1, 10, 0, DiagnosticCode::ListingMissingByte,
         "the listing gives opcode 62 two bytes; the second is missing"},
        {"00 :   62 05 DB 5", 1, 14, 2, DiagnosticCode::ListingNotInstruction,
         "DB is a directive; a listing line holds an instruction"},
        // A value is said so that it reads as a number, not as the register ACC.
        {"DB 0ACC", 1, 4, 4, DiagnosticCode::ValueOutOfRange, "the value 0ACC is outside 00-FF"},
        {"ORG 0FFF", 1, 5, 4, DiagnosticCode::ValueOutOfRange, "the value 0FFF is outside 000-1FF"},
        // A line as the listing writes it, at an index past the end of memory.
        {"300 :   62 05      LD     ACC, 05", 1, 1, 3, DiagnosticCode::ListingIndexPastEnd,
         "the listing's index 300 is past the end of memory (000-1FF)"},
        {"ABC: DB 05", 1, 1, 3, DiagnosticCode::LabelIsNumber,
         "ABC cannot be a label: it reads as the hexadecimal number ABC"},
    };
    for (const DiagnosticCase& c : cases) {
        SCOPED_TRACE(c.source);
        const Assembly a = Assemble(c.source);
        ASSERT_EQ(a.diagnostics.size(), 1u) << Messages(a);
        const Diagnostic& d = a.diagnostics[0];
        EXPECT_EQ(d.line, c.line);
        EXPECT_EQ(d.column, c.column);
        EXPECT_EQ(d.length, c.length);
        EXPECT_EQ(d.code, c.code);
        EXPECT_EQ(DiagnosticText(d), c.text);
        EXPECT_EQ(tavio::SeverityOf(d.code), tavio::Severity::Error);
    }
}

// Columns count characters: full-width forms and other characters are one column each.
TEST(Assembler, ColumnsCountCharacters) {
    const Assembly a = Assemble("ＬＤ　ＡＣＣ，　＠");
    ASSERT_EQ(a.diagnostics.size(), 1u);
    EXPECT_EQ(a.diagnostics[0].column, 9u);
    EXPECT_EQ(DiagnosticText(a.diagnostics[0]), "unexpected character \"＠\"");
}

TEST(Assembler, LineEndsAndByteOrderMark) {
    // A byte-order mark is not part of the first line; CR LF ends lines like LF.
    Assembly a = Assemble("\xEF\xBB\xBFX: LD ACC, @\r\nBA X\r\n");
    ASSERT_EQ(a.diagnostics.size(), 1u);
    EXPECT_EQ(a.diagnostics[0].column, 12u);
    ASSERT_EQ(a.symbols.size(), 1u);
    EXPECT_EQ(a.symbols[0].name, "X");
    EXPECT_EQ(BytesAt(a, 2, 2), "30 00");
    // Only the first line's mark is skipped.
    a = Assemble("NOP\n\xEF\xBB\xBFNOP\n");
    ASSERT_EQ(a.diagnostics.size(), 1u);
    EXPECT_EQ(a.diagnostics[0].code, DiagnosticCode::BadCharacter);
}

TEST(Assembler, LongLineStopsTheReading) {
    const std::string longest(tavio::Assembler::kMaxLineBytes, ' ');
    // A line of the limit, with its CR, is read; one byte more ends the assembly there.
    tavio::Assembler assembler;
    EXPECT_TRUE(assembler.AddLine(longest + "\r"));
    EXPECT_FALSE(assembler.AddLine(longest + " "));
    EXPECT_FALSE(assembler.AddLine("FOO"));
    const Assembly a = assembler.Finish();
    ASSERT_EQ(a.diagnostics.size(), 1u) << Messages(a);
    EXPECT_EQ(a.diagnostics[0].line, 2u);
    EXPECT_EQ(a.diagnostics[0].code, DiagnosticCode::LineTooLong);
    EXPECT_EQ(DiagnosticText(a.diagnostics[0]),
              "line longer than 4096 bytes; the source is read no further");
}

// The mark is no part of the first line's 4096 bytes.
TEST(Assembler, ByteOrderMarkIsNoPartOfTheLineLength) {
    const std::string longest(tavio::Assembler::kMaxLineBytes, ' ');
    EXPECT_EQ(Messages(Assemble("\xEF\xBB\xBF" + longest + "\r\nHLT\n")), "");
    const Assembly a = Assemble("\xEF\xBB\xBF" + longest + " \n");
    ASSERT_EQ(a.diagnostics.size(), 1u);
    EXPECT_EQ(a.diagnostics[0].code, DiagnosticCode::LineTooLong);
}

// Warnings never stop the assembly: 100 of them are given, the rest counted in one line.
TEST(Assembler, WarningsNeverStopTheAssembly) {
    std::string source;
    for (int i = 0; i < 120; ++i)
        source += "ST ACC, [90]\n";
    source += "HLT\n";
    const Assembly a = Assemble(source);
    EXPECT_FALSE(a.HasErrors());
    ASSERT_EQ(a.diagnostics.size(), 101u);
    EXPECT_EQ(a.diagnostics[99].line, 100u);
    EXPECT_EQ(a.diagnostics[99].code, DiagnosticCode::StoreIntoProgram);
    EXPECT_EQ(a.diagnostics[100].code, DiagnosticCode::MoreWarnings);
    EXPECT_EQ(a.diagnostics[100].line, 101u);
    EXPECT_EQ(DiagnosticText(a.diagnostics[100]), "and 20 more warnings");
    EXPECT_EQ(tavio::SeverityOf(DiagnosticCode::MoreWarnings), tavio::Severity::Warning);
    EXPECT_EQ(BytesAt(a, 0xEE, 3), "74 90 0F");  // the last store and the HLT are placed
}

TEST(Assembler, SourceOfTooManyLinesStops) {
    tavio::Assembler assembler;
    for (std::size_t i = 0; i < tavio::Assembler::kMaxLines; ++i)
        ASSERT_TRUE(assembler.AddLine("; a comment"));
    EXPECT_FALSE(assembler.AddLine("NOP"));
    const Assembly a = assembler.Finish();
    ASSERT_EQ(a.diagnostics.size(), 1u);
    EXPECT_EQ(a.diagnostics[0].line, tavio::Assembler::kMaxLines + 1);
    EXPECT_EQ(DiagnosticText(a.diagnostics[0]),
              "source longer than 1048576 lines; the source is read no further");
    EXPECT_EQ(a.origin[0].line, 0u);
}

TEST(Assembler, StopsAfterAHundredDiagnostics) {
    std::string source;
    for (int i = 0; i < 150; ++i)
        source += "FOO\n";
    const Assembly a = Assemble(source);
    ASSERT_EQ(a.diagnostics.size(), 101u);
    EXPECT_EQ(a.diagnostics[99].line, 100u);
    EXPECT_EQ(a.diagnostics[100].code, DiagnosticCode::TooManyDiagnostics);
    EXPECT_EQ(a.diagnostics[100].line, 101u);
    EXPECT_EQ(DiagnosticText(a.diagnostics[100]),
              "more than 100 errors; the assembly stopped here");
    // Every error is given, in line order, not only the first.
    const Assembly two = Assemble("BA X\nFOO\nDB 100\n");
    EXPECT_EQ(Messages(two),
              "1:4: X is not defined\n2:1: FOO is not a mnemonic or a directive\n"
              "3:4: the value 100 is outside 00-FF\n");
}

// A chain of EQU names of any length costs no stack.
TEST(Assembler, LongEquChain) {
    std::string source;
    for (int i = 0; i < 100000; ++i)
        source += "Q" + std::to_string(i) + " EQU Q" + std::to_string(i + 1) + "+0\n";
    source += "Q100000 EQU 7\nDB Q0\n";
    const Assembly a = Assemble(source);
    EXPECT_EQ(Messages(a), "");
    EXPECT_EQ(a.image[0], 7);
}

// ---- the listing read back

const char* const kListing =
    "*** TAVIO Assembler\n"
    "*** Disassembled by TAVIO Emulator Ver.1.10\n"
    "\n"
    "00 :   62 00      LD       ACC,   00\n"
    "02 :   6A 04      LD       IX ,   04\n"
    "04 :   B7 7F      ADD      ACC,   (IX+7F)\n"
    "06 :   AA 01      SUB      IX ,   01\n"
    "08 :   31 04      BNZ      04\n"
    "0A :   75 90      ST       ACC,   (90)\n"
    "0C :   0F         HLT";

TEST(ListingReadBack, TheListingGivesItsBytes) {
    const Assembly a = Clean(kListing);
    EXPECT_EQ(BytesAt(a, 0, 14), "62 00 6A 04 B7 7F AA 01 31 04 75 90 0F 00");
    EXPECT_EQ(a.origin[0].line, 4u);
    EXPECT_EQ(a.origin[0].column, 8u);
    EXPECT_EQ(a.origin[1].column, 11u);
    EXPECT_EQ(a.origin[0x0C].line, 10u);
}

TEST(ListingReadBack, Lines) {
    struct Case {
        const char* source;
        unsigned from;
        const char* bytes;
    };
    const Case cases[] = {
        // Mixed with ordinary statements: the position goes on after the listing line.
        {"04 :   62 05      LD       ACC,   05\nST ACC, (80)", 4, "62 05 75 80"},
        {"ORG 40\n10 :   0F         HLT\nNOP", 0x10, "0F 00"},
        // Every encoding the text can stand for.
        {"00 :   63 05      LD       ACC,   05", 0, "63 05"},
        {"00 :   0B         HLT", 0, "0B"},
        {"00 :   05         NOP", 0, "05"},
        {"00 :   1F         IN", 0, "1F"},
        {"00 :   F9         CMP      IX ,   IX", 0, "F9"},
        // Opcodes without a mnemonic, with the listing's own lengths.
        {"00 :   52 34            ACC,   34", 0, "52 34"},
        {"00 :   70               ACC,   ACC\nHLT", 0, "70 0F"},
        {"00 :   7B 11            IX ,   11", 0, "7B 11"},
        {"00 :   5F 11            IX ,   (IX+11)", 0, "5F 11"},
        // The bytes alone, and a comment after the text.
        {"00 :   62 05", 0, "62 05"},
        {"00 :   62 05  ld acc, 05 ; five", 0, "62 05"},
        // An address that reads as a mnemonic or a directive is still an address.
        {"BA :   62 05      LD       ACC,   05", 0xBA, "62 05"},
        {"DB :   30 DB      BA       DB", 0xDB, "30 DB"},
        // The straddle rule is for ordinary statements only.
        {"FF :   62 44      LD       ACC,   44", 0xFF, "62 44"},
        // A listing line's text may use names.
        {"N EQU 05\n00 :   62 05      LD       ACC,   N", 0, "62 05"},
    };
    for (const Case& c : cases) {
        const Assembly a = Clean(c.source);
        const std::string want = c.bytes;
        EXPECT_EQ(BytesAt(a, c.from, static_cast<unsigned>(want.size() + 1) / 3), want) << c.source;
    }
}

TEST(ListingReadBack, EndOfMemory) {
    // The closing line at 200 places nothing; the second byte of an opcode at 1FF is dropped.
    Assembly a = Clean("1FE :   00         NOP\n200 :   0F         HLT");
    EXPECT_EQ(a.origin[0x1FE].line, 1u);
    EXPECT_EQ(a.origin[0x1FF].line, 0u);
    a = Clean("1FF :   62 00      LD       ACC,   00\n200 :   0F         HLT");
    EXPECT_EQ(a.image[0x1FF], 0x62);
    EXPECT_EQ(a.origin[0x1FF].line, 1u);
    // After a listing line the position is the index after its bytes.
    a = Assemble("1FF :   62 00      LD       ACC,   00\nNOP");
    EXPECT_EQ(Messages(a), "2:1: the statement reaches 201, past the end of memory (1FF)\n");
    // Listing lines overlap like any statement.
    a = Assemble("LD ACC, 1\n01 :   0F         HLT");
    EXPECT_EQ(Messages(a), "2:1: index 001 is already filled by line 1\n");
}

// The indices the listing's walk of m covers, with 00 elsewhere.
std::array<std::uint8_t, 512> Walked(const std::uint8_t* m) {
    std::array<std::uint8_t, 512> expected{};
    unsigned i = 0;
    while (i < 512 && m[i] != 0x0F) {
        const unsigned n = tavio::ListingLength(m[i]);
        for (unsigned k = 0; k < n && i + k < 512; ++k)
            expected[i + k] = m[i + k];
        i += n;
    }
    if (i < 512) expected[i] = 0x0F;
    return expected;
}

// For every memory, its listing assembles to its bytes wherever the walk went, 00 elsewhere.
TEST(ListingReadBack, RandomMemoriesRoundTrip) {
    const unsigned seed = tavio::test::TestSeed();
    std::mt19937 rng(seed);
    for (int round = 0; round < 400; ++round) {
        std::array<std::uint8_t, 512> m{};
        for (auto& b : m) {
            b = static_cast<std::uint8_t>(rng());
            // Few or no HLT at an opcode position, so that walks also reach the data area.
            if (round % 3 == 0 && b == 0x0F) b = 0x62;
            if (round % 3 == 1 && b == 0x0F && rng() % 8 != 0) b = 0x00;
        }
        const Assembly a = Assemble(tavio::DisassembleMemory(m.data()));
        ASSERT_EQ(Messages(a), "") << "seed " << seed << " round " << round;
        ASSERT_EQ(a.image, Walked(m.data())) << "seed " << seed << " round " << round;
    }
}

// A random valid source: instructions of every form with numbers in every form, labels
// referred to before and after their definitions, then data.
std::string RandomSource(std::mt19937& rng) {
    const auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const auto number = [&](unsigned value) {
        char text[16];
        switch (pick(4)) {
            case 0: std::snprintf(text, sizeof text, "%02X", value); break;
            case 1: std::snprintf(text, sizeof text, "0x%x", value); break;
            case 2: std::snprintf(text, sizeof text, "0%XH", value); break;
            default: std::snprintf(text, sizeof text, "%03x", value); break;
        }
        return std::string(text);
    };
    const char* const mnemonics[] = {"LD", "SBC", "ADC", "SUB", "ADD", "EOR", "OR", "AND", "CMP"};
    const char* const simple[] = {"NOP", "OUT", "IN", "RCF", "SCF", "SRA ACC", "RLL IX", "sla ix"};
    const char* const branches[] = {"BA", "BNZ", "BZ", "BLE", "BNO", "BC"};
    const unsigned labels = 6;
    std::string source = "; generated\n";
    unsigned position = 0;
    unsigned defined = 0;
    while (position < 0xF0) {
        if (defined < labels && pick(6) == 0) {
            source += "P" + std::to_string(defined++) + ":";
        }
        const std::string reg = pick(2) ? "ACC" : "IX";
        const unsigned value = static_cast<unsigned>(rng() & 0xFF);
        switch (pick(6)) {
            case 0:
                source += std::string("\t") + simple[pick(std::size(simple))];
                position += 1;
                break;
            case 1:
                source += std::string(" ") + branches[pick(std::size(branches))] + " " +
                          (pick(2) ? number(value) : "P" + std::to_string(pick(labels)));
                position += 2;
                break;
            case 2:
                source += std::string(" ") + mnemonics[pick(9)] + " " + reg + "," +
                          (pick(2) ? " ACC" : " IX");
                position += 1;
                break;
            case 3: {
                const char* forms[] = {"%s", "[%s]", "(%s)", "[IX+%s]", "(IX + %s)", "(DAT%zu)"};
                const std::size_t f = pick(std::size(forms));
                char operand[40];
                std::snprintf(operand, sizeof operand, forms[f],
                              f == 5 ? "" : number(value).c_str(), pick(4));
                if (f == 5) std::snprintf(operand, sizeof operand, "(DAT%zu)", pick(4));
                source += std::string(" ") + mnemonics[pick(9)] + " " + reg + ", " + operand;
                position += 2;
                break;
            }
            case 4:
                source += " ST " + reg + ", " + (pick(2) ? "(" + number(value) + ")" : "(IX+DAT0)");
                position += 2;
                break;
            default:
                source += " DB " + number(value) + ", " + number(value ^ 0x0F);
                position += 2;
                break;
        }
        source += "\n";
    }
    while (defined < labels)
        source += "P" + std::to_string(defined++) + ": NOP\n";
    source += " HLT\n ORG " + number(0x100 + static_cast<unsigned>(pick(0xF0))) + "\n";
    for (unsigned d = 0; d < 4; ++d) {
        source += "DAT" + std::to_string(d) + ": DB " +
                  number(static_cast<unsigned>(rng() & 0xFF)) + "\n";
    }
    return source;
}

// Assemble, list, assemble again: the same bytes wherever the walk reaches, 00 elsewhere.
TEST(ListingReadBack, RandomSourcesRoundTrip) {
    const unsigned seed = tavio::test::TestSeed();
    std::mt19937 rng(seed);
    for (int round = 0; round < 300; ++round) {
        const std::string source = RandomSource(rng);
        const Assembly first = Assemble(source);
        ASSERT_EQ(first.ErrorCount(), 0u) << "seed " << seed << " round " << round << "\n"
                                          << source << Messages(first);
        const Assembly again = Assemble(tavio::DisassembleMemory(first.image.data()));
        ASSERT_EQ(Messages(again), "") << "seed " << seed << " round " << round;
        ASSERT_EQ(again.image, Walked(first.image.data()))
            << "seed " << seed << " round " << round << "\n"
            << source;
    }
}

// InstructionText writes what the assembler reads.
TEST(ListingReadBack, InstructionTextAssemblesToItsOpcode) {
    for (unsigned value = 0; value < 256; ++value) {
        const auto op = static_cast<std::uint8_t>(value);
        if (tavio::ListingMnemonic(op).empty()) continue;
        const std::string text = tavio::InstructionText(op, 0x3C);
        const Assembly a = Assemble(text);
        ASSERT_EQ(a.ErrorCount(), 0u) << text << "\n" << Messages(a);
        // The opcodes of groups 0 to 2 with ignored bits set assemble to the plain form (HLT
        // to 0F, the others with those bits 0), an immediate in mode 3 to mode 2.
        unsigned plain = value;
        if (value < 0x30) plain = value >= 0x08 && value <= 0x0F ? 0x0Fu : value & 0xF8u;
        if (value >= 0x60 && (value & 7u) == 3) plain = value - 1;
        EXPECT_EQ(a.image[0], plain) << text;
        if (tavio::ListingLength(op) == 2) {
            EXPECT_EQ(a.image[1], 0x3C) << text;
        }
    }
}

}  // namespace
