// The phase log: one line per phase in register-transfer words, runs, changes, step back and
// the text copy, read from the widget as the user sees it.
#include "panel/views/phase_log.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTreeWidget>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/machine.h"
#include "tests/test_seed.h"

namespace {

struct Columns {
    const char* instruction;
    const char* action;
    const char* changes;
};

QTreeWidget* ViewOf(tavio::views::PhaseLog& log) {
    return log.findChild<QTreeWidget*>();
}

std::vector<std::vector<std::string>> Rows(tavio::views::PhaseLog& log) {
    log.LineCount();  // a pending run becomes lines
    std::vector<std::vector<std::string>> rows;
    QTreeWidget* view = ViewOf(log);
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = view->topLevelItem(i);
        rows.push_back({item->text(0).toStdString(), item->text(1).toStdString(),
                        item->text(2).toStdString()});
    }
    return rows;
}

// A processor with a program at 00 and a log watching it through a Machine with history.
struct Fixture {
    CProcessor cpu;
    tavio::Machine machine{cpu};
    std::unique_ptr<tavio::views::PhaseLog> log;

    explicit Fixture(const std::vector<std::uint8_t>& program,
                     const std::function<void(CProcessor&)>& setup = {}) {
        for (std::size_t i = 0; i < program.size(); ++i)
            cpu.m_memory[i] = program[i];
        if (setup) setup(cpu);
        machine.SetHistory(true);
        log = std::make_unique<tavio::views::PhaseLog>(machine);
    }
    void Step(int whole) {
        machine.Step(whole);
        log->Update();
    }
};

struct GroupCase {
    const char* name;
    std::vector<std::uint8_t> program;
    std::function<void(CProcessor&)> setup;
    std::size_t phases;         // lines that one whole-instruction step gives
    std::vector<Columns> last;  // the last lines, in order
};

// One instruction of every group, run with one whole-instruction step: a line per phase.
TEST(PhaseLog, OneInstructionOfEveryGroupPhaseByPhase) {
    const GroupCase cases[] = {
        {"HLT",
         {0x0F},
         {},
         3,
         {{"00  HLT", "P0  MAR ← PC = 00", "PC 00→01"},
          {"00  HLT", "P1  IR ← [00] = 0F", "IR 00→0F"},
          {"00  HLT", "P2  停止 (HLT)", "停止"}}},
        {"IN", {0x18}, {}, 4, {{"00  IN", "P2  なし", ""}, {"00  IN", "P3  なし", ""}}},
        {"SCF", {0x28}, {}, 3, {{"00  SCF", "P2  CF ← 1", "CF 0→1"}}},
        {"BNZ taken",
         {0x31, 0x06},
         {},
         4,
         {{"00  BNZ 06", "P0  MAR ← PC = 00", "PC 00→01"},
          {"00  BNZ 06", "P1  IR ← [00] = 31", "IR 00→31"},
          {"00  BNZ 06", "P2  MAR ← PC = 01", "PC 01→02  MAR 00→01"},
          {"00  BNZ 06", "P3  PC ← 06 (BNZ 成立)", "PC 02→06"}}},
        {"SLA ACC",
         {0x41},
         [](CProcessor& c) { c.m_ACC = 0xC0; },
         4,
         {{"00  SLA ACC", "P2  ACC ← SLA ACC = 80", "ACC C0→80"},
          {"00  SLA ACC", "P3  CF=1 VF=1 NF=1 ZF=0", "CF 0→1  VF 0→1  NF 0→1"}}},
        {"group 5", {0x50}, {}, 5, {{"00  ACC, ACC", "P4  なし", ""}}},
        {"LD ACC,(IX+7F)",
         {0x67, 0x7F},
         [](CProcessor& c) {
             c.m_IX = 0x04;
             c.m_memory[0x183] = 0x5A;
         },
         5,
         {{"00  LD ACC, (IX+7F)", "P0  MAR ← PC = 00", "PC 00→01"},
          {"00  LD ACC, (IX+7F)", "P1  IR ← [00] = 67", "IR 00→67"},
          {"00  LD ACC, (IX+7F)", "P2  MAR ← PC = 01", "PC 01→02  MAR 00→01"},
          {"00  LD ACC, (IX+7F)", "P3  MAR ← IX + 7F = 83", "MAR 01→83"},
          {"00  LD ACC, (IX+7F)", "P4  ACC ← (83) = 5A", "ACC 00→5A"}}},
        {"ST ACC,[20]",
         {0x74, 0x20},
         [](CProcessor& c) { c.m_ACC = 0x5B; },
         5,
         {{"00  ST ACC, [20]", "P3  MAR ← 20", "MAR 01→20"},
          {"00  ST ACC, [20]", "P4  [20] ← ACC = 5B", "[20] 00→5B"}}},
        {"SBC ACC,IX",
         {0x81},
         [](CProcessor& c) { c.m_IX = 0x01; },
         3,
         {{"00  SBC ACC, IX", "P2  ACC ← ACC - IX - CF = FF", "ACC 00→FF  CF 0→1  NF 0→1"}}},
        {"ADC ACC,01",
         {0x92, 0x01},
         [](CProcessor& c) { c.m_ACC = 0xFF; },
         4,
         {{"00  ADC ACC, 01", "P3  ACC ← ACC + 01 + CF = 00", "ACC FF→00  CF 0→1  ZF 0→1"}}},
        {"SUB IX,[05]",
         {0xAC, 0x05, 0, 0, 0, 0x03},
         [](CProcessor& c) { c.m_IX = 0x01; },
         5,
         {{"00  SUB IX, [05]", "P3  MAR ← 05", "MAR 01→05"},
          {"00  SUB IX, [05]", "P4  IX ← IX - [05] = FE", "IX 01→FE  NF 0→1"}}},
        {"ADD ACC,ACC",
         {0xB0},
         [](CProcessor& c) { c.m_ACC = 0x40; },
         3,
         {{"00  ADD ACC, ACC", "P2  ACC ← ACC + ACC = 80", "ACC 40→80  VF 0→1  NF 0→1"}}},
        {"EOR ACC,ACC",
         {0xC0},
         [](CProcessor& c) { c.m_ACC = 0x5A; },
         3,
         {{"00  EOR ACC, ACC", "P2  ACC ← ACC EOR ACC = 00", "ACC 5A→00  ZF 0→1"}}},
        {"OR IX,(10)",
         {0xDD, 0x10},
         [](CProcessor& c) {
             c.m_IX = 0xF0;
             c.m_memory[0x110] = 0x0F;
         },
         5,
         {{"00  OR IX, (10)", "P4  IX ← IX OR (10) = FF", "IX F0→FF  NF 0→1"}}},
        {"AND ACC,0F",
         {0xE2, 0x0F},
         [](CProcessor& c) {
             c.m_ACC = 0xF0;
             c.m_VF = 1;
         },
         4,
         {{"00  AND ACC, 0F", "P3  ACC ← ACC AND 0F = 00", "ACC F0→00  VF 1→0  ZF 0→1"}}},
        {"CMP ACC,01",
         {0xF2, 0x01},
         [](CProcessor& c) { c.m_ACC = 0x80; },
         4,
         {{"00  CMP ACC, 01", "P3  比較 ACC - 01", "VF 0→1"}}},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.program, c.setup);
        f.Step(1);
        const auto rows = Rows(*f.log);
        ASSERT_EQ(rows.size(), c.phases);
        for (std::size_t i = 0; i < c.last.size(); ++i) {
            const auto& row = rows[rows.size() - c.last.size() + i];
            EXPECT_EQ(row[0], c.last[i].instruction);
            EXPECT_EQ(row[1], c.last[i].action);
            EXPECT_EQ(row[2], c.last[i].changes);
        }
        EXPECT_EQ(f.log->Marker(), static_cast<int>(c.phases));
    }
}

// LD ACC,03 / SUB ACC,01 / BNZ 02 / HLT, one phase at a time, then back and forward again.
TEST(PhaseLog, StepBackMovesTheMarkerAndAStepDropsTheLinesBelow) {
    Fixture f({0x62, 0x03, 0xA2, 0x01, 0x31, 0x02, 0x0F});
    std::vector<tavio::MachineState> states{tavio::MachineState::Of(f.cpu)};
    for (int i = 0; i < 9; ++i) {  // LD (4 phases), SUB (4), and P0 of BNZ
        f.Step(0);
        states.push_back(tavio::MachineState::Of(f.cpu));
    }
    ASSERT_EQ(f.log->LineCount(), 9);
    ASSERT_EQ(f.log->Marker(), 9);
    int bold = 0;
    for (int i = 0; i < 9; ++i)
        bold += ViewOf(*f.log)->topLevelItem(i)->font(1).bold();
    EXPECT_EQ(bold, 1);  // the current line alone
    EXPECT_TRUE(ViewOf(*f.log)->topLevelItem(8)->font(1).bold());

    f.machine.StepBackPhase();  // F8
    f.log->Update();
    EXPECT_EQ(f.log->Marker(), 8);
    EXPECT_EQ(tavio::MachineState::Of(f.cpu), states[8]);
    f.machine.StepBackInstruction();  // F9: to the P0 of SUB
    f.log->Update();
    EXPECT_EQ(f.log->Marker(), 4);
    EXPECT_EQ(tavio::MachineState::Of(f.cpu), states[4]);
    EXPECT_EQ(f.log->LineCount(), 9);  // the lines taken back stay, shown as such
    QTreeWidgetItem* undone = ViewOf(*f.log)->topLevelItem(6);
    EXPECT_TRUE(undone->font(1).italic());
    EXPECT_FALSE(ViewOf(*f.log)->topLevelItem(2)->font(1).italic());
    EXPECT_TRUE(ViewOf(*f.log)->topLevelItem(3)->font(1).bold());  // the current line
    const QString text = f.log->Text();
    EXPECT_EQ(text.split('\n')[4].toStdString(), "── ここから下はステップバックで取り消した行 ──");

    // A whole-instruction step from here replaces the lines below the marker.
    f.Step(1);
    const auto rows = Rows(*f.log);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(f.log->Marker(), 8);
    EXPECT_EQ(rows[7][1], "P3  ACC ← ACC - 01 = 02");
    EXPECT_FALSE(ViewOf(*f.log)->topLevelItem(7)->font(1).italic());
}

// A log opened after the program started: stepping back past its first line leaves the lines
// as taken back and adds none.
TEST(PhaseLog, StepBackBeforeTheFirstLine) {
    Fixture f({0x62, 0x03, 0xA2, 0x01});
    f.machine.Step(1);
    f.log = std::make_unique<tavio::views::PhaseLog>(f.machine);
    f.Step(0);
    f.Step(0);
    for (int i = 0; i < 3; ++i) {
        f.machine.StepBackPhase();
        f.log->Update();
    }
    EXPECT_EQ(f.log->LineCount(), 2);
    EXPECT_EQ(f.log->Marker(), 0);
    EXPECT_EQ(f.log->State(), tavio::MachineState::Of(f.cpu));
    f.Step(1);  // LD ACC,03 again, from its P3
    const auto rows = Rows(*f.log);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][1], "P3  ACC ← 03 = 03");
}

// A long run: its last phases one by one under a line that counts the others; the lines
// come once it is asked for, and a step back goes into them.
TEST(PhaseLog, LongRunShowsItsLastPhases) {
    Fixture f({0x30, 0x00});  // BA 00
    f.machine.RunPhases(500'000);
    f.log->Update();
    f.machine.RunPhases(500'000);
    f.log->Update();
    // While the run goes on, one line counts it; its phases come once it settles.
    QTreeWidget* view = ViewOf(*f.log);
    ASSERT_EQ(view->topLevelItemCount(), 1);
    EXPECT_EQ(view->topLevelItem(0)->text(1).toStdString(), "1000000 フェーズを全速で実行中");
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->topLevelItemCount() > 1; }, 2000));
    auto rows = Rows(*f.log);
    ASSERT_EQ(rows.size(), 1u + tavio::views::PhaseLog::kRunTail);
    EXPECT_EQ(rows[0][1], "999800 フェーズを全速で実行");
    EXPECT_EQ(rows.back()[0], "00  BA 00");
    EXPECT_EQ(rows.back()[1], "P3  PC ← 00 (BA 成立)");  // 1 000 000 phases end with a P3
    f.machine.StepBackPhase();
    f.log->Update();
    EXPECT_EQ(f.log->Marker(), 200);
    for (int i = 0; i < 199; ++i) {
        f.machine.StepBackPhase();
        f.log->Update();
    }
    EXPECT_EQ(f.log->Marker(), 1);  // the line of the run is the current one
    f.machine.StepBackPhase();      // into the phases that ran at full speed
    f.log->Update();
    EXPECT_EQ(f.log->Marker(), 1);
    EXPECT_EQ(Rows(*f.log)[0][1], "999799 フェーズを全速で実行");

    // A thousand phases are replayed at once; the log keeps its last 1000 lines.
    f.machine.RunPhases(1000);
    f.log->Update();
    EXPECT_EQ(f.log->LineCount(), 1000);
    EXPECT_EQ(f.log->Marker(), 1000);
    EXPECT_EQ(Rows(*f.log).back()[1], "P2  MAR ← PC = 01");  // 999 799 + 1000 phases
}

// Changes from outside: a reset is one line of old and new values; an edit read back just
// before a step shows as its own line before the phase.
TEST(PhaseLog, ChangesFromOutside) {
    Fixture f({0xB2, 0x01}, [](CProcessor& c) { c.m_ACC = 0x10; });  // ADD ACC,01
    f.Step(1);
    f.machine.Change(
        tavio::ChangeKind::Reset, [](CProcessor& c) { c.Reset(0); }, true);
    f.log->Update();
    auto rows = Rows(*f.log);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[4][1], "状態の変更");
    EXPECT_EQ(rows[4][2], "PC 02→00  MAR 01→00  IR B2→00  ACC 11→00");

    // The operand byte edited: the step did not change it, so the log finds the edit.
    f.machine.Change(tavio::ChangeKind::Edit, [](CProcessor& c) { c.m_memory[1] = 0x05; });
    f.machine.Step(1);
    f.log->Update();
    rows = Rows(*f.log);
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[5][1], "パネルでの変更");
    EXPECT_EQ(rows[5][2], "[01] 01→05");
    EXPECT_EQ(rows[9][1], "P3  ACC ← ACC + 05 = 05");

    // ACC edited and then changed by the step: no state explains the phases; one line says
    // what changed.
    f.machine.Change(
        tavio::ChangeKind::Reset, [](CProcessor& c) { c.Reset(0); }, true);
    f.log->Update();
    f.machine.Change(tavio::ChangeKind::Edit, [](CProcessor& c) { c.m_ACC = 0x7F; });
    f.machine.Step(1);
    f.log->Update();
    rows = Rows(*f.log);
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[11][1], "変更のあと 4 フェーズを実行");
    EXPECT_EQ(rows[11][2], "PC 00→02  MAR 00→01  IR 00→B2  ACC 00→84  VF 0→1  NF 0→1");
}

TEST(PhaseLog, CopiesItsText) {
    Fixture f({0x28});  // SCF
    f.Step(0);
    f.Step(0);
    const QString expected =
        "00  SCF               P0  MAR ← PC = 00             PC 00→01\n"
        "00  SCF               P1  IR ← [00] = 28            IR 00→28\n";
    EXPECT_EQ(f.log->Text().toStdString(), expected.toStdString());

    QTreeWidget* view = ViewOf(*f.log);
    f.log->show();
    f.log->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.log.get()));
    QApplication::clipboard()->clear();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), expected.toStdString());
    view->topLevelItem(1)->setSelected(true);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              expected.split('\n')[1].toStdString() + "\n");

    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name).toStdString(), "フェーズの記録");
    ASSERT_EQ(view->actions().size(), 2);
    EXPECT_EQ(view->actions()[0]->text().toStdString(), "コピー");
}

// Steps, runs, steps back, edits and resets in a random order: after every Update the log
// stands at the Machine's state, and its marker inside its lines.
TEST(PhaseLog, FollowsTheMachineThroughAnything) {
    const unsigned seed = tavio::test::TestSeed();
    std::mt19937 random(seed);
    for (int program = 0; program < 4; ++program) {
        std::vector<std::uint8_t> bytes(256);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(random() % 0x10 == 0 ? 0x30 : random());  // some BA
        Fixture f(bytes);
        for (int op = 0; op < 300; ++op) {
            switch (random() % 8) {
                case 0: f.machine.Step(0); break;
                case 1: f.machine.Step(1); break;
                case 2: f.machine.StepBackPhase(); break;
                case 3: f.machine.StepBackInstruction(); break;
                case 4: f.machine.RunPhases(random() % 3000); break;
                case 5:
                    f.machine.Change(tavio::ChangeKind::Edit, [&](CProcessor& c) {
                        c.m_ACC = static_cast<std::uint8_t>(random());
                        c.m_memory[random() % 512] = static_cast<std::uint8_t>(random());
                    });
                    if (random() % 2) f.machine.Step(random() % 2);  // read back, then a step
                    break;
                case 6:
                    f.machine.Change(
                        tavio::ChangeKind::Reset, [](CProcessor& c) { c.Reset(0); }, true);
                    break;
                default: f.machine.RunPhases(20'000); break;
            }
            f.log->Update();
            ASSERT_EQ(f.log->State(), tavio::MachineState::Of(f.cpu)) << "seed " << seed;
            ASSERT_LE(f.log->Marker(), f.log->LineCount());
            ASSERT_LE(f.log->LineCount(), 1000);
            // The list shows the lines, one item each, in their order.
            QTreeWidget* view = ViewOf(*f.log);
            ASSERT_EQ(view->topLevelItemCount(), f.log->LineCount()) << "seed " << seed;
            for (int i : {0, f.log->LineCount() / 2, f.log->LineCount() - 1}) {
                if (i < 0 || i >= f.log->LineCount()) continue;
                QTreeWidgetItem* item = view->topLevelItem(i);
                const QString text = f.log->LineText(i);
                ASSERT_TRUE(text.startsWith(item->text(0)) && text.contains(item->text(1)) &&
                            text.endsWith(item->text(2).trimmed()))
                    << "seed " << seed << " line " << i;
            }
        }
    }
}

}  // namespace
