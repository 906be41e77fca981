#include <gtest/gtest.h>

#include <vector>

#include "core/encoding.h"
#include "core_test_support.h"

namespace tavio::test {
namespace {

// Expected registers after one phase: m_phase, PC, MAR, IR, ACC.
struct PhaseRow {
    int phase, PC, MAR, IR, ACC;
};

void ExpectRow(const CProcessor& p, const PhaseRow& r, int step) {
    EXPECT_EQ(p.m_phase, r.phase) << "after step " << step;
    EXPECT_EQ(p.m_PC, r.PC) << "after step " << step;
    EXPECT_EQ(p.m_MAR, r.MAR) << "after step " << step;
    EXPECT_EQ(p.m_IR, r.IR) << "after step " << step;
    EXPECT_EQ(p.m_ACC, r.ACC) << "after step " << step;
}

CProcessor LoadAndBranchProgram() {
    CProcessor p;
    Load(p, 0, {0x65, 0x80, 0x30, 0x10});  // LD ACC,(80); BA 10
    p.m_memory[0x180] = 0x7F;
    return p;
}

TEST(InstructionCycle, WorkedExamplePhaseByPhase) {
    const PhaseRow rows[] = {
        {1, 0x01, 0x00, 0x00, 0x00}, {2, 0x01, 0x00, 0x65, 0x00}, {3, 0x02, 0x01, 0x65, 0x00},
        {4, 0x02, 0x80, 0x65, 0x00}, {0, 0x02, 0x80, 0x65, 0x7F}, {1, 0x03, 0x02, 0x65, 0x7F},
        {2, 0x03, 0x02, 0x30, 0x7F}, {3, 0x04, 0x03, 0x30, 0x7F}, {0, 0x10, 0x03, 0x30, 0x7F},
    };
    CProcessor p = LoadAndBranchProgram();
    int step = 0;
    for (const auto& row : rows) {
        p.Step(0);
        ExpectRow(p, row, ++step);
        EXPECT_EQ(p.m_CF | p.m_VF | p.m_NF | p.m_ZF, 0);
    }
}

TEST(InstructionCycle, WorkedExampleByInstruction) {
    CProcessor p = LoadAndBranchProgram();
    p.Step(1);
    ExpectRow(p, {0, 0x02, 0x80, 0x65, 0x7F}, 1);
    p.Step(1);
    ExpectRow(p, {0, 0x10, 0x03, 0x30, 0x7F}, 2);
}

// Every opcode takes the bytes and phases its encoding says, by Step(0) and by Step(1).
TEST(InstructionCycle, EveryOpcodeTakesItsPhasesAndBytes) {
    for (int op = 0; op < 256; ++op) {
        const InstructionInfo info = Describe(static_cast<std::uint8_t>(op));
        CProcessor p;
        Load(p, 0x40, {op, 0x00});
        p.m_PC = 0x40;
        EXPECT_EQ(RunInstructionByPhases(p), static_cast<int>(info.phases)) << std::hex << op;
        // Branches may jump to d = 00; every other opcode leaves PC past its bytes.
        if (GroupOf(static_cast<std::uint8_t>(op)) != Group::Branch) {
            EXPECT_EQ(p.m_PC, 0x40 + static_cast<int>(info.bytes)) << std::hex << op;
        }

        CProcessor q;
        Load(q, 0x40, {op, 0x00});
        q.m_PC = 0x40;
        q.Step(1);
        EXPECT_EQ(q.m_phase, 0) << std::hex << op;
        EXPECT_EQ(Take(q), Take(p)) << std::hex << op;
    }
}

TEST(InstructionCycle, InstructionAtFFWrapsProgramCounter) {
    CProcessor p;
    Load(p, 0, {0x44});
    p.m_memory[0xFF] = 0x62;  // LD ACC,d with d at 00
    p.m_PC = 0xFF;
    p.Step(0);
    EXPECT_EQ(p.m_MAR, 0xFF);
    EXPECT_EQ(p.m_PC, 0x00);
    p.Step(1);
    EXPECT_EQ(p.m_ACC, 0x44);
    EXPECT_EQ(p.m_PC, 0x01);
}

TEST(InstructionCycle, StepInstructionFromMiddleFinishesOnly) {
    CProcessor p;
    Load(p, 0, {0x65, 0x80, 0x0F});  // LD ACC,(80); HLT
    p.m_memory[0x180] = 0x42;
    for (int i = 0; i < 3; ++i)
        p.Step(0);
    ASSERT_EQ(p.m_phase, 3);
    p.Step(1);  // P3 and P4, then stops
    EXPECT_EQ(p.m_phase, 0);
    EXPECT_EQ(p.m_ACC, 0x42);
    EXPECT_EQ(p.m_PC, 0x02);
    // From phase 4 only P4 runs.
    CProcessor q;
    Load(q, 0, {0x65, 0x80});
    q.m_memory[0x180] = 0x42;
    for (int i = 0; i < 4; ++i)
        q.Step(0);
    q.Step(1);
    EXPECT_EQ(q.m_phase, 0);
    EXPECT_EQ(q.m_ACC, 0x42);
}

// While halted, whatever m_phase holds, and with m_phase above 4: neither kind of step does
// anything.
TEST(InstructionCycle, StepsThatDoNothing) {
    struct {
        int phase, halted;
    } const cases[] = {{0, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 0}, {7, 0}, {200, 0}, {255, 0}};
    for (const auto& c : cases) {
        for (int whole : {0, 1}) {
            CProcessor p;
            Load(p, 0, {0x62, 0x11});
            p.m_phase = static_cast<std::uint8_t>(c.phase);
            p.m_halted = c.halted;
            const Snapshot before = Take(p);
            p.Step(whole);
            EXPECT_EQ(Take(p), before) << c.phase << " halted " << c.halted << " whole " << whole;
        }
    }
}

TEST(InstructionCycle, HaltEndsWholeStep) {
    CProcessor p;
    p.m_memory[0x05] = 0x0F;
    p.m_PC = 0x05;
    p.Step(1);
    EXPECT_EQ(p.m_halted, 1);
    EXPECT_EQ(p.m_phase, 0);
    EXPECT_EQ(p.m_PC, 0x06);
    EXPECT_EQ(p.m_IR, 0x0F);
}

TEST(InstructionCycle, UndefinedGroupOnlyFetches) {
    for (int op = 0x50; op <= 0x5F; ++op) {
        CProcessor p;
        Load(p, 0, {op, 0x12});
        p.m_ACC = 0x81;
        p.m_IX = 0x7F;
        p.m_CF = 1;
        std::vector<int> phases;
        for (int i = 0; i < 5; ++i) {
            p.Step(0);
            phases.push_back(p.m_phase);
        }
        EXPECT_EQ(phases, (std::vector<int>{1, 2, 3, 4, 0})) << std::hex << op;
        EXPECT_EQ(Take(p), (Snapshot{0, 1, 0, op, 0x81, 0x7F, 1, 0, 0, 0, 0, 0})) << std::hex << op;
        EXPECT_EQ(p.m_memory[1], 0x12);
    }
}

TEST(InstructionCycle, StoreRegisterModeIsTwoBytesToProgramArea) {
    CProcessor p;
    Load(p, 0, {0x70, 0x20});
    p.m_ACC = 0x5A;
    p.Step(1);
    EXPECT_EQ(p.m_memory[0x20], 0x5A);
    EXPECT_EQ(p.m_PC, 0x02);
}

TEST(InstructionCycle, IndexRelativeAddressWraps) {
    CProcessor p;
    Load(p, 0, {0x66, 0x20});  // LD ACC,[IX+20]
    p.m_IX = 0xF0;
    p.m_memory[0x10] = 0x99;
    p.m_memory[0x110] = 0x11;
    p.Step(1);
    EXPECT_EQ(p.m_MAR, 0x10);
    EXPECT_EQ(p.m_ACC, 0x99);
}

// Edits made between phases take effect at the next phase.
TEST(InstructionCycle, EditsBetweenPhasesCount) {
    {  // MAR changed before P1 fetches the opcode from the new address.
        CProcessor p;
        Load(p, 0, {0x00});
        Load(p, 0x30, {0x2F});  // SCF
        p.Step(0);
        p.m_MAR = 0x30;
        p.Step(1);
        EXPECT_EQ(p.m_IR, 0x2F);
        EXPECT_EQ(p.m_CF, 1);
        EXPECT_EQ(p.m_PC, 0x01);
    }
    {  // MAR changed before P3 reads d from the new address.
        CProcessor p;
        Load(p, 0, {0x62, 0x11});
        p.m_memory[0x90] = 0x22;
        for (int i = 0; i < 3; ++i)
            p.Step(0);
        p.m_MAR = 0x90;
        p.Step(0);
        EXPECT_EQ(p.m_ACC, 0x22);
    }
    {  // IX changed before P3 moves the effective address.
        CProcessor p;
        Load(p, 0, {0x67, 0x10});  // LD ACC,(IX+10)
        p.m_memory[0x115] = 0x55;
        for (int i = 0; i < 3; ++i)
            p.Step(0);
        p.m_IX = 0x05;
        p.Step(1);
        EXPECT_EQ(p.m_MAR, 0x15);
        EXPECT_EQ(p.m_ACC, 0x55);
    }
    {  // IR changed before P2: decoded as the new instruction.
        CProcessor p;
        Load(p, 0, {0x00});
        p.Step(0);
        p.Step(0);
        p.m_IR = 0x0F;
        p.Step(0);
        EXPECT_EQ(p.m_halted, 1);
    }
    {  // IR changed to a register-mode opcode before P3: not in sequence, MAR <- d, then P4.
        CProcessor p;
        Load(p, 0, {0x62, 0x33});
        p.m_memory[0x33] = 0x44;
        for (int i = 0; i < 3; ++i)
            p.Step(0);
        p.m_IR = 0x60;  // LD ACC,ACC
        p.Step(0);
        EXPECT_EQ(p.m_MAR, 0x33);
        EXPECT_EQ(p.m_phase, 4);
        p.Step(0);  // P4 of group 6, area bit 0: ACC <- program-area byte 33
        EXPECT_EQ(p.m_ACC, 0x44);
        EXPECT_EQ(p.m_phase, 0);
    }
    {  // IR changed before P4: ST IX,(d) writes where MAR points.
        CProcessor p;
        Load(p, 0, {0x65, 0x40});
        p.m_IX = 0x77;
        for (int i = 0; i < 4; ++i)
            p.Step(0);
        p.m_IR = 0x79;
        p.Step(0);
        EXPECT_EQ(p.m_memory[0x140], 0x77);
    }
}

// Groups that finish early still have defined later phases when IR is edited.
TEST(InstructionCycle, OutOfSequencePhases) {
    struct {
        int ir, phase, nextPhase;
    } const cases[] = {
        {0x0F, 3, 4}, {0x28, 3, 4}, {0x00, 4, 0}, {0x45, 4, 0}, {0x30, 4, 0}, {0x10, 4, 0},
    };
    for (const auto& c : cases) {
        CProcessor p;
        p.m_IR = static_cast<std::uint8_t>(c.ir);
        p.m_phase = static_cast<std::uint8_t>(c.phase);
        p.m_ACC = 0x81;
        Snapshot expected = Take(p);
        expected.phase = c.nextPhase;
        p.Step(0);
        EXPECT_EQ(Take(p), expected) << std::hex << c.ir << " P" << c.phase;
    }
}

}  // namespace
}  // namespace tavio::test
