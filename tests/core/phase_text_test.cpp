// The register-transfer words of each phase: what comes next, and what a phase did.
#include "core/phase_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One state set by hand, an opcode in IR and a phase number, with the words expected for the phase
// about to run.
struct Next {
    std::uint8_t ir, phase;
    const char* text;
};

TEST(PhaseText, NextPhaseByGroupModeAndPhase) {
    // In the load, store and arithmetic rows the high nibble of IR is the group, bit 3 picks IX
    // over ACC and the low three bits are the mode. So 67 is group 6 on ACC in mode 7: phase 3
    // adds IX to the operand and phase 4 reads (MAR). Round brackets stand for the data half of
    // memory, square ones for the program half. Phase 5 lies past the last phase and gives an
    // empty string.
    const Next cases[] = {
        {0x00, 0, "MAR ← PC"},
        {0x00, 1, "IR ← [MAR]"},
        {0x00, 2, "なし"},
        {0x08, 2, "停止 (HLT)"},
        {0x18, 3, "なし"},
        {0x20, 2, "CF ← 0"},
        {0x28, 2, "CF ← 1"},
        {0x31, 2, "MAR ← PC"},
        {0x31, 3, "PC ← [MAR] (BNZ 成立時)"},
        {0x41, 2, "ACC ← SLA ACC"},
        {0x4E, 3, "CF VF NF ZF ← RRL"},
        {0x50, 4, "なし"},
        {0x61, 2, "ACC ← IX"},
        {0x6A, 3, "IX ← [MAR]"},
        {0x67, 2, "MAR ← PC"},
        {0x67, 3, "MAR ← IX + [MAR]"},
        {0x67, 4, "ACC ← (MAR)"},
        {0x70, 3, "MAR ← [MAR]"},
        {0x7C, 4, "[MAR] ← IX"},
        {0x7F, 4, "(MAR) ← IX"},
        {0x81, 2, "ACC ← ACC - IX - CF"},
        {0x95, 4, "ACC ← ACC + (MAR) + CF"},
        {0xA8, 2, "IX ← IX - ACC"},
        {0xB2, 3, "ACC ← ACC + [MAR]"},
        {0xC4, 4, "ACC ← ACC EOR [MAR]"},
        {0xDB, 3, "IX ← IX OR [MAR]"},
        {0xE6, 4, "ACC ← ACC AND [MAR]"},
        {0xF2, 3, "比較 ACC - [MAR]"},
        {0xF1, 2, "比較 ACC - IX"},
        {0x08, 3, "なし"},  // not in sequence: an IR edited by hand
        {0x62, 4, "ACC ← [MAR]"},
        {0x62, 5, ""},
    };
    for (const Next& c : cases) {
        CProcessor cpu;
        cpu.m_IR = c.ir;
        cpu.m_phase = c.phase;
        // int{} makes the uint8_t values print as numbers instead of characters.
        EXPECT_EQ(tavio::NextPhaseText(cpu), c.text)
            << std::hex << "IR " << int{c.ir} << " P" << int{c.phase};
    }
}

// LD IX,04 / LD ACC,(IX+7F) / ADD ACC,01 / SCF / ST ACC,[20] / BNZ 00 / BA 0D, data 83 = 5A,
// run phase by phase: the done form of every phase, in order.
TEST(PhaseText, DoneFormShowsTheValuesUsed) {
    CProcessor cpu;
    const std::uint8_t program[] = {0x6A, 0x04, 0x67, 0x7F, 0xB2, 0x01, 0x28,
                                    0x74, 0x20, 0x31, 0x00, 0x30, 0x0D};
    for (std::size_t i = 0; i < sizeof program; ++i)
        cpu.m_memory[i] = program[i];
    // Data address 83 is IX 04 plus 7F. The data half starts at 0x100, hence index 0x183.
    cpu.m_memory[0x183] = 0x5A;
    const std::vector<std::string> expected = {
        "MAR ← PC = 00",       "IR ← [00] = 6A", "MAR ← PC = 01",  "IX ← 04 = 04",
        "MAR ← PC = 02",       "IR ← [02] = 67", "MAR ← PC = 03",  "MAR ← IX + 7F = 83",
        "ACC ← (83) = 5A",     "MAR ← PC = 04",  "IR ← [04] = B2", "MAR ← PC = 05",
        "ACC ← ACC + 01 = 5B", "MAR ← PC = 06",  "IR ← [06] = 28", "CF ← 1",
        "MAR ← PC = 07",       "IR ← [07] = 74", "MAR ← PC = 08",  "MAR ← 20",
        "[20] ← ACC = 5B",     "MAR ← PC = 09",  "IR ← [09] = 31", "MAR ← PC = 0A",
        "PC ← 00 (BNZ 成立)",
    };
    for (const std::string& text : expected) {
        // The text is worked out from two snapshots, so this one must be taken before Step changes
        // the processor.
        const tavio::MachineState before = tavio::MachineState::Of(cpu);
        cpu.Step(0);
        EXPECT_EQ(tavio::PhaseDoneText(before, tavio::MachineState::Of(cpu)), text);
    }
    // 74 is an even mode, so the store goes to 20 in the program half, not to 0x120.
    EXPECT_EQ(cpu.m_memory[0x20], 0x5B);
    // BA 0D at 0B: its target is where PC stands after the operand fetch.
    cpu.m_PC = 0x0B;
    // These three phases leave MAR at 0C and PC at 0D; the fourth loads PC with 0D again, so the
    // jump shows no change in PC.
    for (int i = 0; i < 3; ++i)
        cpu.Step(0);
    const tavio::MachineState before = tavio::MachineState::Of(cpu);
    cpu.Step(0);
    EXPECT_EQ(tavio::PhaseDoneText(before, tavio::MachineState::Of(cpu)), "PC = 0D");
}

TEST(PhaseText, BranchNotTakenAndShiftFlags) {
    CProcessor cpu;
    cpu.m_IR = 0x39;  // BZ, ZF clear
    cpu.m_phase = 3;
    // Starting at phase 3 skips the fetch, so MAR must already point at the operand.
    cpu.m_MAR = 0x10;
    cpu.m_PC = 0x12;
    cpu.m_memory[0x10] = 0x40;
    tavio::MachineState before = tavio::MachineState::Of(cpu);
    cpu.Step(0);
    EXPECT_EQ(tavio::PhaseDoneText(before, tavio::MachineState::Of(cpu)), "BZ 不成立");

    cpu.m_IR = 0x41;  // SLA ACC of 81: CF 1, VF 1
    cpu.m_ACC = 0x81;
    cpu.m_phase = 2;
    before = tavio::MachineState::Of(cpu);
    cpu.Step(0);
    EXPECT_EQ(tavio::PhaseDoneText(before, tavio::MachineState::Of(cpu)), "ACC ← SLA ACC = 02");
    // The flags change only in this second phase, so it needs a fresh snapshot.
    before = tavio::MachineState::Of(cpu);
    cpu.Step(0);
    EXPECT_EQ(tavio::PhaseDoneText(before, tavio::MachineState::Of(cpu)), "CF=1 VF=1 NF=0 ZF=0");
}

}  // namespace
