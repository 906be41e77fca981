// The function keys, Enter, Esc and typing into the panel's edit boxes.
#include <QKeyEvent>
#include <QTimer>

#include "panel/live_line.h"
#include "panel_fixture.h"

namespace {

using KeysTest = PanelTest;

// LD ACC,2A / HLT
const std::initializer_list<std::uint8_t> kProgram = {0x62, 0x2A, 0x08};

struct KeyCase {
    Qt::KeyboardModifiers modifiers;
    const char* name;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class FunctionKeysTest : public PanelTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(FunctionKeysTest, ActWhereverTheFocusIs) {
    const Qt::KeyboardModifiers m = GetParam().modifiers;
    Load(kProgram);
    Focus(IDC_DATA_CELL0 + 0x33);
    Key(Qt::Key_F5, m);
    EXPECT_EQ(LitPhase(), 1);
    Key(Qt::Key_F6, m);
    EXPECT_EQ(LitPhase(), 0);
    EXPECT_EQ(Text(IDC_ACC), "2A");
    Focus(IDC_PC);
    SetText(IDC_ACC, "11");
    Key(Qt::Key_F1, m);  // reads the panel, then resets the registers
    EXPECT_EQ(Text(IDC_ACC), "00");
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0 + 1), "2A");
    SetText(IDC_CLKFRQ, "100000");
    Key(Qt::Key_F7, m);
    EXPECT_EQ(dlg->Running(), 1);
    Key(Qt::Key_F7, m);
    EXPECT_EQ(dlg->Running(), 0);
    Key(Qt::Key_F2, m);
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0 + 1), "00");
    EXPECT_EQ(QApplication::focusWidget(), Widget(IDC_PC));  // the keys do not move the focus
}

INSTANTIATE_TEST_SUITE_P(
    Modifiers, FunctionKeysTest,
    testing::Values(KeyCase{Qt::NoModifier, "Plain"}, KeyCase{Qt::ShiftModifier, "Shift"},
                    KeyCase{Qt::ControlModifier, "Ctrl"},
                    KeyCase{Qt::ShiftModifier | Qt::ControlModifier, "ShiftCtrl"}),
    [](const testing::TestParamInfo<KeyCase>& param) { return std::string(param.param.name); });

TEST_F(KeysTest, OtherKeysAndAltCombinationsAreNotHandled) {
    Load(kProgram);
    for (Qt::Key key : {Qt::Key_F3, Qt::Key_F4, Qt::Key_F10})
        Key(key);
    Key(Qt::Key_F5, Qt::AltModifier);
    Key(Qt::Key_F6, Qt::AltModifier);
    Key(Qt::Key_F2, Qt::AltModifier);
    EXPECT_EQ(theProcessor.m_PC, 0);
    EXPECT_EQ(LitPhase(), 0);
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0), "62");
    EXPECT_TRUE(dlg->GetWidget()->isVisible());
}

TEST_F(KeysTest, AutoRepeatStepsAtEveryRepeat) {
    Load(kProgram);
    QWidget* target = dlg->GetWidget()->focusWidget();
    ASSERT_NE(target, nullptr);
    for (int i = 0; i < 3; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier, QString(), /*autorep=*/i > 0);
        QApplication::sendEvent(target, &press);
    }
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_F5, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    EXPECT_EQ(LitPhase(), 3);
}

TEST_F(KeysTest, EnterPressesNoButtonAndDoesNothing) {
    Load(kProgram);
    for (int id : {IDC_SP, IDC_SS, IDC_ALL_RESET, IDC_PROGRAM_CELL0, IDC_PC}) {
        Focus(id);
        Key(Qt::Key_Return);
        Key(Qt::Key_Enter, Qt::KeypadModifier);
    }
    EXPECT_EQ(LitPhase(), 0);
    EXPECT_EQ(dlg->Running(), 0);
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0), "62");
    EXPECT_TRUE(dlg->GetWidget()->isVisible());
    // Space still presses the focused button, as everywhere.
    Focus(IDC_SP);
    Key(Qt::Key_Space);
    EXPECT_EQ(LitPhase(), 1);
}

TEST_F(KeysTest, EscClosesThePanelAlsoWhileTheClockRuns) {
    SetText(IDC_CLKFRQ, "1");
    dlg->OnStartStop();
    Focus(IDC_PROGRAM_CELL0 + 9);
    Key(Qt::Key_Escape);
    EXPECT_FALSE(dlg->GetWidget()->isVisible());
}

TEST_F(KeysTest, EscEndsDoModalWithCancel) {
    CEmulatorDlg modal;
    QTimer::singleShot(0, [&] {
        QWidget* target = modal.GetWidget()->focusWidget();
        QTest::keyClick(target ? target : modal.GetWidget(), Qt::Key_Escape);
    });
    EXPECT_EQ(modal.DoModal(), IDCANCEL);
}

struct Typing {
    int id;
    const char* typed;
    const char* shown;
};

TEST_F(KeysTest, TypedLettersBecomeUpperCaseExceptInThePeriodBox) {
    const Typing cases[] = {
        {IDC_PROGRAM_CELL0 + 0x12, "ab", "AB"},
        {IDC_DATA_CELL0 + 0xFE, "f", "F"},
        {IDC_ACC, "c", "C"},
        {IDC_MAR, "e0", "E0"},
        {IDC_BREAK_ADDRESS, "1f", "1F"},
        {IDC_CLKFRQ, "12ms", "12ms"},
    };
    for (const Typing& t : cases) {
        Focus(t.id);  // selects the text, as Tab does
        QTest::keyClicks(Widget(t.id), t.typed);
        EXPECT_EQ(Text(t.id), t.shown) << t.id;
        // Made upper case or not, it is the user's edit, and the next read-back takes it.
        EXPECT_TRUE(dlg->GetDlgItem(t.id)->GetModify()) << t.id;
    }
    dlg->ReadPanel();
    EXPECT_EQ(theProcessor.m_memory[0x12], 0xAB);
    EXPECT_EQ(theProcessor.m_memory[0x1FE], 0x0F);
    EXPECT_EQ(theProcessor.m_ACC, 0x0C);
    EXPECT_EQ(theProcessor.m_MAR, 0xE0);
}

TEST_F(KeysTest, CellsTakeOnlyWhatFitsThePeriodBoxScrolls) {
    Focus(IDC_PROGRAM_CELL0);
    QTest::keyClicks(Widget(IDC_PROGRAM_CELL0), "abcdef");
    const std::string cell = Text(IDC_PROGRAM_CELL0);
    EXPECT_GE(cell.size(), 2u);
    EXPECT_LT(cell.size(), 6u);
    EXPECT_EQ(std::string("ABCDEF").substr(0, cell.size()), cell);
    // What was refused can be replaced; deleting always works.
    Key(Qt::Key_Backspace);
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0), cell.substr(0, cell.size() - 1));
    SetText(IDC_PROGRAM_CELL0 + 1, "0x1F");  // set by the program: kept whole
    Focus(IDC_PROGRAM_CELL0 + 1);
    Key(Qt::Key_End);
    Key(Qt::Key_Backspace);
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0 + 1), "0x1");

    Focus(IDC_CLKFRQ);
    QTest::keyClicks(Widget(IDC_CLKFRQ), "123456789012");
    EXPECT_EQ(Text(IDC_CLKFRQ), "123456789012");
}

// The arrow keys move between the cells of a grid as in a spreadsheet and stop at its edges;
// the cell reached has its text selected, so typing replaces it.
TEST_F(KeysTest, ArrowsMoveBetweenCellsAndStopAtTheGridsEdges) {
    const auto focused = [&] { return FocusedId(); };
    const int p = IDC_PROGRAM_CELL0, d = IDC_DATA_CELL0;
    struct Move {
        int from;
        Qt::Key key;
        int to;
    };
    const Move moves[] = {
        {p + 0x12, Qt::Key_Down, p + 0x22},  {p + 0x22, Qt::Key_Up, p + 0x12},
        {p + 0x12, Qt::Key_Right, p + 0x13}, {p + 0x13, Qt::Key_Left, p + 0x12},
        {p + 0x00, Qt::Key_Up, p + 0x00},    {p + 0x00, Qt::Key_Left, p + 0x00},
        {p + 0x0F, Qt::Key_Right, p + 0x0F}, {p + 0x10, Qt::Key_Left, p + 0x10},
        {p + 0xF0, Qt::Key_Down, p + 0xF0},  {p + 0x4F, Qt::Key_Right, p + 0x4F},
        {d + 0x00, Qt::Key_Up, d + 0x00},    {d + 0x00, Qt::Key_Left, d + 0x00},
        {d + 0xFF, Qt::Key_Down, d + 0xFF},  {d + 0xFF, Qt::Key_Right, d + 0xFF},
        {d + 0x80, Qt::Key_Down, d + 0x90},  {d + 0x80, Qt::Key_Left, d + 0x80},
        {d + 0x81, Qt::Key_Left, d + 0x80},
    };
    for (const Move& m : moves) {
        Focus(m.from);
        Key(m.key);
        EXPECT_EQ(focused(), m.to) << std::hex << m.from << " " << m.key;
        EXPECT_EQ(Edit(m.to)->selectedText(), Edit(m.to)->text()) << std::hex << m.to;
    }
    Focus(p + 0x30);
    Key(Qt::Key_Down);
    QTest::keyClicks(QApplication::focusWidget(), "5");
    EXPECT_EQ(Text(p + 0x40), "5");
}

TEST_F(KeysTest, LeftAndRightMoveWithinTheTextFirst) {
    const int cell = IDC_PROGRAM_CELL0 + 0x55;
    SetText(cell, "AB");
    Focus(cell);
    Key(Qt::Key_End);  // caret after B
    Key(Qt::Key_Left);
    EXPECT_EQ(FocusedId(), cell);
    EXPECT_EQ(Edit(cell)->cursorPosition(), 1);
    Key(Qt::Key_Right);
    EXPECT_EQ(FocusedId(), cell);
    Key(Qt::Key_Right);  // at the end: on to the neighbour
    EXPECT_EQ(FocusedId(), cell + 1);
    Focus(cell);
    Key(Qt::Key_Home);
    Key(Qt::Key_Left);
    EXPECT_EQ(FocusedId(), cell - 1);
    EXPECT_EQ(Text(cell), "AB");  // moving changes no text
}

TEST_F(KeysTest, ArrowsLeaveTheRegisterBoxesAlone) {
    for (int id : {IDC_PC, IDC_ACC, IDC_IR, IDC_BREAK_ADDRESS, IDC_CLKFRQ}) {
        Focus(id);
        for (Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right})
            Key(key);
        EXPECT_EQ(FocusedId(), id) << id;
    }
}

// Home and End reach the text's start or end first, then the row's first or last cell; Page
// Up and Page Down move eight rows and stop at the grid's edge; Shift+Home still selects.
TEST_F(KeysTest, HomeEndAndPageKeysMoveWithinARowAndByEightRows) {
    const auto focused = [&] { return FocusedId(); };
    const int p = IDC_PROGRAM_CELL0, d = IDC_DATA_CELL0;
    SetText(p + 0x25, "4C");
    Focus(p + 0x25);  // the whole text selected, as Tab leaves it
    Key(Qt::Key_Home);
    EXPECT_EQ(focused(), p + 0x25);
    EXPECT_EQ(Edit(p + 0x25)->cursorPosition(), 0);
    EXPECT_FALSE(Edit(p + 0x25)->hasSelectedText());
    Key(Qt::Key_Home);
    EXPECT_EQ(focused(), p + 0x20);
    EXPECT_EQ(Edit(p + 0x20)->selectedText(), Edit(p + 0x20)->text());
    Key(Qt::Key_End);
    EXPECT_EQ(focused(), p + 0x20);
    Key(Qt::Key_End);
    EXPECT_EQ(focused(), p + 0x2F);
    Key(Qt::Key_End);
    Key(Qt::Key_End);  // the row's last cell, at the text's end: stays
    EXPECT_EQ(focused(), p + 0x2F);
    Focus(p + 0x25);
    Key(Qt::Key_End);
    Key(Qt::Key_Home, Qt::ShiftModifier);  // selects in the text, no move
    EXPECT_EQ(focused(), p + 0x25);
    EXPECT_EQ(Edit(p + 0x25)->selectedText(), "4C");
    EXPECT_EQ(Text(p + 0x25), "4C");

    struct Move {
        int from;
        Qt::Key key;
        int to;
    };
    const Move moves[] = {
        {p + 0x25, Qt::Key_PageDown, p + 0xA5}, {p + 0xA5, Qt::Key_PageDown, p + 0xF5},
        {p + 0xF5, Qt::Key_PageDown, p + 0xF5}, {p + 0xF5, Qt::Key_PageUp, p + 0x75},
        {p + 0x75, Qt::Key_PageUp, p + 0x05},   {p + 0x05, Qt::Key_PageUp, p + 0x05},
        {d + 0x3E, Qt::Key_PageDown, d + 0xBE}, {d + 0x3E, Qt::Key_PageUp, d + 0x0E},
    };
    for (const Move& m : moves) {
        Focus(m.from);
        Key(m.key);
        EXPECT_EQ(focused(), m.to) << std::hex << m.from << " " << m.key;
        EXPECT_EQ(Edit(m.to)->selectedText(), Edit(m.to)->text()) << std::hex << m.to;
    }
    // In a register box the keys are the box's own.
    Focus(IDC_PC);
    for (Qt::Key key : {Qt::Key_Home, Qt::Key_End, Qt::Key_PageUp, Qt::Key_PageDown})
        Key(key);
    EXPECT_EQ(focused(), IDC_PC);
}

// Ctrl+Tab and Ctrl+Shift+Tab go round the program grid, the data grid, the registers and the
// buttons; a grid is entered at the cell used there last. Tab itself keeps the layout order.
TEST_F(KeysTest, CtrlTabJumpsBetweenTheGridsTheRegistersAndTheButtons) {
    const auto focused = [&] { return FocusedId(); };
    const int p = IDC_PROGRAM_CELL0, d = IDC_DATA_CELL0;
    Focus(d + 0x33);
    Focus(p + 0x05);
    const struct {
        Qt::KeyboardModifiers modifiers;
        int to;
    } jumps[] = {
        {Qt::ControlModifier, d + 0x33},
        {Qt::ControlModifier, IDC_PC},
        {Qt::ControlModifier, IDC_SP},
        {Qt::ControlModifier, p + 0x05},
        {Qt::ControlModifier | Qt::ShiftModifier, IDC_SP},
        {Qt::ControlModifier | Qt::ShiftModifier, IDC_PC},
        {Qt::ControlModifier | Qt::ShiftModifier, d + 0x33},
        {Qt::ControlModifier | Qt::ShiftModifier, p + 0x05},
    };
    for (const auto& jump : jumps) {
        Key(jump.modifiers & Qt::ShiftModifier ? Qt::Key_Backtab : Qt::Key_Tab, jump.modifiers);
        EXPECT_EQ(focused(), jump.to) << jump.to;
    }
    EXPECT_EQ(Edit(p + 0x05)->selectedText(), Edit(p + 0x05)->text());
    // From any control of an area: the flags belong to the registers, the settings below the
    // grids to the buttons.
    Focus(IDC_ZF);
    Key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(focused(), IDC_SP);
    Focus(IDC_CLKFRQ);
    Key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(focused(), IDC_PC);
    Focus(IDC_FORCE_MAP_UPDATE);
    Key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(focused(), p + 0x05);
    // Tab alone: the next field in layout order.
    Focus(p + 0xFF);
    Key(Qt::Key_Tab);
    EXPECT_EQ(focused(), d + 0x00);
    for (int id : {p + 0x05, d + 0x33})
        EXPECT_EQ(Text(id), "00");  // no key typed anything
}

// Ctrl+I moves no focus and types nothing (what a screen reader is told: tests/a11y).
TEST_F(KeysTest, CtrlIMovesNoFocusAndTypesNothing) {
    Load(kProgram);
    Focus(IDC_PROGRAM_CELL0 + 0x10);
    Key(Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(FocusedId(), IDC_PROGRAM_CELL0 + 0x10);
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0 + 0x10), "00");
    Focus(IDC_CLKFRQ);  // the period box takes letters
    Key(Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(Text(IDC_CLKFRQ), "10");
}

// The state's words, as data: registers in the panel's order, flags, phase, halted, running.
TEST(StateTextTest, SaysRegistersFlagsPhaseAndWhetherHaltedOrRunning) {
    tavio::Machine machine;
    machine.Change(tavio::ChangeKind::Set, [](CProcessor& p) {
        p.m_PC = 0x0F;
        p.m_ACC = 0xA5;
        p.m_IX = 0x3C;
        p.m_MAR = 0x0E;
        p.m_IR = 0x08;
        p.m_CF = 1;
        p.m_ZF = 1;
        p.m_phase = 0;
        p.m_halted = 1;
    });
    EXPECT_EQ(
        tavio::StateText(machine, false),
        "PC 0F、ACC A5、IX 3C、MAR 0E、IR 08、CF 1、VF 0、NF 0、ZF 1、フェーズ 0、HLT で停止中");
    machine.Change(tavio::ChangeKind::Set, [](CProcessor& p) {
        p.m_halted = 0;
        p.m_phase = 3;
        p.m_VF = 1;
        p.m_NF = 1;
    });
    EXPECT_EQ(tavio::StateText(machine, true),
              "PC 0F、ACC A5、IX 3C、MAR 0E、IR 08、CF 1、VF 1、NF 1、ZF 1、フェーズ 3、実行中");
}

// F8 takes back one phase, F9 one instruction, through the panel's history.
class StepBackTest : public PanelTest {
  protected:
    // ACC, PC, phase and halted state, for comparing.
    static std::string State() {
        char text[64];
        std::snprintf(text, sizeof text, "ACC %02X PC %02X MAR %02X IR %02X P%d H%d",
                      theProcessor.m_ACC, theProcessor.m_PC, theProcessor.m_MAR, theProcessor.m_IR,
                      theProcessor.m_phase, theProcessor.m_halted);
        return text;
    }
};

TEST_F(StepBackTest, F8TakesBackPhasesAndF9Instructions) {
    Load(kProgram);  // LD ACC,2A / HLT
    const std::string start = State();
    Key(Qt::Key_F5);
    const std::string afterP0 = State();
    Key(Qt::Key_F5);
    Key(Qt::Key_F5);
    EXPECT_EQ(LitPhase(), 3);
    Key(Qt::Key_F8);
    EXPECT_EQ(LitPhase(), 2);
    EXPECT_EQ(LiveLine().rfind("取り消し: P2", 0), 0u) << LiveLine();
    Key(Qt::Key_F8);
    EXPECT_EQ(State(), afterP0);
    EXPECT_EQ(Text(IDC_PC), "01");
    Key(Qt::Key_F9);  // mid-instruction: back to its P0
    EXPECT_EQ(State(), start);
    EXPECT_EQ(LitPhase(), 0);
    Key(Qt::Key_F6);
    const std::string afterLD = State();
    Key(Qt::Key_F6);  // HLT
    EXPECT_EQ(theProcessor.m_halted, 1);
    EXPECT_EQ(LiveLine(), "停止: HLT (PC 03)");
    Key(Qt::Key_F9);  // at phase 0: back to the P0 of the previous instruction
    EXPECT_EQ(State(), afterLD);
    EXPECT_EQ(theProcessor.m_halted, 0);  // stepping back over HLT clears the halted state
    Key(Qt::Key_F9);
    EXPECT_EQ(State(), start);
    EXPECT_EQ(Text(IDC_ACC), "00");
    Key(Qt::Key_F5);  // runs again after the halt was taken back
    EXPECT_EQ(LitPhase(), 1);
}

TEST_F(StepBackTest, UnreadEditsAreTheFirstThingTakenBackThenTheReadBack) {
    Load(kProgram);
    SetText(IDC_PROGRAM_CELL0 + 1, "11");
    SetText(IDC_ACC, "99");
    Key(Qt::Key_F8);  // the edits vanish; the processor did not see them
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0 + 1), "2A");
    EXPECT_EQ(Text(IDC_ACC), "00");
    EXPECT_EQ(theProcessor.m_memory[1], 0x2A);
    EXPECT_EQ(LiveLine().rfind("取り消し: 手入力", 0), 0u) << LiveLine();
    SetText(IDC_PROGRAM_CELL0 + 1, "11");
    Key(Qt::Key_F6);  // reads the edit, then runs LD ACC,11
    EXPECT_EQ(Text(IDC_ACC), "11");
    Key(Qt::Key_F9);
    EXPECT_EQ(Text(IDC_ACC), "00");
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0 + 1), "11");
    Key(Qt::Key_F8);  // the read-back, one step of its own
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0 + 1), "2A");
    EXPECT_EQ(theProcessor.m_memory[1], 0x2A);
}

TEST_F(StepBackTest, F8UndoesAllResetWithItsSettingsAndTheEditsItDiscarded) {
    Load({0x62, 0x05, 0x08});
    SetText(IDC_CLKFRQ, "250");
    SetText(IDC_BREAK_ADDRESS, "0E");
    Check(IDC_BREAK_ENABLE, true);
    Key(Qt::Key_F6);
    SetText(IDC_DATA_CELL0 + 0x80, "7F");  // typed, not read
    Key(Qt::Key_F2);
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0), "00");
    EXPECT_EQ(Text(IDC_DATA_CELL0 + 0x80), "00");
    EXPECT_EQ(Text(IDC_CLKFRQ), "10");
    Key(Qt::Key_F8);
    EXPECT_EQ(LiveLine().rfind("取り消し: All Reset", 0), 0u) << LiveLine();
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0), "62");
    EXPECT_EQ(theProcessor.m_memory[0], 0x62);
    EXPECT_EQ(Text(IDC_ACC), "05");
    EXPECT_EQ(Text(IDC_PC), "02");
    EXPECT_EQ(Text(IDC_DATA_CELL0 + 0x80), "7F");  // the edit F2 discarded is back
    EXPECT_EQ(Text(IDC_CLKFRQ), "250");
    EXPECT_EQ(Text(IDC_BREAK_ADDRESS), "0E");
    EXPECT_TRUE(Checked(IDC_BREAK_ENABLE));
    Key(Qt::Key_F8);  // then the edit itself
    EXPECT_EQ(Text(IDC_DATA_CELL0 + 0x80), "00");
    Key(Qt::Key_F1);  // Reset keeps the settings; taking it back leaves them too
    SetText(IDC_CLKFRQ, "30");
    Key(Qt::Key_F8);
    EXPECT_EQ(LiveLine().rfind("取り消し: Reset", 0), 0u) << LiveLine();
    EXPECT_EQ(Text(IDC_ACC), "05");
    EXPECT_EQ(Text(IDC_CLKFRQ), "30");
}

TEST_F(StepBackTest, F8AndF9StopARunningClockFirst) {
    Load({0x30, 0x00});  // BA 00
    SetText(IDC_CLKFRQ, "100000");
    dlg->OnStartStop();
    for (int i = 0; i < 6; ++i)
        dlg->OnTimer(1);
    SetText(IDC_IX, "44");  // typed during the run: read when the clock stops
    Key(Qt::Key_F8);
    EXPECT_EQ(dlg->Running(), 0);
    EXPECT_FALSE(dlg->IsTimerSet(1));
    EXPECT_FALSE(Checked(IDC_OP));
    EXPECT_EQ(Text(IDC_IX), "00");  // the first step back took back the read-back
    EXPECT_EQ(LitPhase(), 2);
    Key(Qt::Key_F8);
    EXPECT_EQ(LitPhase(), 1);
    dlg->OnStartStop();
    dlg->OnTimer(1);
    Key(Qt::Key_F9);
    EXPECT_EQ(dlg->Running(), 0);
    EXPECT_EQ(LitPhase(), 0);
}

}  // namespace
