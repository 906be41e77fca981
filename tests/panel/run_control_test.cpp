// SP, SI, the clock with its breakpoint and halted stop, the OP light, Reset and All Reset.
#include <QAbstractButton>
#include <cstdio>

#include "panel_fixture.h"

namespace {

std::string HexOf(unsigned value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

// LD ACC,2A / ADD ACC,15 / ST ACC,(10) / HLT: ACC 3F stored at data address 10.
const std::initializer_list<std::uint8_t> kProgram = {0x62, 0x2A, 0xB2, 0x15, 0x75, 0x10, 0x08};

class RunControlTest : public PanelTest {
  protected:
    // Starts the clock with `period` ms and waits until it stops by itself.
    void RunUntilStopped(const char* period = "1", int timeoutMs = 5000) {
        SetText(IDC_CLKFRQ, period);
        dlg->OnStartStop();
        ASSERT_EQ(dlg->Running(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->Running() == 0, timeoutMs);
    }
};

TEST_F(RunControlTest, StepPhaseAtPhaseZeroFetchesOnly) {
    Load(kProgram);
    SetText(IDC_PC, "04");
    dlg->OnStepPhase();
    EXPECT_EQ(theProcessor.m_MAR, 0x04);
    EXPECT_EQ(theProcessor.m_PC, 0x05);
    EXPECT_EQ(Text(IDC_MAR), "04");
    EXPECT_EQ(Text(IDC_PC), "05");
    EXPECT_EQ(LitPhase(), 1);
    EXPECT_FALSE(Checked(IDC_OP));
}

TEST_F(RunControlTest, StepInstructionRunsOrFinishesTheInstruction) {
    Load(kProgram);
    dlg->OnStepInstruction();  // LD ACC,2A from phase 0
    EXPECT_EQ(Text(IDC_ACC), "2A");
    EXPECT_EQ(Text(IDC_PC), "02");
    EXPECT_EQ(LitPhase(), 0);
    dlg->OnStepPhase();
    dlg->OnStepPhase();
    EXPECT_EQ(LitPhase(), 2);
    dlg->OnStepInstruction();  // finishes ADD ACC,15
    EXPECT_EQ(Text(IDC_ACC), "3F");
    EXPECT_EQ(Text(IDC_PC), "04");
    EXPECT_EQ(LitPhase(), 0);
}

TEST_F(RunControlTest, HaltedStepsChangeNothingAndStartStopReadsAndRefreshes) {
    Load({0x08});
    dlg->OnStepInstruction();
    ASSERT_EQ(theProcessor.m_halted, 1);
    SetText(IDC_ACC, "77");  // unread hand edit
    const CProcessor before = theProcessor;
    dlg->OnStepPhase();
    dlg->OnStepInstruction();
    EXPECT_EQ(Text(IDC_ACC), "77");
    EXPECT_EQ(theProcessor.m_ACC, before.m_ACC);
    EXPECT_EQ(theProcessor.m_phase, before.m_phase);
    theProcessor.m_IX = 0x19;
    dlg->OnStartStop();
    EXPECT_EQ(dlg->Running(), 0);
    EXPECT_FALSE(dlg->IsTimerSet(1));
    EXPECT_EQ(theProcessor.m_ACC, 0x77);  // the edit is read, not lost
    EXPECT_EQ(Text(IDC_ACC), "77");
    EXPECT_EQ(Text(IDC_IX), "19");
    EXPECT_EQ(theProcessor.m_halted, 1);
    EXPECT_FALSE(Checked(IDC_OP));
}

TEST_F(RunControlTest, ClockRunsTheProgramToItsHaltAndStopsAtTheNextTick) {
    Load(kProgram);
    RunUntilStopped();
    EXPECT_EQ(theProcessor.m_halted, 1);
    EXPECT_FALSE(dlg->IsTimerSet(1));
    EXPECT_FALSE(Checked(IDC_OP));
    EXPECT_EQ(Text(IDC_ACC), "3F");
    EXPECT_EQ(Text(IDC_DATA_CELL0 + 0x10), "3F");  // the halted tick refreshed the grids
    EXPECT_EQ(LitPhase(), 0);
}

TEST_F(RunControlTest, StartingReadsThePanelAndRunsNoPhaseYet) {
    Load(kProgram);
    SetText(IDC_PROGRAM_CELL0 + 1, "05");  // hand edit: LD ACC,05
    SetText(IDC_CLKFRQ, "100000");
    dlg->OnStartStop();
    EXPECT_EQ(theProcessor.m_memory[1], 0x05);
    EXPECT_EQ(theProcessor.m_phase, 0);
    EXPECT_EQ(theProcessor.m_PC, 0);
    EXPECT_TRUE(Checked(IDC_OP));
    EXPECT_EQ(dlg->TimerInterval(1), 100000);
    // A later edit of the period counts from the next start only.
    SetText(IDC_CLKFRQ, "3");
    dlg->OnTimer(1);
    EXPECT_EQ(dlg->TimerInterval(1), 100000);
    EXPECT_EQ(theProcessor.m_phase, 1);
    dlg->OnStartStop();
    EXPECT_EQ(dlg->Running(), 0);
    EXPECT_FALSE(Checked(IDC_OP));
}

TEST_F(RunControlTest, PeriodTextGoesToTheTimerClampedToItsRange) {
    const std::pair<const char*, int> cases[] = {
        {"10", 10}, {" 25ms", 25}, {"", 0},  {"abc", 0},
        {"0", 0},   {"-5", 0},     {"-", 0}, {"99999999999", 2147483647},
    };
    for (const auto& [text, interval] : cases) {
        SetText(IDC_CLKFRQ, text);
        dlg->OnStartStop();
        EXPECT_EQ(dlg->Running(), 1) << text;
        EXPECT_EQ(dlg->TimerInterval(1), interval) << text;
        dlg->OnStartStop();
        EXPECT_FALSE(dlg->IsTimerSet(1));
    }
}

TEST_F(RunControlTest, TicksGoOnBetweenPhasesAndThePanelStaysResponsiveAtPeriodZero) {
    Load({0x30, 0x00});  // BA 00: forever
    SetText(IDC_CLKFRQ, "0");
    dlg->OnStartStop();
    QTRY_VERIFY(dlg->Machine().Phases() > 100000);  // phases are running, many per turn
    QTest::qWait(20);
    Key(Qt::Key_F7);  // a key still gets through and stops the clock
    EXPECT_EQ(dlg->Running(), 0);
    EXPECT_FALSE(Checked(IDC_OP));
}

// A burst of ticks writes the boxes and lights once, after its last tick: 33 phases (two
// frames' worth at 1 ms) and one change of the PC box.
TEST_F(RunControlTest, ABurstOfTicksWritesThePanelOnce) {
    Load({0xB2, 0x01, 0x30, 0x00});  // ADD ACC,01 / BA 00: PC changes in most phases
    int pcWrites = 0, lightWrites = 0;
    QObject::connect(Edit(IDC_PC), &QLineEdit::textChanged, [&] { ++pcWrites; });
    QObject::connect(static_cast<QAbstractButton*>(Widget(IDC_PHASE1)), &QAbstractButton::toggled,
                     [&] { ++lightWrites; });
    SetText(IDC_CLKFRQ, "1");
    dlg->OnStartStop();
    QTRY_VERIFY(dlg->Machine().Phases() > 0);
    const std::uint64_t before = dlg->Machine().Phases();
    pcWrites = lightWrites = 0;
    QTest::qSleep(100);
    QApplication::processEvents();
    EXPECT_EQ(dlg->Machine().Phases() - before, 33u);
    EXPECT_LE(pcWrites, 1);
    EXPECT_LE(lightWrites, 1);
    EXPECT_EQ(Text(IDC_PC), HexOf(theProcessor.m_PC));
    EXPECT_EQ(LitPhase(), theProcessor.m_phase);
    dlg->OnStartStop();
}

// What the panel shows and the processor holds, for comparing two runs.
struct PanelSnapshot {
    tavio::MachineState state;
    std::uint64_t phases;
    std::vector<std::string> shown;  // texts, check states and marks of the controls
    bool operator==(const PanelSnapshot&) const = default;
};

// At period 0 the ticks before the last of each burst run together, through the Machine's
// batch run or, with the breakpoint on, phase by phase; the end must be that of ticking one
// phase at a time: the same state, the same number of phases, the same panel.
TEST_F(RunControlTest, PeriodZeroEndsAsTickingOnePhaseAtATime) {
    // LD IX,04 / ADD ACC,01 / BNZ 02 / SUB IX,01 / BNZ 02 / ST ACC,(10) / HLT: 4 x 256 rounds.
    const std::initializer_list<std::uint8_t> program = {0x6A, 0x04, 0xB2, 0x01, 0x31, 0x02, 0xAA,
                                                         0x01, 0x31, 0x02, 0x75, 0x10, 0x08};
    const auto snapshot = [&] {
        PanelSnapshot s{tavio::MachineState::Of(theProcessor), dlg->Machine().Phases(), {}};
        for (int id = IDC_PROGRAM_CELL0; id < IDC_PROGRAM_CELL0 + 256; ++id)
            for (int cell : {id, id - IDC_PROGRAM_CELL0 + IDC_DATA_CELL0})
                s.shown.push_back(Text(cell) +
                                  static_cast<char>('0' + static_cast<int>(MarkOf(cell))));
        for (int id : {IDC_PC, IDC_ACC, IDC_IX, IDC_MAR, IDC_IR, IDC_CF, IDC_VF, IDC_NF, IDC_ZF,
                       IDC_OP, IDC_PHASE0, IDC_PHASE1, IDC_PHASE2, IDC_PHASE3, IDC_PHASE4})
            s.shown.push_back(Text(id) + (Checked(id) ? "+" : "-") +
                              static_cast<char>('0' + static_cast<int>(MarkOf(id))));
        s.shown.push_back(LiveLine());
        return s;
    };
    // The panel's breakpoint address ("" for none), at every position in an instruction where
    // PC can first equal it: none; never (100, FF: the batch runs on); at entry (00); after the
    // first P0 (01); before an instruction that a branch goes back to (02); after P0 (03, 05, 0B);
    // after the operand fetch (04 of ADD ACC,01, 06 of the taken BNZ at 04, 0A of the BNZ at 08,
    // 0C of the ST at 0A); after HLT's fetch (0D). 0A to 0D are reached after a thousand phases,
    // when the batch runs the bursts. Then source breakpoints (before an
    // instruction): the SUB at 06, reached once per outer round, and the ST at 0A, and one with
    // the panel's breakpoint on as well. Each run is started again once after its stop, which
    // lets the instruction under a source breakpoint run.
    struct Case {
        const char* address;
        int source;
        bool runsLong;  // over a thousand phases before it stops
    };
    for (const Case c :
         {Case{"", -1, true}, Case{"0D", -1, true}, Case{"100", -1, true}, Case{"FF", -1, true},
          Case{"0A", -1, true}, Case{"0B", -1, true}, Case{"0C", -1, true}, Case{"00", -1, false},
          Case{"01", -1, false}, Case{"02", -1, false}, Case{"03", -1, false},
          Case{"04", -1, false}, Case{"05", -1, false}, Case{"06", -1, false},
          Case{"", 0x06, false}, Case{"", 0x0A, true}, Case{"0B", 0x0A, true}}) {
        const auto start = [&](const char* period) {
            dlg->OnAllReset();
            Load(program);
            CProcessor::BreakpointSet breaks;
            if (c.source >= 0) breaks.set(static_cast<std::size_t>(c.source));
            dlg->SetBreakpoints(breaks);
            if (*c.address) {
                Check(IDC_BREAK_ENABLE, true);
                SetText(IDC_BREAK_ADDRESS, c.address);
            }
            SetText(IDC_CLKFRQ, period);
            dlg->OnStartStop();
        };
        const auto again = [&] { dlg->OnStartStop(); };
        start("100000");
        while (dlg->Running())
            dlg->OnTimer(1);
        const PanelSnapshot oneByOne = snapshot();
        again();
        while (dlg->Running())
            dlg->OnTimer(1);
        const PanelSnapshot oneByOneAgain = snapshot();
        start("0");
        QTRY_VERIFY_WITH_TIMEOUT(dlg->Running() == 0, 10000);
        const PanelSnapshot atZero = snapshot();
        again();
        QTRY_VERIFY_WITH_TIMEOUT(dlg->Running() == 0, 10000);
        const PanelSnapshot atZeroAgain = snapshot();
        const std::string what = std::string(c.address) + "/" + std::to_string(c.source);
        if (c.runsLong) {
            EXPECT_GT(oneByOne.phases, 1000u) << what;
        }
        const bool breaks = c.source >= 0 || (*c.address && std::string(c.address) != "100" &&
                                              std::string(c.address) != "FF");
        if (breaks) {
            EXPECT_GT(oneByOneAgain.phases, oneByOne.phases) << what;
        }
        EXPECT_EQ(atZero.phases, oneByOne.phases) << what;
        EXPECT_TRUE(atZero.state == oneByOne.state) << what;
        EXPECT_EQ(atZero.shown, oneByOne.shown) << what;
        EXPECT_EQ(atZeroAgain.phases, oneByOneAgain.phases) << what;
        EXPECT_TRUE(atZeroAgain.state == oneByOneAgain.state) << what;
        EXPECT_EQ(atZeroAgain.shown, oneByOneAgain.shown) << what;
    }
    dlg->SetBreakpoints({});
}

// The breakpoint fires in the first tick that finds m_PC at the address; that tick still
// executes its phase. Compare with a processor stepped by hand.
TEST_F(RunControlTest, BreakpointStopsBeforeThePhaseAndThatPhaseStillRuns) {
    Load(kProgram);
    CProcessor expected = theProcessor;
    while (expected.m_PC != 0x04)
        expected.Step(0);
    expected.Step(0);
    Check(IDC_BREAK_ENABLE, true);
    SetText(IDC_BREAK_ADDRESS, "4");
    RunUntilStopped();
    EXPECT_EQ(theProcessor.m_halted, 0);
    EXPECT_EQ(theProcessor.m_PC, expected.m_PC);
    EXPECT_EQ(theProcessor.m_phase, expected.m_phase);
    EXPECT_EQ(theProcessor.m_ACC, expected.m_ACC);
    EXPECT_EQ(Text(IDC_ACC), "3F");
    EXPECT_EQ(LitPhase(), expected.m_phase);
    EXPECT_FALSE(Checked(IDC_OP));
    EXPECT_TRUE(Checked(IDC_BREAK_ENABLE));

    // While m_PC still equals the address, each start runs exactly one phase and stops again.
    CProcessor next = theProcessor;
    next.Step(0);
    RunUntilStopped();
    EXPECT_EQ(theProcessor.m_phase, next.m_phase);
    EXPECT_EQ(theProcessor.m_PC, next.m_PC);
}

TEST_F(RunControlTest, BreakpointOnAnEmptyAddressFiresAtZero) {
    Load(kProgram);
    Check(IDC_BREAK_ENABLE, true);
    RunUntilStopped();
    EXPECT_EQ(theProcessor.m_PC, 0x01);  // stopped at the first tick, whose phase 0 ran
    EXPECT_EQ(LitPhase(), 1);
}

TEST_F(RunControlTest, BreakpointOutsideZeroToFFNeverFires) {
    for (const char* address : {"100", "-1", "FFFFFFFF"}) {
        dlg->OnAllReset();
        Load(kProgram);
        Check(IDC_BREAK_ENABLE, true);
        SetText(IDC_BREAK_ADDRESS, address);
        RunUntilStopped();
        EXPECT_EQ(theProcessor.m_halted, 1) << address;
    }
}

TEST_F(RunControlTest, BreakpointChangesCountFromTheNextTick) {
    Load(kProgram);
    SetText(IDC_CLKFRQ, "100000");
    dlg->OnStartStop();
    dlg->OnTimer(1);  // PC 1
    Check(IDC_BREAK_ENABLE, true);
    SetText(IDC_BREAK_ADDRESS, "1");
    dlg->OnTimer(1);
    EXPECT_EQ(dlg->Running(), 0);
}

TEST_F(RunControlTest, StepWhileRunningLeavesTheClockOnAndTheLightOff) {
    Load({0x30, 0x00});
    SetText(IDC_CLKFRQ, "100000");
    dlg->OnStartStop();
    EXPECT_TRUE(Checked(IDC_OP));
    dlg->OnStepPhase();
    EXPECT_EQ(dlg->Running(), 1);
    EXPECT_TRUE(dlg->IsTimerSet(1));
    EXPECT_FALSE(Checked(IDC_OP));
    dlg->OnStepInstruction();
    EXPECT_EQ(dlg->Running(), 1);
    EXPECT_FALSE(Checked(IDC_OP));
}

TEST_F(RunControlTest, ResetDuringARunStopsTheClockAndLeavesTheLightOn) {
    Load({0x62, 0x2A, 0x30, 0x02});
    SetText(IDC_CLKFRQ, "100000");
    SetText(IDC_BREAK_ADDRESS, "33");
    Check(IDC_BREAK_ENABLE, true);
    dlg->OnStartStop();
    for (int i = 0; i < 5; ++i)
        dlg->OnTimer(1);
    SetText(IDC_PROGRAM_CELL0 + 0x20, "5A");  // hand edit during the run
    SetText(IDC_CLKFRQ, "7");
    dlg->OnReset();
    EXPECT_EQ(dlg->Running(), 0);
    EXPECT_FALSE(dlg->IsTimerSet(1));
    EXPECT_TRUE(Checked(IDC_OP));
    EXPECT_EQ(theProcessor.m_memory[0x20], 0x5A);
    EXPECT_EQ(theProcessor.m_memory[1], 0x2A);
    EXPECT_EQ(Text(IDC_ACC), "00");
    EXPECT_EQ(Text(IDC_PC), "00");
    EXPECT_EQ(LitPhase(), 0);
    EXPECT_EQ(Text(IDC_CLKFRQ), "7");
    EXPECT_EQ(Text(IDC_BREAK_ADDRESS), "33");
    EXPECT_TRUE(Checked(IDC_BREAK_ENABLE));
    // The next SP turns the light off.
    dlg->OnStepPhase();
    EXPECT_FALSE(Checked(IDC_OP));
}

TEST_F(RunControlTest, AllResetDuringARunRestoresDefaultsAndLeavesTheLightOn) {
    Load({0x30, 0x00});
    Check(IDC_BREAK_ENABLE, true);
    SetText(IDC_BREAK_ADDRESS, "80");
    SetText(IDC_CLKFRQ, "100000");
    dlg->OnStartStop();
    dlg->OnAllReset();
    EXPECT_EQ(dlg->Running(), 0);
    EXPECT_FALSE(dlg->IsTimerSet(1));
    EXPECT_TRUE(Checked(IDC_OP));
    EXPECT_EQ(theProcessor.m_memory[0], 0);
    EXPECT_EQ(Text(IDC_CLKFRQ), "10");
    EXPECT_EQ(Text(IDC_BREAK_ADDRESS), "");
    EXPECT_FALSE(Checked(IDC_BREAK_ENABLE));
}

// With stale grids a running program's stores survive every read-back, and an edit typed
// during the run survives until it is read.
TEST_F(RunControlTest, StaleGridsDuringARunKeepTheProgramsStores) {
    Load({0x62, 0x2A, 0x75, 0x10, 0x30, 0x04});  // store 2A at data 10, then loop
    SetText(IDC_CLKFRQ, "100000");
    dlg->OnStartStop();
    for (int i = 0; i < 9; ++i)
        dlg->OnTimer(1);
    EXPECT_EQ(theProcessor.m_memory[0x110], 0x2A);
    EXPECT_EQ(Text(IDC_DATA_CELL0 + 0x10), "00");  // not refreshed while running
    SetText(IDC_DATA_CELL0 + 0x20, "5B");          // typed during the run
    for (int i = 0; i < 4; ++i)
        dlg->OnTimer(1);
    EXPECT_EQ(Text(IDC_DATA_CELL0 + 0x20), "5B");
    dlg->OnStepPhase();  // SP reads the panel while the clock runs
    EXPECT_EQ(theProcessor.m_memory[0x110], 0x2A);
    EXPECT_EQ(theProcessor.m_memory[0x120], 0x5B);
    EXPECT_EQ(Text(IDC_DATA_CELL0 + 0x10), "2A");
    for (int i = 0; i < 4; ++i)
        dlg->OnTimer(1);
    dlg->OnReset();
    EXPECT_EQ(theProcessor.m_memory[0x110], 0x2A);
    EXPECT_EQ(theProcessor.m_memory[0x120], 0x5B);
}

TEST_F(RunControlTest, AnEditTypedDuringARunIsReadWhenTheClockStops) {
    Load({0x30, 0x00});
    SetText(IDC_CLKFRQ, "100000");
    dlg->OnStartStop();
    dlg->OnTimer(1);
    SetText(IDC_PROGRAM_CELL0 + 0x40, "c3");
    SetText(IDC_IX, "7");
    dlg->OnTimer(1);
    EXPECT_EQ(Text(IDC_IX), "7");
    dlg->OnStartStop();
    EXPECT_EQ(theProcessor.m_memory[0x40], 0xC3);
    EXPECT_EQ(theProcessor.m_IX, 0x07);
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0 + 0x40), "C3");
    EXPECT_EQ(Text(IDC_IX), "07");
}

TEST_F(RunControlTest, ButtonsRunTheirCommands) {
    Load(kProgram);
    Click(IDC_SP);
    EXPECT_EQ(LitPhase(), 1);
    Click(IDC_SI);
    EXPECT_EQ(Text(IDC_ACC), "2A");
    Click(IDC_RESET);
    EXPECT_EQ(Text(IDC_ACC), "00");
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0), "62");
    SetText(IDC_CLKFRQ, "100000");
    Click(IDC_SS);
    EXPECT_EQ(dlg->Running(), 1);
    Click(IDC_SS);
    EXPECT_EQ(dlg->Running(), 0);
    Click(IDC_ALL_RESET);
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0), "00");
}

// The live line under the buttons: what comes next when stopped, the run, the halt and the
// breakpoint stop; never wider than its label.
TEST_F(RunControlTest, LiveLineTellsTheNextPhaseTheRunTheHaltAndTheBreakpoint) {
    // The tour's program: LD ACC,05 / ST ACC,(80) / LD IX,03 / ADD ACC,01 / SUB IX,01 /
    // BNZ 06 / ST ACC,(81) / HLT.
    Load(
        {0x62, 0x05, 0x75, 0x80, 0x6A, 0x03, 0xB2, 0x01, 0xAA, 0x01, 0x31, 0x06, 0x75, 0x81, 0x0F});
    EXPECT_EQ(LiveLine(), "00: LD ACC, 05  次 P0: MAR ← PC、PC ← PC + 1");
    dlg->OnStepInstruction();
    dlg->OnStepInstruction();
    dlg->OnStepPhase();
    dlg->OnStepPhase();
    EXPECT_EQ(LiveLine(), "04: LD IX, 03  次 P2: MAR ← PC、PC ← PC + 1");
    dlg->OnStepPhase();
    EXPECT_EQ(LiveLine(), "04: LD IX, 03  次 P3: IX ← [MAR]");
    EXPECT_TRUE(LiveLineFits());

    SetText(IDC_CLKFRQ, "100000");
    dlg->OnStartStop();
    EXPECT_EQ(LiveLine(), "実行中");
    dlg->GetDlgItem(IDC_LIVE_LINE)->SetWindowText("x");
    dlg->OnTimer(1);
    EXPECT_EQ(LiveLine(), "x");  // the ticks leave it alone
    dlg->OnStartStop();
    EXPECT_EQ(LiveLine().substr(0, 4), "06: ");

    Check(IDC_BREAK_ENABLE, true);
    SetText(IDC_BREAK_ADDRESS, "0E");
    RunUntilStopped();
    EXPECT_EQ(LiveLine(), "ブレークポイント 0E で停止");
    EXPECT_TRUE(LiveLineFits());
    Check(IDC_BREAK_ENABLE, false);
    RunUntilStopped();
    EXPECT_EQ(LiveLine(), "停止: HLT (PC 0F)");
}

TEST_F(RunControlTest, LiveLineIsShortenedToFitItsLabel) {
    Load({0x9F, 0x7F}, 0xFE);  // ADC IX,(IX+7F): the longest words of all
    SetText(IDC_PC, "FE");
    for (int i = 0; i < 4; ++i)
        dlg->OnStepPhase();
    ASSERT_EQ(theProcessor.m_phase, 4);
    EXPECT_EQ(LiveLine(), "FE: ADC IX, (IX+7F)  次 P4: IX ← IX + (MAR) + CF");
    EXPECT_TRUE(LiveLineFits());
    // A note before it: too long for the line, so the instruction's text goes and the next
    // phase's transfer stays whole.
    dlg->OnStepBackPhase();
    EXPECT_EQ(LiveLine(), "取り消し: P3  次 P3: MAR ← IX + [MAR]");
    EXPECT_TRUE(LiveLineFits());
}

TEST_F(RunControlTest, LiveLineFitsAtEveryZoom) {
    if (!dlg->SetZoom(125) || !dlg->SetZoom(100))
        GTEST_SKIP() << "needs a screen of 1800 x 1000 (tests/panel/offscreen_screen.json)";
    Load({0x9F, 0x7F, 0x6A, 0x03});
    int zoomed = 0;
    for (int zoom : CDialog::kZoomSteps) {
        if (!dlg->SetZoom(zoom)) break;  // the larger ones do not fit the screen
        zoomed = zoom;
        dlg->OnStepPhase();
        const QWidget* label = Widget(IDC_LIVE_LINE);
        const int width =
            QFontMetrics(label->font()).horizontalAdvance(QString::fromStdString(LiveLine()));
        EXPECT_LE(width, label->contentsRect().width()) << zoom << "% " << LiveLine();
        EXPECT_EQ(label->width(), dlg->Units().X(174)) << zoom;  // the units are zoomed
    }
    ASSERT_GE(zoomed, 125);
    dlg->OnReset();  // at phase 0: short enough to stand whole at any zoom
    EXPECT_EQ(LiveLine(), "00: ADC IX, (IX+7F)  次 P0: MAR ← PC、PC ← PC + 1");
}

}  // namespace
