/*
 * Checks the processor's state: its zero start, the field widths, writes through SetRegister, the
 * Z and N flags, and what Reset clears or keeps. Take gathers registers, flags, phase and halt
 * state into one Snapshot, so a single comparison also catches a change in a field that should
 * have stayed alone. Memory is checked separately, by index or with all_of. Step is used only to
 * bring a processor into a state that plain writes would not show as well.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core_test_support.h"

namespace tavio::test {
namespace {

TEST(ProcessorState, ConstructedAllZero) {
    CProcessor p;
    EXPECT_EQ(Take(p), (Snapshot{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(std::all_of(std::begin(p.m_memory), std::end(p.m_memory),
                            [](std::uint8_t b) { return b == 0; }));
    // The global instance starts the same way.
    EXPECT_EQ(Take(theProcessor), Take(p));
}

TEST(ProcessorState, FieldsHaveTheirWidths) {
    static_assert(sizeof(CProcessor::m_IR) == 1 && sizeof(CProcessor::m_phase) == 1);
    static_assert(sizeof(CProcessor::m_halted) == 4);
    static_assert(sizeof(CProcessor::m_memory) == 512);
    static_assert(std::has_virtual_destructor_v<CProcessor>);
}

struct SelectorCase {
    int selector;
    // A pointer to member lets one loop check whichever field the selector should reach.
    std::uint8_t CProcessor::*field;
};

TEST(ProcessorState, SetRegisterStoresLowByteOfEachSelector) {
    const SelectorCase cases[] = {
        {1124, &CProcessor::m_ACC}, {1125, &CProcessor::m_IR}, {1126, &CProcessor::m_IX},
        {1127, &CProcessor::m_MAR}, {1128, &CProcessor::m_PC}, {1129, &CProcessor::m_CF},
        {1130, &CProcessor::m_NF},  {1131, &CProcessor::m_VF}, {1132, &CProcessor::m_ZF},
    };
    for (const auto& c : cases) {
        CProcessor p;
        // Nonzero values here would expose a SetRegister that also cleared the phase, the halt or
        // the shifted-out bit.
        p.m_phase = 3;
        p.m_halted = 1;
        p.m_shiftOut = 0x80;
        Snapshot before = Take(p);
        // 0x1A5 does not fit a byte, so A5 must remain. The flags take the whole byte too: CF
        // becomes A5, not 1.
        p.SetRegister(static_cast<RegisterSelector>(c.selector), 0x1A5);
        EXPECT_EQ(p.*c.field, 0xA5) << c.selector;
        p.*c.field = 0;  // everything else must be as before
        EXPECT_EQ(Take(p), before) << c.selector;
    }
}

TEST(ProcessorState, SetRegisterIgnoresUnknownSelectors) {
    // 1123 and 1133 lie just outside the valid range 1124 to 1132.
    for (int selector : {1123, 1133, 0, -1, 1600}) {
        CProcessor p;
        p.SetRegister(static_cast<RegisterSelector>(selector), 7);
        EXPECT_EQ(Take(p), Take(CProcessor{})) << selector;
    }
}

TEST(ProcessorState, SetRegisterMidInstructionKeepsPhase) {
    // An ADC ACC,00 halfway through its phases adds the CF set in between.
    CProcessor p;
    Load(p, 0, {0x92, 0x00});
    p.m_ACC = 0x10;
    // Three phases fetch the opcode and point MAR at the operand. The addition waits for phase 3,
    // so it sees the new CF: 10 + 00 + 1 = 11.
    p.Step(0);
    p.Step(0);
    p.Step(0);
    ASSERT_EQ(p.m_phase, 3);
    p.SetRegister(SelectCF, 1);
    EXPECT_EQ(p.m_phase, 3);
    p.Step(0);
    EXPECT_EQ(p.m_ACC, 0x11);
}

TEST(ProcessorState, UpdateZNLooksAtLowByteOnly) {
    struct {
        // -129 has the low byte 7F, so neither flag is set although the int is negative; 0x100 has
        // the low byte 00 and counts as zero.
        int value, ZF, NF;
    } const cases[] = {{0x100, 1, 0}, {0x80, 0, 1}, {-129, 0, 0}, {0, 1, 0},
                       {0x7F, 0, 0},  {-1, 0, 1},   {0xFF, 0, 1}};
    for (const auto& c : cases) {
        CProcessor p;
        p.UpdateZN(c.value);
        EXPECT_EQ(p.m_ZF, c.ZF) << c.value;
        EXPECT_EQ(p.m_NF, c.NF) << c.value;
    }
}

TEST(ProcessorState, ResetKeepsMemoryAndShiftOutUnlessAsked) {
    CProcessor p;
    Load(p, 0, {0x40, 0x0F});  // SRA ACC; HLT
    // Shifting 01 right pushes out bit 0, which leaves 01 in m_shiftOut for Reset to keep.
    p.m_ACC = 0x01;
    p.Step(1);
    p.Step(1);
    ASSERT_EQ(p.m_halted, 1);
    ASSERT_EQ(p.m_shiftOut, 0x01);
    p.m_IX = 5;
    p.m_VF = 1;

    p.Reset(0);
    EXPECT_EQ(Take(p), (Snapshot{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0}));
    EXPECT_EQ(p.m_memory[0], 0x40);
    EXPECT_EQ(p.m_memory[1], 0x0F);

    // The last byte of memory shows that the clearing reaches the end of the array.
    p.m_memory[0x1FF] = 0x33;
    p.Reset(1);
    EXPECT_EQ(p.m_shiftOut, 0x01);
    EXPECT_TRUE(std::all_of(std::begin(p.m_memory), std::end(p.m_memory),
                            [](std::uint8_t b) { return b == 0; }));
}

TEST(ProcessorState, WorkedExample) {
    CProcessor p;
    p.SetRegister(SelectACC, 0x3C);
    p.SetRegister(SelectCF, 1);
    p.m_memory[0x105] = 0x7F;
    EXPECT_EQ(p.m_ACC, 0x3C);
    EXPECT_EQ(p.m_CF, 1);
    p.Reset(0);
    EXPECT_EQ(p.m_ACC, 0);
    EXPECT_EQ(p.m_CF, 0);
    EXPECT_EQ(p.m_memory[0x105], 0x7F);
    p.Reset(1);
    EXPECT_EQ(p.m_memory[0x105], 0);
}

}  // namespace
}  // namespace tavio::test
