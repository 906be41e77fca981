// The register-transfer words of each phase: what comes next, and what a phase did.
#include "core/phase_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/listing.h"

namespace {

// Pins the exact wording of three text functions. NextPhaseText is given a processor about to run
// a phase; PhaseDoneText is given two MachineState snapshots, one from each side of a Step(0)
// call; ExecutionText is given an opcode with its operand byte and is also compared with
// InstructionText. The comparisons are on whole strings, so a change of spacing or punctuation in
// the wording has to be made here as well.
struct Next {
    std::uint8_t ir, phase;
    const char* text;
};

// Only IR and the phase are set and nothing is stepped, so the expected texts name registers and
// symbolic operands such as [MAR], not their contents.
TEST(PhaseText, NextPhaseByGroupModeAndPhase) {
    const Next cases[] = {
        {0x00, 0, "MAR ← PC、PC ← PC + 1"},
        {0x00, 1, "IR ← [MAR]"},
        {0x00, 2, "なし"},
        {0x08, 2, "停止 (HLT)"},
        {0x18, 3, "なし"},
        {0x20, 2, "CF ← 0"},
        {0x28, 2, "CF ← 1"},
        {0x31, 2, "MAR ← PC、PC ← PC + 1"},
        {0x31, 3, "PC ← [MAR] (BNZ 成立時)"},
        {0x41, 2, "ACC ← SLA ACC、シフト出力 ← ACC のビット 7"},
        {0x4E, 3, "CF ← シフト出力、VF ← 0、NF ZF ← IX"},
        {0x45, 3, "CF ← シフト出力、VF ← CF、NF ZF ← ACC"},
        {0x48, 2, "IX ← SRA IX、シフト出力 ← IX のビット 0"},
        {0x50, 4, "なし"},
        {0x61, 2, "ACC ← IX"},
        {0x6A, 3, "IX ← [MAR]"},
        {0x67, 2, "MAR ← PC、PC ← PC + 1"},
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
        // The casts to int matter for the failure message: a std::uint8_t streamed directly prints
        // as a character, not as a hex number.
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
    // The program is loaded from address 0 because the first expected text has the fresh processor
    // fetching from PC = 00.
    for (std::size_t i = 0; i < sizeof program; ++i)
        cpu.m_memory[i] = program[i];
    // IX + 7F is 04 + 7F = 83, and the round-bracket operand addresses the upper 256 bytes, hence
    // index 0x100 + 0x83.
    cpu.m_memory[0x183] = 0x5A;
    // Instructions take different numbers of phases: SCF has three entries, LD IX,04 four and the
    // indexed load five. One entry too many or too few would shift all the later ones. BNZ is
    // taken because the addition left 5B, which is not zero.
    const std::vector<std::string> expected = {
        "MAR ← PC = 00、PC ← PC + 1 = 01",
        "IR ← [00] = 6A",
        "MAR ← PC = 01、PC ← PC + 1 = 02",
        "IX ← 04 = 04",
        "MAR ← PC = 02、PC ← PC + 1 = 03",
        "IR ← [02] = 67",
        "MAR ← PC = 03、PC ← PC + 1 = 04",
        "MAR ← IX + 7F = 83",
        "ACC ← (83) = 5A",
        "MAR ← PC = 04、PC ← PC + 1 = 05",
        "IR ← [04] = B2",
        "MAR ← PC = 05、PC ← PC + 1 = 06",
        "ACC ← ACC + 01 = 5B",
        "MAR ← PC = 06、PC ← PC + 1 = 07",
        "IR ← [06] = 28",
        "CF ← 1",
        "MAR ← PC = 07、PC ← PC + 1 = 08",
        "IR ← [07] = 74",
        "MAR ← PC = 08、PC ← PC + 1 = 09",
        "MAR ← 20",
        "[20] ← ACC = 5B",
        "MAR ← PC = 09、PC ← PC + 1 = 0A",
        "IR ← [09] = 31",
        "MAR ← PC = 0A、PC ← PC + 1 = 0B",
        "PC ← 00 (BNZ 成立)",
    };
    for (const std::string& text : expected) {
        // Must be taken before Step: the text needs the old PC for MAR as well as the new one, as
        // in 00 and 01 in the first entry.
        const tavio::MachineState before = tavio::MachineState::Of(cpu);
        cpu.Step(0);
        EXPECT_EQ(tavio::PhaseDoneText(before, tavio::MachineState::Of(cpu)), text);
    }
    // The loop compares only words; this confirms that 5A + 01 really reached address 20 in the
    // lower half of memory.
    EXPECT_EQ(cpu.m_memory[0x20], 0x5B);
    // BA 0D at 0B: its target is where PC stands after the operand fetch.
    cpu.m_PC = 0x0B;
    // These three steps run P0 to P2 and leave PC at 0D with the branch phase next. Setting PC
    // alone is enough because BNZ has just finished, so the phase is back at 0.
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
    // MAR points at the operand byte 40, while PC stands elsewhere at 12, so a branch wrongly
    // taken would change PC and the text.
    cpu.m_MAR = 0x10;
    cpu.m_PC = 0x12;
    cpu.m_memory[0x10] = 0x40;
    tavio::MachineState before = tavio::MachineState::Of(cpu);
    cpu.Step(0);
    EXPECT_EQ(tavio::PhaseDoneText(before, tavio::MachineState::Of(cpu)), "BZ 不成立");

    cpu.m_IR = 0x41;  // SLA ACC of 81: CF 1, VF 1
    // 81 shifted left is 02 with bit 7, a 1, pushed out. The sign changes from negative to
    // positive, which is why the next phase reports VF=1.
    cpu.m_ACC = 0x81;
    cpu.m_phase = 2;
    before = tavio::MachineState::Of(cpu);
    cpu.Step(0);
    EXPECT_EQ(tavio::PhaseDoneText(before, tavio::MachineState::Of(cpu)),
              "ACC ← SLA ACC = 02、シフト出力 ← ビット 7 = 1");
    // The flag phase uses the shift output left by the step above, so the two steps must run back
    // to back on the same processor.
    before = tavio::MachineState::Of(cpu);
    cpu.Step(0);
    EXPECT_EQ(tavio::PhaseDoneText(before, tavio::MachineState::Of(cpu)),
              "CF ← シフト出力 = 1、VF=1 NF=0 ZF=0");
}

// The name of an instruction is what the processor executes; it differs from the listing's
// notation only where the listing gives an opcode no instruction.
TEST(PhaseText, ExecutionNames) {
    const struct {
        std::uint8_t opcode, operand;
        const char* text;
    } cases[] = {
        {0x62, 0x05, "LD ACC, 05"},
        {0x70, 0x20, "ST ACC, [20] (74 と同じ)"},
        {0x72, 0x30, "ST ACC, [30] (74 と同じ)"},
        {0x73, 0x30, "ST ACC, (30) (75 と同じ)"},
        {0x7A, 0x30, "ST IX, [30] (7C と同じ)"},
        {0x7B, 0x30, "ST IX, (30) (7D と同じ)"},
        {0x77, 0x80, "ST ACC, (IX+80)"},
        {0x52, 0x10, "(命令なし)"},
        {0x31, 0x06, "BNZ 06"},
        {0x48, 0x00, "SRA IX"},
        {0x0F, 0x00, "HLT"},
        {0x18, 0x00, "IN"},
        {0x9F, 0x7F, "ADC IX, (IX+7F)"},
        {0xA9, 0x00, "SUB IX, IX"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tavio::ExecutionText(c.opcode, c.operand), c.text) << std::hex << int{c.opcode};
    // The counter is unsigned because a std::uint8_t would wrap from 255 to 0 and never end the
    // loop.
    for (unsigned op = 0; op < 256; ++op) {
        // These ranges hold 16 + 4 + 4 = 24 opcodes. The check works both ways: a listed opcode
        // whose texts agree fails, and so does an unlisted one whose texts differ.
        const bool differs =
            (op >= 0x50 && op <= 0x5F) || (op >= 0x70 && op <= 0x73) || (op >= 0x78 && op <= 0x7B);
        EXPECT_EQ(tavio::ExecutionText(static_cast<std::uint8_t>(op), 0x3C) !=
                      tavio::InstructionText(static_cast<std::uint8_t>(op), 0x3C),
                  differs)
            << std::hex << op;
    }
}

}  // namespace
