/*
 * Runs short hand-written programs on a fresh CProcessor and checks the shift, branch, carry, I/O
 * and halt opcodes. Each test puts bytes into memory with Load, sets registers and flags directly,
 * then advances by whole instructions with Step(1) or by single phases with Step(0). Load leaves
 * m_PC alone, so a program placed away from address 0 needs m_PC set before the first step. Where
 * side effects matter, a Snapshot of the complete register state is compared instead of single
 * fields; it does not cover memory.
 */
#include <gtest/gtest.h>

#include "core_test_support.h"

namespace tavio::test {
namespace {

// One shift in its ACC form: the operand with CF and VF before it, then the result and the four
// flags after it.
struct ShiftCase {
    int op, a, cfBefore, vfBefore;
    int result, CF, VF, NF, ZF;
};

TEST(Shifts, ResultAndFlags) {
    // Several rows start with VF at 1 and expect 0, so a shift that merely left VF alone would
    // fail them.
    const ShiftCase cases[] = {
        {0x40, 0x81, 0, 0, 0xC0, 1, 0, 1, 0},  // SRA repeats bit 7
        {0x40, 0x7E, 1, 0, 0x3F, 0, 0, 0, 0},
        {0x41, 0x40, 0, 0, 0x80, 0, 0, 1, 0},  // SLA: VF is the bit pushed out
        {0x41, 0xC0, 0, 0, 0x80, 1, 1, 1, 0},
        {0x42, 0x01, 0, 1, 0x00, 1, 0, 0, 1},  // SRL
        {0x43, 0x80, 0, 1, 0x00, 1, 0, 0, 1},  // SLL
        {0x44, 0x02, 1, 0, 0x81, 0, 0, 1, 0},  // RRA through the carry
        {0x44, 0x00, 1, 0, 0x80, 0, 0, 1, 0},
        {0x45, 0x80, 1, 0, 0x01, 1, 1, 0, 0},  // RLA
        {0x46, 0x01, 0, 1, 0x80, 1, 0, 1, 0},  // RRL
        {0x47, 0x80, 0, 1, 0x01, 1, 0, 0, 0},  // RLL
        {0x41, 0x01, 0, 1, 0x02, 0, 0, 0, 0},  // SLA pushing out 0 clears VF
    };
    for (const auto& c : cases) {
        for (int reg : {0, 1}) {
            CProcessor p;
            // Bit 3 of the opcode selects the register, so each row runs twice: 0x45 shifts ACC
            // and 0x4D shifts IX.
            const int op = c.op | reg << 3;
            Load(p, 0, {op});
            // The two registers get different values before one of them is overwritten with the
            // operand, so a shift applied to the wrong register shows up in the check of `other`.
            p.m_ACC = 0x5A;
            p.m_IX = 0xA5;
            (reg ? p.m_IX : p.m_ACC) = static_cast<std::uint8_t>(c.a);
            p.m_CF = static_cast<std::uint8_t>(c.cfBefore);
            p.m_VF = static_cast<std::uint8_t>(c.vfBefore);
            p.Step(1);
            const std::uint8_t other = reg ? p.m_ACC : p.m_IX;
            EXPECT_EQ(reg ? p.m_IX : p.m_ACC, c.result) << std::hex << op;
            EXPECT_EQ(other, reg ? 0x5A : 0xA5) << std::hex << op;
            EXPECT_EQ(p.m_CF, c.CF) << std::hex << op;
            EXPECT_EQ(p.m_VF, c.VF) << std::hex << op;
            EXPECT_EQ(p.m_NF, c.NF) << std::hex << op;
            EXPECT_EQ(p.m_ZF, c.ZF) << std::hex << op;
            EXPECT_EQ(p.m_PC, 1);
        }
    }
}

// With CF at 0, 0x7F shifted left gives 0xFE and pushes out a 0. VF starts at 1 so that its change
// to 0 marks the moment the flags are written, which is the fourth Step(0).
TEST(Shifts, RlaIxPhaseByPhaseAndFlagsWaitForP3) {
    CProcessor p;
    Load(p, 0, {0x4D});
    p.m_IX = 0x7F;
    p.m_ACC = 0x33;
    p.m_VF = 1;
    p.Step(0);
    p.Step(0);
    p.Step(0);  // P2: IX already shifted, flags still old
    EXPECT_EQ(p.m_IX, 0xFE);
    EXPECT_EQ(p.m_shiftOut, 0x00);
    EXPECT_EQ(p.m_VF, 1);
    EXPECT_EQ(p.m_NF, 0);
    p.Step(0);
    EXPECT_EQ(Take(p), (Snapshot{0, 1, 0, 0x4D, 0x33, 0xFE, 0, 0, 1, 0, 0, 0}));
}

// ACC 0x80 with CF 1 becomes 0x01: the carry enters at bit 0 and the old bit 7 waits in m_shiftOut
// as 0x80 until P3. CF is 1 both before and after, so only VF shows here when the flags are
// written.
TEST(Shifts, WorkedExampleRlaPhaseByPhase) {
    CProcessor p;
    Load(p, 0, {0x45});
    p.m_ACC = 0x80;
    p.m_CF = 1;
    // phase, ACC, shiftOut, CF, VF, NF, ZF
    const int rows[][7] = {{1, 0x80, 0x00, 1, 0, 0, 0},
                           {2, 0x80, 0x00, 1, 0, 0, 0},
                           {3, 0x01, 0x80, 1, 0, 0, 0},
                           {0, 0x01, 0x80, 1, 1, 0, 0}};
    // The first column is the phase that comes next, not the one just run, so it returns to 0 in
    // the last row.
    for (const auto& r : rows) {
        p.Step(0);
        EXPECT_EQ(p.m_phase, r[0]);
        EXPECT_EQ(p.m_ACC, r[1]);
        EXPECT_EQ(p.m_shiftOut, r[2]);
        EXPECT_EQ(p.m_CF, r[3]);
        EXPECT_EQ(p.m_VF, r[4]);
        EXPECT_EQ(p.m_NF, r[5]);
        EXPECT_EQ(p.m_ZF, r[6]);
    }
    EXPECT_EQ(p.m_IR, 0x45);
}

// Each condition against all sixteen flag combinations, compared with its written rule.
TEST(Branches, ConditionsOverAllFlagCombinations) {
    using Rule = bool (*)(int c, int v, int n, int z);
    // The index is the low four bits of the opcode, so the order of the entries must match the
    // encoding. Codes 4 and 12 never branch.
    const Rule rules[16] = {
        [](int, int, int, int) { return true; },                    // BA
        [](int, int, int, int z) { return z == 0; },                // BNZ
        [](int, int, int n, int) { return n == 0; },                // BZP
        [](int, int, int n, int z) { return n == 0 && z == 0; },    // BP
        [](int, int, int, int) { return false; },                   // BNI
        [](int c, int, int, int) { return c == 0; },                // BNC
        [](int, int v, int n, int) { return v == n; },              // BGE
        [](int, int v, int n, int z) { return v == n && z == 0; },  // BGT
        [](int, int v, int, int) { return v == 1; },                // BVF
        [](int, int, int, int z) { return z == 1; },                // BZ
        [](int, int, int n, int) { return n == 1; },                // BN
        [](int, int, int n, int z) { return n == 1 || z == 1; },    // BZN
        [](int, int, int, int) { return false; },                   // BNO
        [](int c, int, int, int) { return c == 1; },                // BC
        [](int, int v, int n, int) { return v != n; },              // BLT
        [](int, int v, int n, int z) { return v != n || z == 1; },  // BLE
    };
    for (int code = 0; code < 16; ++code) {
        for (int flags = 0; flags < 16; ++flags) {
            // Bits 0 to 3 of `flags` hold C, V, N and Z. For example, flags 6 means V and N set,
            // where BGE branches and BLT does not.
            const int c = flags & 1, v = flags >> 1 & 1, n = flags >> 2 & 1, z = flags >> 3 & 1;
            CProcessor p;
            Load(p, 0x20, {0x30 | code, 0x40});
            p.m_PC = 0x20;
            p.m_IX = 0x10;  // never added to the target
            p.m_CF = static_cast<std::uint8_t>(c);
            p.m_VF = static_cast<std::uint8_t>(v);
            p.m_NF = static_cast<std::uint8_t>(n);
            p.m_ZF = static_cast<std::uint8_t>(z);
            const Snapshot before = Take(p);
            // A branch takes four phases whether or not it is taken.
            EXPECT_EQ(RunInstructionByPhases(p), 4);
            Snapshot expected = before;
            // An untaken branch continues at 0x22, just past its two bytes. MAR ends at 0x21,
            // where the target byte was read, and everything else in the snapshot must stay as it
            // was.
            expected["PC"] = rules[code](c, v, n, z) ? 0x40 : 0x22;
            expected["MAR"] = 0x21;
            expected["IR"] = 0x30 | code;
            EXPECT_EQ(Take(p), expected) << "code " << code << " flags " << flags;
        }
    }
}

// 0x80 - 0x01 gives 0x7F, which is positive although -128 is less than 1. The overflow sets VF, so
// VF and NF differ and BLT still branches; NF alone would give the wrong order.
TEST(Branches, SignedOrderAfterOverflowingCompare) {
    CProcessor p;
    Load(p, 0, {0xF2, 0x01, 0x3E, 0x40});  // CMP ACC,01; BLT 40
    p.m_ACC = 0x80;
    p.Step(1);
    EXPECT_EQ(p.m_VF, 1);
    EXPECT_EQ(p.m_NF, 0);
    p.Step(1);
    EXPECT_EQ(p.m_PC, 0x40);
}

TEST(Control, CarryInOutAndNop) {
    CProcessor p;
    Load(p, 0, {0x2B, 0x24, 0x13, 0x1D, 0x07});  // SCF RCF OUT IN NOP, ignored bits set
    // VF and NF start at 1 and ACC at a nonzero value, so an instruction that cleared one of them
    // would be noticed.
    p.m_VF = 1;
    p.m_NF = 1;
    p.m_ACC = 0x12;
    const int phases[] = {3, 3, 4, 4, 3};
    const int carry[] = {1, 0, 0, 0, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(RunInstructionByPhases(p), phases[i]) << i;
        EXPECT_EQ(p.m_CF, carry[i]) << i;
        EXPECT_EQ(p.m_VF, 1);
        EXPECT_EQ(p.m_NF, 1);
        EXPECT_EQ(p.m_ZF, 0);
        EXPECT_EQ(p.m_ACC, 0x12);
    }
    EXPECT_EQ(p.m_PC, 5);
}

TEST(Control, EveryHaltOpcodeHalts) {
    for (int op = 0x08; op <= 0x0F; ++op) {
        CProcessor p;
        Load(p, 0x05, {op, 0x62, 0x11});
        p.m_PC = 0x05;
        p.Step(1);
        // MAR still holds the address of the opcode, while PC has already moved past it.
        EXPECT_EQ(Take(p), (Snapshot{0, 0x06, 0x05, op, 0, 0, 0, 0, 0, 0, 0, 1}));
        // Neither a whole step nor a single phase gets past the halt, so the 0x62 at address 6 is
        // not fetched.
        p.Step(1);
        p.Step(0);
        EXPECT_EQ(p.m_PC, 0x06);
    }
}

TEST(Control, WorkedExampleCountDownLoop) {
    CProcessor p;
    // LD ACC,03; SUB ACC,01 at 02; BNZ 02; HLT at 06. ACC counts 3, 2, 1, 0, and once SUB sets ZF
    // the branch falls through to the halt. The last row steps once more to show that a halted
    // processor stays put.
    Load(p, 0, {0x62, 0x03, 0xA2, 0x01, 0x31, 0x02, 0x0F});
    // PC, ACC, ZF, halted after each call
    const int rows[][4] = {{0x02, 3, 0, 0}, {0x04, 2, 0, 0}, {0x02, 2, 0, 0},
                           {0x04, 1, 0, 0}, {0x02, 1, 0, 0}, {0x04, 0, 1, 0},
                           {0x06, 0, 1, 0}, {0x07, 0, 1, 1}, {0x07, 0, 1, 1}};
    int call = 0;
    for (const auto& r : rows) {
        p.Step(1);
        ++call;
        EXPECT_EQ(p.m_PC, r[0]) << call;
        EXPECT_EQ(p.m_ACC, r[1]) << call;
        EXPECT_EQ(p.m_ZF, r[2]) << call;
        EXPECT_EQ(p.m_halted, r[3]) << call;
    }
}

}  // namespace
}  // namespace tavio::test
