/*
 * Runs load, store, compare, arithmetic and logic instructions on a CProcessor and compares
 * registers, flags, memory and phase counts with fixed expected values. The tests put opcode bytes
 * into memory, preset registers where a case needs them, execute, and then read the members
 * directly. The table-driven tests build a new processor for every row, so no state passes from
 * one row to the next. The worked examples instead keep one processor through a sequence, so every
 * expected row there depends on the steps before it.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core_test_support.h"

namespace tavio::test {
namespace {

// Holds the two registers as well as the four flags, and serves for both the state before and the
// state after. Rows fill it by position, so reordering the fields would silently change the
// meaning of the whole table.
struct Flags {
    int ACC, IX, CF, VF, NF, ZF;
};

// One instruction with its complete starting and final state. Both are given in full, so a row
// also shows what must not change, such as CF across SUB or ACC across CMP.
struct OperationCase {
    const char* what;
    std::vector<int> program;                // at program address 00
    std::vector<std::pair<int, int>> bytes;  // memory index, value
    Flags before;
    Flags after;
    // In these rows a register operand takes 3 phases, an operand in the second byte 4, and an
    // operand read from memory 5.
    int phases;
};

// Flag rules such as "keeps CF" need a starting value that a wrong result would alter, which is
// why ADD wrapping from FF to 00 appears once with CF 0 and once with CF 1.
TEST(Operations, ResultsAndFlags) {
    // Two rows to trace: ADC ACC,FF with 80 and carry in gives 80 + FF + 1 = 180, so ACC is 80 and
    // CF 1, while VF is 0 because -128 - 1 + 1 fits. In ADC IX,(IX+20) with IX F0 the address
    // wraps to 10, so index 110 is read, and F0 + 0F + 1 = 100 leaves IX 00 with CF and ZF set.
    const OperationCase cases[] = {
        {"ADC ACC,IX carry out", {0x91}, {}, {0xFF, 0x01, 0, 0, 0, 0}, {0x00, 0x01, 1, 0, 0, 1}, 3},
        {"ADC ACC,00 overflow by carry in",
         {0x92, 0x00},
         {},
         {0x7F, 0, 1, 0, 0, 0},
         {0x80, 0, 0, 1, 1, 0},
         4},
        // Both partial steps overflow, in opposite directions: the exact result is in range.
        {"ADC ACC,FF -128 + -1 + 1",
         {0x92, 0xFF},
         {},
         {0x80, 0, 1, 0, 0, 0},
         {0x80, 0, 1, 0, 1, 0},
         4},
        {"SBC ACC,FF 127 - -1 - 1",
         {0x82, 0xFF},
         {},
         {0x7F, 0, 1, 0, 0, 0},
         {0x7F, 0, 1, 0, 0, 0},
         4},
        // The carry and borrow boundaries: a sum of exactly FF carries nothing, 100 carries; a
        // difference of exactly 0 borrows nothing; the carry in counts beyond 8 bits (FF + 1).
        {"ADC ACC,FF sum FF", {0x92, 0xFF}, {}, {0x00, 0, 0, 0, 0, 0}, {0xFF, 0, 0, 0, 1, 0}, 4},
        {"ADC ACC,00 FE + carry in is FF",
         {0x92, 0x00},
         {},
         {0xFE, 0, 1, 0, 0, 0},
         {0xFF, 0, 0, 0, 1, 0},
         4},
        {"ADC ACC,00 FF + carry in carries",
         {0x92, 0x00},
         {},
         {0xFF, 0, 1, 0, 0, 0},
         {0x00, 0, 1, 0, 0, 1},
         4},
        {"ADC ACC,FF FF + FF + carry in",
         {0x92, 0xFF},
         {},
         {0xFF, 0, 1, 0, 0, 0},
         {0xFF, 0, 1, 0, 1, 0},
         4},
        {"SBC ACC,00 0 - 0", {0x82, 0x00}, {}, {0x00, 0, 0, 0, 0, 0}, {0x00, 0, 0, 0, 0, 1}, 4},
        {"SBC ACC,00 1 - borrow in",
         {0x82, 0x00},
         {},
         {0x01, 0, 1, 0, 0, 0},
         {0x00, 0, 0, 0, 0, 1},
         4},
        {"SBC ACC,FF FF - FF - borrow in",
         {0x82, 0xFF},
         {},
         {0xFF, 0, 1, 0, 0, 0},
         {0xFF, 0, 1, 0, 1, 0},
         4},
        {"SBC ACC,00 borrow", {0x82, 0x00}, {}, {0x00, 0, 1, 0, 0, 0}, {0xFF, 0, 1, 0, 1, 0}, 4},
        {"SBC ACC,00 overflow", {0x82, 0x00}, {}, {0x80, 0, 1, 0, 0, 0}, {0x7F, 0, 0, 1, 0, 0}, 4},
        {"SUB keeps CF", {0xA2, 0x01}, {}, {0x80, 0, 1, 0, 0, 0}, {0x7F, 0, 1, 1, 0, 0}, 4},
        {"ADD wraps, CF 0 stays",
         {0xB2, 0x01},
         {},
         {0xFF, 0, 0, 1, 1, 0},
         {0x00, 0, 0, 0, 0, 1},
         4},
        {"ADD wraps, CF 1 stays",
         {0xB2, 0x01},
         {},
         {0xFF, 0, 1, 0, 0, 0},
         {0x00, 0, 1, 0, 0, 1},
         4},
        {"ADD ACC,ACC old value twice",
         {0xB0},
         {},
         {0x40, 0, 0, 0, 0, 0},
         {0x80, 0, 0, 1, 1, 0},
         3},
        {"CMP overflow, ACC kept",
         {0xF2, 0x01},
         {},
         {0x80, 0, 0, 0, 0, 0},
         {0x80, 0, 0, 1, 0, 0},
         4},
        {"CMP less", {0xF2, 0x02}, {}, {0x01, 0, 1, 1, 0, 1}, {0x01, 0, 1, 0, 1, 0}, 4},
        {"CMP equal", {0xF2, 0x05}, {}, {0x05, 0, 0, 0, 1, 0}, {0x05, 0, 0, 0, 0, 1}, 4},
        {"EOR ACC,ACC", {0xC0}, {}, {0x9C, 0, 1, 1, 1, 0}, {0x00, 0, 1, 0, 0, 1}, 3},
        {"SUB ACC,ACC", {0xA0}, {}, {0x9C, 0, 1, 1, 1, 0}, {0x00, 0, 1, 0, 0, 1}, 3},
        {"AND clears VF", {0xE2, 0x0F}, {}, {0xF0, 0, 1, 1, 0, 0}, {0x00, 0, 1, 0, 0, 1}, 4},
        {"OR sets NF", {0xD3, 0x81}, {}, {0x02, 0, 0, 1, 0, 1}, {0x83, 0, 0, 0, 1, 0}, 4},
        {"LD ACC,ACC changes nothing",
         {0x60},
         {},
         {0x81, 0x22, 1, 1, 1, 1},
         {0x81, 0x22, 1, 1, 1, 1},
         3},
        {"LD IX,IX changes nothing",
         {0x69},
         {},
         {0x81, 0x22, 0, 1, 0, 1},
         {0x81, 0x22, 0, 1, 0, 1},
         3},
        {"LD IX,ACC no flags", {0x68}, {}, {0x80, 0x22, 0, 0, 0, 1}, {0x80, 0x80, 0, 0, 0, 1}, 3},
        {"LD ACC,d mode 2", {0x62, 0x5A}, {}, {0, 0, 0, 0, 0, 0}, {0x5A, 0, 0, 0, 0, 0}, 4},
        {"LD ACC,d mode 3", {0x63, 0x5A}, {}, {0, 0, 0, 0, 0, 0}, {0x5A, 0, 0, 0, 0, 0}, 4},
        {"LD IX,[d]",
         {0x6C, 0x30},
         {{0x30, 0x31}, {0x130, 0x99}},
         {0, 0, 0, 0, 0, 0},
         {0, 0x31, 0, 0, 0, 0},
         5},
        {"LD IX,(d)",
         {0x6D, 0x30},
         {{0x30, 0x31}, {0x130, 0x99}},
         {0, 0, 0, 0, 0, 0},
         {0, 0x99, 0, 0, 0, 0},
         5},
        {"ADD IX,[IX+d] address from old IX",
         {0xBE, 0x05},
         {{0x15, 0x01}},
         {0, 0x10, 0, 0, 0, 0},
         {0, 0x11, 0, 0, 0, 0},
         5},
        {"SUB IX,d mode 3",
         {0xAB, 0x01},
         {},
         {0x33, 0x00, 0, 0, 0, 0},
         {0x33, 0xFF, 0, 0, 1, 0},
         4},
        {"ADC IX,(IX+d) wraps in data area",
         {0x9F, 0x20},
         {{0x110, 0x0F}},
         {0, 0xF0, 1, 0, 0, 0},
         {0, 0x00, 1, 0, 0, 1},
         5},
        {"CMP IX,(d) keeps IX",
         {0xFD, 0x07},
         {{0x107, 0x10}},
         {0, 0x10, 1, 0, 0, 0},
         {0, 0x10, 1, 0, 0, 1},
         5},
    };
    for (const auto& c : cases) {
        CProcessor p;
        int at = 0;
        for (int b : c.program)
            p.m_memory[at++] = static_cast<std::uint8_t>(b);
        // Indexes from 100 up are the data area. The LD IX,[d] and LD IX,(d) rows fill both 030
        // and 130 with different values, so reading the wrong area shows up as 31 in place of 99
        // or the reverse.
        for (auto [index, value] : c.bytes)
            p.m_memory[index] = static_cast<std::uint8_t>(value);
        p.SetRegister(SelectACC, c.before.ACC);
        p.SetRegister(SelectIX, c.before.IX);
        p.SetRegister(SelectCF, c.before.CF);
        p.SetRegister(SelectVF, c.before.VF);
        p.SetRegister(SelectNF, c.before.NF);
        p.SetRegister(SelectZF, c.before.ZF);
        // This check also executes the instruction, so it has to come before the state is copied
        // into got.
        EXPECT_EQ(RunInstructionByPhases(p), c.phases) << c.what;
        const Flags got{p.m_ACC, p.m_IX, p.m_CF, p.m_VF, p.m_NF, p.m_ZF};
        EXPECT_EQ(got.ACC, c.after.ACC) << c.what;
        EXPECT_EQ(got.IX, c.after.IX) << c.what;
        EXPECT_EQ(got.CF, c.after.CF) << c.what;
        EXPECT_EQ(got.VF, c.after.VF) << c.what;
        EXPECT_EQ(got.NF, c.after.NF) << c.what;
        EXPECT_EQ(got.ZF, c.after.ZF) << c.what;
        // Programs start at 00 and none of the rows branches, so PC must end just past the
        // instruction: 1 for a one-byte program, 2 for a two-byte one.
        EXPECT_EQ(p.m_PC, static_cast<int>(c.program.size())) << c.what;
    }
}

// Every store mode: modes 0 and 2 go to the program area at d, 1 and 3 to the data area.
TEST(Operations, StoreModes) {
    // The index counts through both areas. With IX 03 and d 40, opcode 76 stores at 40 + 03 = 043
    // and 77 at 143.
    struct {
        int op, index;
    } const cases[] = {{0x70, 0x040}, {0x71, 0x140}, {0x72, 0x040}, {0x73, 0x140},
                       {0x74, 0x040}, {0x75, 0x140}, {0x76, 0x043}, {0x77, 0x143},
                       {0x78, 0x040}, {0x79, 0x140}, {0x7A, 0x040}, {0x7B, 0x140},
                       {0x7C, 0x040}, {0x7D, 0x140}, {0x7E, 0x043}, {0x7F, 0x143}};
    for (const auto& c : cases) {
        CProcessor p;
        Load(p, 0, {c.op, 0x40});
        p.m_ACC = 0xAC;
        p.m_IX = 0x03;
        // Set beforehand so that a store which cleared the flag would be noticed.
        p.m_VF = 1;
        EXPECT_EQ(RunInstructionByPhases(p), 5) << std::hex << c.op;
        // Bit 3 of the opcode selects the register stored: 70 to 77 store ACC, 78 to 7F store IX.
        const int value = (c.op & 8) ? 0x03 : 0xAC;
        EXPECT_EQ(p.m_memory[c.index], value) << std::hex << c.op;
        EXPECT_EQ(p.m_VF, 1);
        // Counts nonzero bytes to prove that nothing but the target was written. It starts at 2 to
        // pass over the instruction itself, and works because both possible stored values are
        // nonzero.
        int changed = 0;
        for (int i = 2; i < 512; ++i)
            changed += p.m_memory[i] != 0;
        EXPECT_EQ(changed, 1) << std::hex << c.op;
    }
}

// The stored 0F is HLT and replaces the 00, a NOP, at the next address. The processor halts only
// if the second step fetches the new byte.
TEST(Operations, StoreIntoRunningProgramIsFetched) {
    CProcessor p;
    Load(p, 0, {0x74, 0x02, 0x00});  // ST ACC,[02]; then the byte at 02 runs
    p.m_ACC = 0x0F;
    p.Step(1);
    p.Step(1);
    EXPECT_EQ(p.m_halted, 1);
}

TEST(Operations, WorkedExampleByInstruction) {
    CProcessor p;
    // LD ACC,7F; ADD ACC,01; LD IX,05; SBC ACC,(IX+10); ST ACC,(30); CMP ACC,IX; HLT. The SBC
    // reads 20 from index 115, so 80 - 20 leaves 60 with VF set, and that VF survives the store
    // until CMP clears it.
    Load(p, 0, {0x62, 0x7F, 0xB2, 0x01, 0x6A, 0x05, 0x87, 0x10, 0x75, 0x30, 0xF1, 0x0F});
    p.m_memory[0x115] = 0x20;
    // PC, ACC, IX, CF, VF, NF, ZF after each instruction.
    const int rows[][7] = {
        {0x02, 0x7F, 0x00, 0, 0, 0, 0}, {0x04, 0x80, 0x00, 0, 1, 1, 0},
        {0x06, 0x80, 0x05, 0, 1, 1, 0}, {0x08, 0x60, 0x05, 0, 1, 0, 0},
        {0x0A, 0x60, 0x05, 0, 1, 0, 0}, {0x0B, 0x60, 0x05, 0, 0, 0, 0},
        {0x0C, 0x60, 0x05, 0, 0, 0, 0},
    };
    int n = 0;
    for (const auto& r : rows) {
        p.Step(1);
        ++n;
        EXPECT_EQ(p.m_PC, r[0]) << n;
        EXPECT_EQ(p.m_ACC, r[1]) << n;
        EXPECT_EQ(p.m_IX, r[2]) << n;
        EXPECT_EQ(p.m_CF, r[3]) << n;
        EXPECT_EQ(p.m_VF, r[4]) << n;
        EXPECT_EQ(p.m_NF, r[5]) << n;
        EXPECT_EQ(p.m_ZF, r[6]) << n;
    }
    EXPECT_EQ(p.m_memory[0x130], 0x60);
    EXPECT_EQ(p.m_halted, 1);
}

TEST(Operations, WorkedExampleSbcPhaseByPhase) {
    CProcessor p;
    Load(p, 0x06, {0x87, 0x10});
    p.m_memory[0x115] = 0x20;
    p.m_PC = 0x06;
    p.m_ACC = 0x80;
    p.m_IX = 0x05;
    p.m_VF = 1;
    p.m_NF = 1;
    // The leading columns are phase, PC, MAR, IR, ACC and IX, with phase being the one due next.
    // MAR goes from 06 to 07 for the operand byte, then to 05 + 10 = 15; it holds only the offset,
    // while the byte read is at index 115. ACC and NF change only in the last phase.
    const Snapshot expected[] = {
        {1, 0x07, 0x06, 0x00, 0x80, 0x05, 0, 1, 1, 0, 0, 0},
        {2, 0x07, 0x06, 0x87, 0x80, 0x05, 0, 1, 1, 0, 0, 0},
        {3, 0x08, 0x07, 0x87, 0x80, 0x05, 0, 1, 1, 0, 0, 0},
        {4, 0x08, 0x15, 0x87, 0x80, 0x05, 0, 1, 1, 0, 0, 0},
        {0, 0x08, 0x15, 0x87, 0x60, 0x05, 0, 1, 0, 0, 0, 0},
    };
    for (const auto& e : expected) {
        p.Step(0);
        EXPECT_EQ(Take(p), e);
    }
}

}  // namespace
}  // namespace tavio::test
