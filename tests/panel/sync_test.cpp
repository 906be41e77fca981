// RefreshPanel, ReadPanel, ShowPhase, ResetPanel, and which commands read the panel first.
#include <functional>

#include "panel_fixture.h"

namespace {

using SyncTest = PanelTest;

TEST_F(SyncTest, AfterOpeningEverythingIsZeroAndDefault) {
    for (int a = 0; a < 256; ++a) {
        ASSERT_EQ(Text(IDC_PROGRAM_CELL0 + a), "00");
        ASSERT_EQ(Text(IDC_DATA_CELL0 + a), "00");
    }
    for (int id : {IDC_PC, IDC_ACC, IDC_IX, IDC_MAR, IDC_IR})
        EXPECT_EQ(Text(id), "00");
    for (int id : {IDC_CF, IDC_VF, IDC_NF, IDC_ZF, IDC_OP, IDC_BREAK_ENABLE, IDC_HIDE_DIALOGS,
                   IDC_FORCE_MAP_UPDATE})
        EXPECT_FALSE(Checked(id)) << id;
    EXPECT_EQ(LitPhase(), 0);
    EXPECT_EQ(Text(IDC_CLKFRQ), "10");
    EXPECT_EQ(Text(IDC_BREAK_ADDRESS), "");
    EXPECT_EQ(dlg->Running(), 0);
    EXPECT_FALSE(dlg->IsTimerSet(1));
    EXPECT_EQ(QApplication::focusWidget(), Widget(IDC_PROGRAM_CELL0));
}

TEST_F(SyncTest, RefreshWritesEveryByteRegisterAndFlag) {
    CProcessor& p = theProcessor;
    for (int i = 0; i < 512; ++i)
        p.m_memory[i] = static_cast<std::uint8_t>(i * 7 + 3);
    p.SetRegister(SelectACC, 0xA5);
    p.SetRegister(SelectIR, 0x0B);
    p.SetRegister(SelectIX, 0xFF);
    p.SetRegister(SelectMAR, 0x10);
    p.SetRegister(SelectPC, 0x7E);
    p.SetRegister(SelectCF, 1);
    p.SetRegister(SelectZF, 1);
    dlg->RefreshPanel(1);
    char expected[3];
    for (int a = 0; a < 256; ++a) {
        std::snprintf(expected, sizeof expected, "%2.2X", p.m_memory[a]);
        ASSERT_EQ(Text(IDC_PROGRAM_CELL0 + a), expected);
        std::snprintf(expected, sizeof expected, "%2.2X", p.m_memory[256 + a]);
        ASSERT_EQ(Text(IDC_DATA_CELL0 + a), expected);
    }
    EXPECT_EQ(Text(IDC_ACC), "A5");
    EXPECT_EQ(Text(IDC_IR), "0B");
    EXPECT_EQ(Text(IDC_IX), "FF");
    EXPECT_EQ(Text(IDC_MAR), "10");
    EXPECT_EQ(Text(IDC_PC), "7E");
    EXPECT_TRUE(Checked(IDC_CF));
    EXPECT_FALSE(Checked(IDC_VF));
    EXPECT_FALSE(Checked(IDC_NF));
    EXPECT_TRUE(Checked(IDC_ZF));
}

TEST_F(SyncTest, ReadParsesCellsAndRegistersAndKeepsTheirTexts) {
    const std::pair<const char*, std::uint8_t> cells[] = {
        {"", 0x00},   {"7G", 0x07}, {"G7", 0x00},   {"-1", 0xFF},
        {"+A", 0x0A}, {" 5", 0x05}, {"0x1F", 0x1F}, {"ff", 0xFF},
    };
    int a = 0;
    for (const auto& [text, byte] : cells) {
        SetText(IDC_PROGRAM_CELL0 + a, text);
        SetText(IDC_DATA_CELL0 + 0xFF - a, text);
        ++a;
    }
    SetText(IDC_ACC, "100");
    SetText(IDC_IR, "-2");
    SetText(IDC_IX, "0x7f");
    SetText(IDC_MAR, "zz");
    SetText(IDC_PC, "FFFFFFFFF");
    Check(IDC_NF, true);
    Check(IDC_VF, true);
    theProcessor.m_phase = 3;
    theProcessor.m_halted = 0;
    dlg->ReadPanel();
    a = 0;
    for (const auto& [text, byte] : cells) {
        EXPECT_EQ(theProcessor.m_memory[a], byte) << '"' << text << '"';
        EXPECT_EQ(theProcessor.m_memory[0x1FF - a], byte) << '"' << text << '"';
        EXPECT_EQ(Text(IDC_PROGRAM_CELL0 + a), text);  // kept until a refresh writes it
        ++a;
    }
    EXPECT_EQ(theProcessor.m_ACC, 0x00);
    EXPECT_EQ(theProcessor.m_IR, 0xFE);
    EXPECT_EQ(theProcessor.m_IX, 0x7F);
    EXPECT_EQ(theProcessor.m_MAR, 0x00);
    EXPECT_EQ(theProcessor.m_PC, 0xFF);  // clamped to 7FFFFFFF
    EXPECT_EQ(theProcessor.m_NF, 1);
    EXPECT_EQ(theProcessor.m_VF, 1);
    EXPECT_EQ(theProcessor.m_CF, 0);
    EXPECT_EQ(theProcessor.m_ZF, 0);
    EXPECT_EQ(theProcessor.m_phase, 3);  // never touched by ReadPanel

    Check(IDC_NF, false);
    dlg->ReadPanel();
    EXPECT_EQ(theProcessor.m_NF, 0);
}

TEST_F(SyncTest, RefreshZeroLeavesCellsUnlessForcedAndNeverAnUnreadEdit) {
    SetText(IDC_PROGRAM_CELL0 + 5, "AB");  // a hand edit
    SetText(IDC_ACC, "C1");                // another, in a register box
    theProcessor.m_memory[6] = 0x66;
    theProcessor.SetRegister(SelectPC, 0x12);
    dlg->RefreshPanel(0);
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0 + 5), "AB");
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0 + 6), "00");
    EXPECT_EQ(Text(IDC_PC), "12");
    EXPECT_EQ(Text(IDC_ACC), "C1");
    Check(IDC_FORCE_MAP_UPDATE, true);
    dlg->RefreshPanel(0);
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0 + 5), "AB");  // not read yet: kept
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0 + 6), "66");
    dlg->RefreshPanel(1);
    EXPECT_EQ(Text(IDC_ACC), "C1");
    // Once read, the next refresh writes the field again.
    dlg->ReadPanel();
    EXPECT_EQ(theProcessor.m_memory[5], 0xAB);
    EXPECT_EQ(theProcessor.m_ACC, 0xC1);
    theProcessor.m_memory[5] = 0x01;
    dlg->RefreshPanel(0);
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0 + 5), "01");
}

// Only what the user edited is read back; every other field keeps the processor's value, even
// when the panel shows something older.
TEST_F(SyncTest, ReadTakesOnlyEditedFields) {
    theProcessor.m_memory[0x120] = 0x2A;  // stored since the grids were drawn
    theProcessor.SetRegister(SelectIX, 0x33);
    theProcessor.SetRegister(SelectZF, 1);
    SetText(IDC_PROGRAM_CELL0 + 3, "44");
    dlg->GetDlgItem(IDC_PROGRAM_CELL0 + 4)->SetWindowText("55");  // written by the program
    dlg->ReadPanel();
    EXPECT_EQ(theProcessor.m_memory[0x120], 0x2A);
    EXPECT_EQ(theProcessor.m_memory[3], 0x44);
    EXPECT_EQ(theProcessor.m_memory[4], 0x00);
    EXPECT_EQ(theProcessor.m_IX, 0x33);
    EXPECT_EQ(theProcessor.m_ZF, 1);
    Check(IDC_ZF, false);  // a click on the flag box
    dlg->ReadPanel();
    EXPECT_EQ(theProcessor.m_ZF, 0);
}

TEST_F(SyncTest, ShowPhaseLightsExactlyTheCurrentPhase) {
    for (std::uint8_t phase = 0; phase <= 4; ++phase) {
        theProcessor.m_phase = phase;
        dlg->ShowPhase();
        EXPECT_EQ(LitPhase(), phase);
    }
    EXPECT_FALSE(Checked(IDC_OP));
}

TEST_F(SyncTest, ResetPanelZeroKeepsMemoryAndSettingsAllRestoresDefaults) {
    theProcessor.m_memory[0x30] = 0x99;
    theProcessor.SetRegister(SelectACC, 0x44);
    theProcessor.m_phase = 2;
    theProcessor.m_halted = 1;
    SetText(IDC_CLKFRQ, "250");
    SetText(IDC_BREAK_ADDRESS, "1C");
    Check(IDC_BREAK_ENABLE, true);
    Check(IDC_HIDE_DIALOGS, true);
    Check(IDC_FORCE_MAP_UPDATE, true);
    Check(IDC_OP, true);

    dlg->ResetPanel(0);
    EXPECT_EQ(theProcessor.m_memory[0x30], 0x99);
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0 + 0x30), "99");
    EXPECT_EQ(theProcessor.m_ACC, 0);
    EXPECT_EQ(theProcessor.m_halted, 0);
    EXPECT_EQ(LitPhase(), 0);
    EXPECT_EQ(Text(IDC_CLKFRQ), "250");
    EXPECT_EQ(Text(IDC_BREAK_ADDRESS), "1C");
    EXPECT_TRUE(Checked(IDC_BREAK_ENABLE));

    dlg->ResetPanel(1);
    EXPECT_EQ(theProcessor.m_memory[0x30], 0);
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0 + 0x30), "00");
    EXPECT_EQ(Text(IDC_CLKFRQ), "10");
    EXPECT_EQ(Text(IDC_BREAK_ADDRESS), "");
    EXPECT_FALSE(Checked(IDC_BREAK_ENABLE));
    // Never touched by a reset:
    EXPECT_TRUE(Checked(IDC_HIDE_DIALOGS));
    EXPECT_TRUE(Checked(IDC_FORCE_MAP_UPDATE));
    EXPECT_TRUE(Checked(IDC_OP));
}

// Which commands read the panel first and which overwrite it. Memory holds 11 at program
// address 40 while the cell shows the unread hand edit "2G" (02 when read).
struct Command {
    const char* name;
    std::function<void(CEmulatorDlg&)> setup;
    std::function<void(CEmulatorDlg&)> run;
    std::uint8_t memoryAfter;
    const char* cellAfter;
};

void PrintTo(const Command& c, std::ostream* os) {
    *os << c.name;
}

class SyncTableTest : public PanelTest, public testing::WithParamInterface<Command> {};

TEST_P(SyncTableTest, ReadsFirstOrOverwrites) {
    const Command& c = GetParam();
    if (c.setup) c.setup(*dlg);
    theProcessor.m_memory[0x40] = 0x11;
    SetText(IDC_PROGRAM_CELL0 + 0x40, "2G");
    c.run(*dlg);
    EXPECT_EQ(theProcessor.m_memory[0x40], c.memoryAfter);
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0 + 0x40), c.cellAfter);
}

const auto kHalt = [](CEmulatorDlg&) { theProcessor.m_halted = 1; };
const auto kStartClock = [](CEmulatorDlg& d) {
    d.SetDlgItemText(IDC_CLKFRQ, "100000");
    d.OnStartStop();
};

INSTANTIATE_TEST_SUITE_P(
    Commands, SyncTableTest,
    testing::Values(
        Command{"SP", {}, [](CEmulatorDlg& d) { d.OnStepPhase(); }, 0x02, "02"},
        Command{"SI", {}, [](CEmulatorDlg& d) { d.OnStepInstruction(); }, 0x02, "02"},
        Command{"SPHalted", kHalt, [](CEmulatorDlg& d) { d.OnStepPhase(); }, 0x11, "2G"},
        Command{"SIHalted", kHalt, [](CEmulatorDlg& d) { d.OnStepInstruction(); }, 0x11, "2G"},
        Command{"SSStart", {}, kStartClock, 0x02, "2G"},
        // Stopping the clock reads what was typed while it ran, before the refresh.
        Command{"SSStop", kStartClock, [](CEmulatorDlg& d) { d.OnStartStop(); }, 0x02, "02"},
        Command{"SSHalted", kHalt, [](CEmulatorDlg& d) { d.OnStartStop(); }, 0x02, "02"},
        Command{"Tick", {}, [](CEmulatorDlg& d) { d.OnTimer(1); }, 0x11, "2G"},
        // A refresh never overwrites an edit not yet read.
        Command{"TickForced", [](CEmulatorDlg& d) { d.CheckDlgButton(IDC_FORCE_MAP_UPDATE, 1); },
                [](CEmulatorDlg& d) { d.OnTimer(1); }, 0x11, "2G"},
        Command{"TickHalted", kHalt, [](CEmulatorDlg& d) { d.OnTimer(1); }, 0x02, "02"},
        Command{"Reset", {}, [](CEmulatorDlg& d) { d.OnReset(); }, 0x02, "02"},
        Command{"AllReset", {}, [](CEmulatorDlg& d) { d.OnAllReset(); }, 0x00, "00"}),
    [](const testing::TestParamInfo<Command>& param) { return std::string(param.param.name); });

}  // namespace

// Marks: the current instruction's cells, what the last step read and wrote, and the registers
// and flags it changed, until the next step.
using Cells = std::vector<int>;

class MarksTest : public PanelTest {
  protected:
    // The cells of the program grid (0..255) or data grid (256..511) that carry `mark`.
    std::vector<int> Marked(tk::Mark mark) const {
        std::vector<int> found;
        for (int i = 0; i < 512; ++i)
            if (MarkOf(i < 256 ? IDC_PROGRAM_CELL0 + i : IDC_DATA_CELL0 + i - 256) == mark)
                found.push_back(i);
        return found;
    }
    std::vector<int> ChangedBoxes() const {
        std::vector<int> found;
        for (int id : {IDC_PC, IDC_ACC, IDC_IX, IDC_MAR, IDC_IR, IDC_CF, IDC_VF, IDC_NF, IDC_ZF})
            if (MarkOf(id) == tk::Mark::Changed) found.push_back(id);
        return found;
    }
};

TEST_F(MarksTest, AfterStepsTheCurrentInstructionAndWhatChanged) {
    Load({0x62, 0x2A, 0x75, 0x10, 0x08});  // LD ACC,2A / ST ACC,(10) / HLT
    EXPECT_EQ(Marked(tk::Mark::Current), (Cells{0x00, 0x01}));
    EXPECT_EQ(ChangedBoxes(), std::vector<int>{});
    dlg->OnStepPhase();                                     // P0: MAR and PC
    EXPECT_EQ(ChangedBoxes(), (std::vector<int>{IDC_PC}));  // MAR stays 00
    EXPECT_EQ(Marked(tk::Mark::Current), (Cells{0x00, 0x01}));
    dlg->OnStepInstruction();  // the rest of LD ACC,2A
    EXPECT_EQ(ChangedBoxes(), (std::vector<int>{IDC_PC, IDC_ACC, IDC_MAR, IDC_IR}));
    EXPECT_EQ(Marked(tk::Mark::Current), (Cells{0x02, 0x03}));  // the next one, at phase 0
    dlg->OnStepInstruction();                                   // ST ACC,(10): data 10 written
    EXPECT_EQ(Marked(tk::Mark::Written), (Cells{0x110}));
    EXPECT_EQ(ChangedBoxes(), (std::vector<int>{IDC_PC, IDC_MAR, IDC_IR}));
    EXPECT_EQ(Marked(tk::Mark::Current), (Cells{0x04}));  // HLT: one byte
    dlg->OnStepPhase();  // the next step clears what the last one marked
    EXPECT_EQ(Marked(tk::Mark::Written), Cells{});
    EXPECT_EQ(ChangedBoxes(), (std::vector<int>{IDC_PC, IDC_MAR}));
    dlg->OnReset();
    EXPECT_EQ(ChangedBoxes(), std::vector<int>{});
    EXPECT_EQ(Marked(tk::Mark::Current), (Cells{0x00, 0x01}));
}

TEST_F(MarksTest, TicksMarkRegistersAndCellsOnlyWhereTheGridsAreDrawn) {
    Load({0x62, 0x2A, 0x75, 0x10, 0x30, 0x04});
    SetText(IDC_CLKFRQ, "100000");
    dlg->OnStartStop();
    dlg->OnTimer(1);
    EXPECT_EQ(ChangedBoxes(), (std::vector<int>{IDC_PC}));
    dlg->OnTimer(1);
    EXPECT_EQ(ChangedBoxes(), (std::vector<int>{IDC_IR}));
    for (int i = 0; i < 6; ++i)  // the rest of LD, then ST up to its P4
        dlg->OnTimer(1);
    ASSERT_EQ(theProcessor.m_phase, 4);
    Check(IDC_FORCE_MAP_UPDATE, true);
    dlg->OnTimer(1);  // the store, drawn at once
    EXPECT_EQ(Text(IDC_DATA_CELL0 + 0x10), "2A");
    EXPECT_EQ(Marked(tk::Mark::Written), (Cells{0x110}));
    Check(IDC_FORCE_MAP_UPDATE, false);
    dlg->OnTimer(1);  // grids stale again: their marks stay as drawn
    EXPECT_EQ(Marked(tk::Mark::Written), (Cells{0x110}));
    EXPECT_EQ(ChangedBoxes(), (std::vector<int>{IDC_PC, IDC_MAR}));
    dlg->OnStartStop();
    EXPECT_EQ(Marked(tk::Mark::Written), Cells{});
    EXPECT_EQ(Marked(tk::Mark::Current), (Cells{0x04, 0x05}));
}

TEST_F(MarksTest, CellsTheStepReadAreMarkedAsRead) {
    Load({0x65, 0x80, 0x62, 0x01});  // LD ACC,(80) / LD ACC,01
    theProcessor.m_memory[0x180] = 0x7F;
    dlg->OnStepPhase();
    EXPECT_EQ(Marked(tk::Mark::Read), Cells{});  // P0 reads no memory
    dlg->OnStepPhase();                          // P1: the opcode
    EXPECT_EQ(Marked(tk::Mark::Read), (Cells{0x00}));
    EXPECT_EQ(Marked(tk::Mark::Current), (Cells{0x01}));
    dlg->OnStepInstruction();  // P2 to P4: the operand byte and data 80
    EXPECT_EQ(Marked(tk::Mark::Read), (Cells{0x01, 0x180}));
    EXPECT_EQ(Text(IDC_ACC), "7F");
    dlg->OnStepInstruction();  // a whole instruction: opcode and immediate operand
    EXPECT_EQ(Marked(tk::Mark::Read), (Cells{0x02, 0x03}));
}
