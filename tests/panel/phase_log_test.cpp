// The phase log: one line per phase in register-transfer words, runs, changes, step back and
// the text copy, read from the widget as the user sees it.
#include "panel/views/phase_log.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QPalette>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/phase_text.h"
#include "panel/views/contrast.h"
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
         {{"00  HLT", "P0  MAR ← PC = 00、PC ← PC + 1 = 01", "PC 00→01"},
          {"00  HLT", "P1  IR ← [00] = 0F", "IR 00→0F"},
          {"00  HLT", "P2  停止 (HLT)", "停止"}}},
        {"IN", {0x18}, {}, 4, {{"00  IN", "P2  なし", ""}, {"00  IN", "P3  なし", ""}}},
        {"SCF", {0x28}, {}, 3, {{"00  SCF", "P2  CF ← 1", "CF 0→1"}}},
        {"BNZ taken",
         {0x31, 0x06},
         {},
         4,
         {{"00  BNZ 06", "P0  MAR ← PC = 00、PC ← PC + 1 = 01", "PC 00→01"},
          {"00  BNZ 06", "P1  IR ← [00] = 31", "IR 00→31"},
          {"00  BNZ 06", "P2  MAR ← PC = 01、PC ← PC + 1 = 02", "PC 01→02  MAR 00→01"},
          {"00  BNZ 06", "P3  PC ← 06 (BNZ 成立)", "PC 02→06"}}},
        {"SLA ACC",
         {0x41},
         [](CProcessor& c) { c.m_ACC = 0xC0; },
         4,
         {{"00  SLA ACC", "P2  ACC ← SLA ACC = 80、シフト出力 ← ビット 7 = 1",
           "ACC C0→80  シフト出力 0→1"},
          {"00  SLA ACC", "P3  CF ← シフト出力 = 1、VF=1 NF=1 ZF=0", "CF 0→1  VF 0→1  NF 0→1"}}},
        {"group 5", {0x50}, {}, 5, {{"00  (命令なし)", "P4  なし", ""}}},
        {"LD ACC,(IX+7F)",
         {0x67, 0x7F},
         [](CProcessor& c) {
             c.m_IX = 0x04;
             c.m_memory[0x183] = 0x5A;
         },
         5,
         {{"00  LD ACC, (IX+7F)", "P0  MAR ← PC = 00、PC ← PC + 1 = 01", "PC 00→01"},
          {"00  LD ACC, (IX+7F)", "P1  IR ← [00] = 67", "IR 00→67"},
          {"00  LD ACC, (IX+7F)", "P2  MAR ← PC = 01、PC ← PC + 1 = 02", "PC 01→02  MAR 00→01"},
          {"00  LD ACC, (IX+7F)", "P3  MAR ← IX + 7F = 83", "MAR 01→83"},
          {"00  LD ACC, (IX+7F)", "P4  ACC ← (83) = 5A", "ACC 00→5A"}}},
        {"ST ACC,[20]",
         {0x74, 0x20},
         [](CProcessor& c) { c.m_ACC = 0x5B; },
         5,
         {{"00  ST ACC, [20]", "P3  MAR ← 20", "MAR 01→20"},
          {"00  ST ACC, [20]", "P4  [20] ← ACC = 5B", "[20] 00→5B"}}},
        {"70 20, which stores as 74 does",
         {0x70, 0x20},
         [](CProcessor& c) { c.m_ACC = 0x5B; },
         5,
         {{"00  ST ACC, [20] (74 と同じ)", "P4  [20] ← ACC = 5B", "[20] 00→5B"}}},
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
    EXPECT_EQ(Rows(*f.log).back()[1],
              "P2  MAR ← PC = 01、PC ← PC + 1 = 02");  // 999 799 + 1000 phases
}

// A clock faster than lines can be read: while counting, its phases are one line that
// counts them (however long it waits between updates); once the clock stops they become lines
// like a long run's, the last kRunTail of them under a line that counts the others.
TEST(PhaseLog, AFastClockIsCountedOnOneLineUntilItStops) {
    Fixture f({0x30, 0x00});  // BA 00
    f.log->SetCounting(true);
    for (int i = 0; i < 30; ++i)
        f.Step(0);
    QTreeWidget* view = ViewOf(*f.log);
    ASSERT_EQ(view->topLevelItemCount(), 1);
    EXPECT_EQ(view->topLevelItem(0)->text(1).toStdString(), "30 フェーズをクロックで実行中");
    QTest::qWait(400);  // no settling while the clock runs
    EXPECT_EQ(view->topLevelItemCount(), 1);
    f.log->SetCounting(false);
    auto rows = Rows(*f.log);
    ASSERT_EQ(rows.size(), 30u);
    EXPECT_EQ(rows[0][1], "P0  MAR ← PC = 00、PC ← PC + 1 = 01");
    EXPECT_EQ(f.log->Marker(), 30);

    f.log->SetCounting(true);
    for (int i = 0; i < 250; ++i)
        f.Step(0);
    f.log->SetCounting(false);
    rows = Rows(*f.log);
    ASSERT_EQ(rows.size(), 30u + 1 + tavio::views::PhaseLog::kRunTail);
    EXPECT_EQ(rows[30][1], "50 フェーズをクロックで実行");
    EXPECT_EQ(f.log->Marker(), static_cast<int>(rows.size()));
}

// Lines taken back are told as such to a screen reader (each cell's description) and drawn
// greyed but legible: their text at 4.5:1 on the log's background, in a light and a dark
// palette, measured on the rendered pixels.
TEST(PhaseLog, LinesTakenBackAreToldAndLegible) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Fixture f({0x62, 0x03, 0xA2, 0x01, 0x31, 0x02, 0x0F});
        for (int i = 0; i < 8; ++i)
            f.Step(0);
        f.machine.StepBackInstruction();  // the SUB's four phases taken back
        f.log->Update();
        ASSERT_EQ(f.log->Marker(), 4);
        QTreeWidget* view = ViewOf(*f.log);
        QPalette palette;
        if (dark) {
            palette.setColor(QPalette::Base, QColor(0x24, 0x24, 0x24));
            palette.setColor(QPalette::AlternateBase, QColor(0x30, 0x30, 0x30));
            palette.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
            palette.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
        } else {
            palette.setColor(QPalette::Base, Qt::white);
            palette.setColor(QPalette::Text, Qt::black);
        }
        // A desktop's greyed text, too faint to read on that background (1.9:1, 1.8:1).
        palette.setColor(QPalette::Disabled, QPalette::Text,
                         dark ? QColor(0x50, 0x50, 0x50) : QColor(0xbe, 0xbe, 0xbe));
        f.log->setPalette(palette);
        QFont font = view->font();
        font.setPointSize(16);  // strokes wide enough to hold their full colour
        view->setFont(font);
        f.log->resize(900, 400);
        f.log->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f.log.get()));

        QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(view);
        ASSERT_NE(tree, nullptr);
        ASSERT_NE(tree->tableInterface(), nullptr);
        QAccessibleInterface* undone = tree->tableInterface()->cellAt(5, 1);
        QAccessibleInterface* kept = tree->tableInterface()->cellAt(2, 1);
        QAccessibleInterface* current = tree->tableInterface()->cellAt(3, 1);
        ASSERT_TRUE(undone && kept && current);
        EXPECT_EQ(undone->text(QAccessible::Description).toStdString(),
                  "取り消した行 (次のステップで消えます)");
        EXPECT_EQ(current->text(QAccessible::Description).toStdString(), "現在の状態");
        EXPECT_EQ(kept->text(QAccessible::Description).toStdString(), "");

        const QImage image = view->viewport()->grab().toImage();
        const auto contrastOf = [&](int row) {
            const QRect r = view->visualItemRect(view->topLevelItem(row))
                                .intersected(QRect(0, 0, view->columnWidth(0) + 200, 1000));
            // The background most of the row has, and its strongest pixel against it.
            std::map<QRgb, int> count;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    ++count[image.pixel(x, y)];
            const QColor background(
                std::max_element(count.begin(), count.end(), [](const auto& a, const auto& b) {
                    return a.second < b.second;
                })->first);
            double best = 1;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    best = std::max(
                        best, tavio::views::ContrastRatio(QColor(image.pixel(x, y)), background));
            return best;
        };
        for (int row = 4; row < 8; ++row)
            EXPECT_GE(contrastOf(row), 4.5) << "row " << row;
        // Greyed: fainter than the lines kept.
        EXPECT_LT(contrastOf(5), contrastOf(1) - 1);
    }
}

// Changes from outside, each one line of its kind with the old and new values: a Reset, an
// edit read back just before a step (its own line, before the phases, whatever the step then
// changes).
TEST(PhaseLog, ChangesFromOutside) {
    Fixture f({0xB2, 0x01}, [](CProcessor& c) { c.m_ACC = 0x10; });  // ADD ACC,01
    f.Step(1);
    f.machine.Change(
        tavio::ChangeKind::Reset, [](CProcessor& c) { c.Reset(0); }, true);
    f.log->Update();
    auto rows = Rows(*f.log);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[4][0], "—");
    EXPECT_EQ(rows[4][1], "Reset");
    EXPECT_EQ(rows[4][2], "PC 02→00  MAR 01→00  IR B2→00  ACC 11→00");

    // The operand byte edited, then the instruction run.
    f.machine.Change(tavio::ChangeKind::Edit, [](CProcessor& c) { c.m_memory[1] = 0x05; });
    f.machine.Step(1);
    f.log->Update();
    rows = Rows(*f.log);
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[5][1], "パネルでの変更");
    EXPECT_EQ(rows[5][2], "[01] 01→05");
    EXPECT_EQ(rows[9][1], "P3  ACC ← ACC + 05 = 05");

    // ACC edited and then changed by the step: still the edit, then the four phases.
    f.machine.Change(
        tavio::ChangeKind::Reset, [](CProcessor& c) { c.Reset(0); }, true);
    f.machine.Change(tavio::ChangeKind::Edit, [](CProcessor& c) { c.m_ACC = 0x7F; });
    f.machine.Step(1);
    f.log->Update();
    rows = Rows(*f.log);
    ASSERT_EQ(rows.size(), 16u);
    EXPECT_EQ(rows[10][1], "Reset");
    EXPECT_EQ(rows[11][1], "パネルでの変更");
    EXPECT_EQ(rows[11][2], "ACC 00→7F");
    EXPECT_EQ(rows[15][1], "P3  ACC ← ACC + 05 = 84");
    EXPECT_EQ(rows[15][2], "ACC 7F→84  VF 0→1  NF 0→1");

    // Every kind of change by its name; the bytes past the fourth are counted.
    f.machine.Change(
        tavio::ChangeKind::AllReset, [](CProcessor& c) { c.Reset(1); }, true);
    f.machine.Change(tavio::ChangeKind::Poke, [](CProcessor& c) {
        for (int i = 0; i < 6; ++i)
            c.m_memory[0x100 + i] = 0x11;
    });
    f.machine.Change(tavio::ChangeKind::Set, [](CProcessor& c) { c.m_CF = 1; });
    f.log->Update();
    rows = Rows(*f.log);
    ASSERT_EQ(rows.size(), 19u);
    EXPECT_EQ(rows[16][1], "All Reset");
    EXPECT_EQ(rows[16][2],
              "PC 02→00  MAR 01→00  IR B2→00  ACC 84→00  VF 1→0  NF 1→0  [00] B2→00  "
              "[01] 05→00");
    EXPECT_EQ(rows[17][1], "poke");
    EXPECT_EQ(rows[17][2], "(00) 00→11  (01) 00→11  (02) 00→11  (03) 00→11  ほか 2 バイト");
    EXPECT_EQ(rows[18][1], "set");
    EXPECT_EQ(rows[18][2], "CF 0→1");
}

TEST(PhaseLog, CopiesItsText) {
    Fixture f({0x28});  // SCF
    f.Step(0);
    f.Step(0);
    const QString expected =
        "00  SCF               P0  MAR ← PC = 00、PC ← PC + 1 = 01  PC 00→01\n"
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

// Steps, runs, changes of every kind and steps back of every depth in a random order, against
// a record of the test's own: the lines the log must hold, each phase's words found by a plain
// processor stepped beside the Machine, each change by its name, and the marker moved by what
// the Machine says it took back (LastUndone). The log may not infer anything from states.
TEST(PhaseLog, FollowsTheMachineThroughAnything) {
    const unsigned seed = tavio::test::TestSeed();
    std::mt19937 random(seed);
    struct Expected {
        bool phase = false;    // a phase line, or else a change or a run
        std::uint64_t phases;  // the phases it stands for
        std::string action;    // its second column
    };
    for (int program = 0; program < 4; ++program) {
        std::vector<std::uint8_t> bytes(256);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(random() % 0x10 == 0 ? 0x30 : random());  // some BA
        Fixture f(bytes);
        std::vector<Expected> lines;
        int marker = 0;
        const auto append = [&](std::vector<Expected> more) {
            lines.resize(static_cast<std::size_t>(marker));
            lines.insert(lines.end(), more.begin(), more.end());
            if (lines.size() > tavio::views::PhaseLog::kMaxLines)
                lines.erase(lines.begin(), lines.end() - tavio::views::PhaseLog::kMaxLines);
            marker = static_cast<int>(lines.size());
        };
        // `count` phases from the state now, as the log must show them.
        const auto phases = [&](std::uint64_t count) {
            CProcessor ref;
            tavio::MachineState::Of(f.cpu).ApplyTo(ref);
            std::vector<Expected> more;
            const std::uint64_t shown = count > tavio::views::PhaseLog::kReplayAtOnce
                                            ? tavio::views::PhaseLog::kRunTail
                                            : count;
            if (count > shown)
                more.push_back({false, count - shown,
                                std::to_string(count - shown) + " フェーズを全速で実行"});
            for (std::uint64_t i = 0; i < count; ++i) {
                const tavio::MachineState before = tavio::MachineState::Of(ref);
                ref.Step(0);
                if (i + shown < count) continue;
                more.push_back({true, 1,
                                "P" + std::to_string(before.phase) + "  " +
                                    tavio::PhaseDoneText(before, tavio::MachineState::Of(ref))});
            }
            return more;
        };
        const auto change = [&](tavio::ChangeKind kind, const char* title,
                                const std::function<void(CProcessor&)>& edit, bool resets = false) {
            f.machine.Change(kind, edit, resets);
            append({{false, 0, title}});
        };
        const auto takeBack = [&] {
            const std::string undone = f.machine.LastUndone();
            if (undone.empty()) return;
            if (undone[0] != 'P') {  // a change: its line, when it is the newest one shown
                if (marker > 0 && !lines[static_cast<std::size_t>(marker - 1)].phase &&
                    lines[static_cast<std::size_t>(marker - 1)].phases == 0)
                    --marker;
                return;
            }
            // "P2" or "P0-P3": that many phases, a run's line counting fewer.
            const std::size_t dash = undone.find('-');
            std::uint64_t count = dash == std::string::npos
                                      ? 1
                                      : std::stoul(undone.substr(dash + 2)) -
                                            std::stoul(undone.substr(1, dash - 1)) + 1;
            while (count > 0 && marker > 0) {
                Expected& line = lines[static_cast<std::size_t>(marker - 1)];
                if (!line.phase && line.phases == 0) break;
                if (line.phases <= count) {
                    count -= line.phases;
                    --marker;
                } else {
                    line.phases -= count;
                    line.action = std::to_string(line.phases) + " フェーズを全速で実行";
                    count = 0;
                }
            }
        };
        for (int op = 0; op < 300; ++op) {
            switch (random() % 10) {
                case 0:
                case 1: {
                    const int whole = static_cast<int>(random() % 2);
                    std::uint64_t count = 0;
                    if (!f.cpu.m_halted && f.cpu.m_phase <= 4) {
                        CProcessor ref;
                        tavio::MachineState::Of(f.cpu).ApplyTo(ref);
                        do {
                            ref.Step(0);
                            ++count;
                        } while (whole && ref.m_phase != 0 && !ref.m_halted);
                    }
                    auto more = phases(count);
                    f.machine.Step(whole);
                    if (count > 0) append(std::move(more));
                    break;
                }
                case 2:
                    f.machine.StepBackPhase();
                    takeBack();
                    break;
                case 3:
                    f.machine.StepBackInstruction();
                    takeBack();
                    break;
                case 4:
                case 5: {
                    const std::uint64_t n = random() % 4 == 0 ? 20'000 : random() % 1500;
                    CProcessor ref;
                    tavio::MachineState::Of(f.cpu).ApplyTo(ref);
                    const std::uint64_t ran = ref.RunPhases(n);
                    auto more = phases(ran);
                    f.machine.RunPhases(n);
                    if (ran > 0) append(std::move(more));
                    break;
                }
                case 6:
                    change(tavio::ChangeKind::Edit, "パネルでの変更", [&](CProcessor& c) {
                        c.m_ACC = static_cast<std::uint8_t>(random());
                        c.m_memory[random() % 512] = static_cast<std::uint8_t>(random());
                    });
                    break;
                case 7:
                    change(
                        tavio::ChangeKind::Reset, "Reset", [](CProcessor& c) { c.Reset(0); }, true);
                    break;
                case 8:
                    change(tavio::ChangeKind::Poke, "poke", [&](CProcessor& c) {
                        c.m_memory[random() % 256] = 0x0F;  // a HLT now and then
                    });
                    break;
                default:
                    change(
                        tavio::ChangeKind::AllReset, "All Reset",
                        [&](CProcessor& c) {
                            c.Reset(1);
                            std::copy(bytes.begin(), bytes.end(), c.m_memory);
                        },
                        true);
                    break;
            }
            f.log->Update();
            ASSERT_EQ(f.log->LineCount(), static_cast<int>(lines.size()))
                << "seed " << seed << " op " << op;
            ASSERT_EQ(f.log->Marker(), marker) << "seed " << seed << " op " << op;
            QTreeWidget* view = ViewOf(*f.log);
            ASSERT_EQ(view->topLevelItemCount(), f.log->LineCount()) << "seed " << seed;
            for (int i = 0; i < marker; ++i)
                ASSERT_EQ(view->topLevelItem(i)->text(1).toStdString(),
                          lines[static_cast<std::size_t>(i)].action)
                    << "seed " << seed << " op " << op << " line " << i;
        }
    }
}

}  // namespace
