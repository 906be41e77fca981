// The source window on the offscreen platform, with the real panel beside it.
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "core/listing.h"
#include "files/file.h"
#include "panel/toolkit/test_seams.h"
#include "panel/views/asm_highlighter.h"
#include "panel/views/code_editor.h"
#include "panel/views/instruction_reference.h"
#include "panel/views/phase_log.h"
#include "panel/views/source_window.h"
#include "panel_fixture.h"

using tavio::views::AsmHighlighter;
using tavio::views::SourceWindow;

namespace {

// The README's tour program, written with a label.
constexpr const char* kTour =
    "; the tour: 05 to (80), three times +1, 08 to (81)\n"  // line 1
    "        LD  ACC, 05\n"                                 // 2: 00
    "        ST  ACC, (80)\n"                               // 3: 02
    "        LD  IX, 03\n"                                  // 4: 04
    "LOOP:   ADD ACC, 01\n"                                 // 5: 06
    "        SUB IX, 01\n"                                  // 6: 08
    "        BNZ LOOP\n"                                    // 7: 0A
    "        ST  ACC, (81)\n"                               // 8: 0C
    "        HLT\n";                                        // 9: 0E

// The bytes of the tour, from the README's table.
const std::vector<std::uint8_t> kTourBytes = {0x62, 0x05, 0x75, 0x80, 0x6A, 0x03, 0xB2, 0x01,
                                              0xAA, 0x01, 0x31, 0x06, 0x75, 0x81, 0x0F};

class SourceWindowTest : public PanelTest {
  protected:
    void SetUp() override {
        PanelTest::SetUp();
        Key(Qt::Key_F12);
        window = dlg->SourceWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->isVisible());
    }
    void TearDown() override {
        SourceWindow::SetAnswerer(nullptr);
        SourceWindow::SetChooser(nullptr);
        PanelTest::TearDown();
    }
    // Replaces the editor's text as typing would.
    void Write(const QString& text) {
        window->Editor()->selectAll();
        window->Editor()->insertPlainText(text);
    }
    void WindowKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        QWidget* target = window->focusWidget() ? window->focusWidget() : window;
        QTest::keyClick(target, key, modifiers);
    }
    int PcLine() {
        window->Sync();
        return window->Editor()->CurrentBlock() + 1;
    }
    const CProcessor& Cpu() { return dlg->Machine().Processor(); }

    SourceWindow* window = nullptr;
};

TEST_F(SourceWindowTest, OpensBesideThePanelAndF12TogglesIt) {
    const QRect panel = dlg->GetWidget()->frameGeometry();
    EXPECT_FALSE(window->frameGeometry().intersects(panel))
        << panel.x() << "," << panel.y() << " " << panel.width() << "x" << panel.height() << " / "
        << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
        << window->frameGeometry().width() << "x" << window->frameGeometry().height();
    EXPECT_EQ(window->windowTitle(), "無題 - TAVIO ソース");
    WindowKey(Qt::Key_F12);
    EXPECT_FALSE(window->isVisible());
    Key(Qt::Key_F12);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(SourceWindowTest, HighlighterKnowsTheWordsOfTheNotation) {
    using K = AsmHighlighter::Kind;
    const std::pair<const char*, K> cases[] = {
        {"ld", K::Mnemonic},  {"BNZ", K::Mnemonic}, {"rll", K::Mnemonic},  {"HLT", K::Mnemonic},
        {"ACC", K::Register}, {"ix", K::Register},  {"EQU", K::Directive}, {"org", K::Directive},
        {"LOOP", K::Label},   {"AH", K::Label},
    };
    for (const auto& [word, kind] : cases)
        EXPECT_EQ(AsmHighlighter::KindOfWord(word), kind) << word;
    Write("L: LD ACC, 7FH ; c\n");
    const QTextBlock block = window->Editor()->document()->firstBlock();
    const auto formatAt = [&](int column) {
        for (const QTextLayout::FormatRange& r : block.layout()->formats())
            if (column >= r.start && column < r.start + r.length) return r.format;
        return QTextCharFormat();
    };
    AsmHighlighter h(nullptr);
    EXPECT_EQ(formatAt(0).foreground(), h.Format(K::Label).foreground());
    EXPECT_EQ(formatAt(3).foreground(), h.Format(K::Mnemonic).foreground());
    EXPECT_EQ(formatAt(6).foreground(), h.Format(K::Register).foreground());
    EXPECT_EQ(formatAt(11).foreground(), h.Format(K::Number).foreground());
    EXPECT_EQ(formatAt(16).foreground(), h.Format(K::Comment).foreground());
}

TEST_F(SourceWindowTest, DiagnosticsAreUnderlinedListedAndJumpToTheirLine) {
    Write("        LD ACC, 05\n        BNZ NOWHERE\n");
    // Typing does not assemble at once; the quiet time does.
    EXPECT_EQ(window->DiagnosticList()->count(), 0);
    QTRY_COMPARE(window->DiagnosticList()->count(), 1);
    const QString item = window->DiagnosticList()->item(0)->text();
    EXPECT_EQ(item, "2 行 13 桁  エラー: 未定義の名前 NOWHERE");
    const auto selections = window->Editor()->extraSelections();
    ASSERT_EQ(selections.size(), 1);
    EXPECT_EQ(selections[0].format.underlineStyle(), QTextCharFormat::WaveUnderline);
    EXPECT_EQ(selections[0].cursor.selectedText(), "NOWHERE");
    const int position = selections[0].cursor.selectionStart() + 2;
    EXPECT_EQ(window->Editor()->MessageAt(position), "未定義の名前 NOWHERE");
    EXPECT_TRUE(window->Editor()->MessageAt(3).isEmpty());

    window->Editor()->moveCursor(QTextCursor::Start);
    window->DiagnosticList()->setFocus();
    window->DiagnosticList()->setCurrentRow(0);
    QTest::keyClick(window->DiagnosticList(), Qt::Key_Return);
    EXPECT_EQ(window->Editor()->textCursor().blockNumber(), 1);
    EXPECT_EQ(window->Editor()->textCursor().positionInBlock(), 12);

    // With an error nothing is loaded.
    Cpu();
    dlg->Machine().Change(tavio::ChangeKind::Edit, [](CProcessor& p) { p.m_memory[0] = 0x77; });
    EXPECT_FALSE(window->AssembleAndLoad());
    EXPECT_EQ(Cpu().m_memory[0], 0x77);
    EXPECT_EQ(window->StatusText(), "エラーが 1 個あるので読み込みません");
}

TEST_F(SourceWindowTest, CtrlReturnLoadsAsOpenDoesAndF8TakesItBack) {
    dlg->Machine().Change(tavio::ChangeKind::Edit, [](CProcessor& p) {
        p.m_memory[0x1FF] = 0x55;
        p.m_ACC = 0x12;
        p.m_phase = 2;
    });
    dlg->RefreshPanel(1);
    Write(kTour);
    tk::testing::MessageBoxRecorder boxes;
    window->Editor()->setFocus();
    WindowKey(Qt::Key_Return, Qt::ControlModifier);
    for (std::size_t i = 0; i < CProcessor::kMemorySize; ++i)
        EXPECT_EQ(Cpu().m_memory[i], i < kTourBytes.size() ? kTourBytes[i] : 0) << i;
    EXPECT_EQ(Cpu().m_ACC, 0);
    EXPECT_EQ(Cpu().m_phase, 0);
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0 + 0x0A), "31");
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_EQ(window->StatusText(), "読み込みました: 15 バイト");
    EXPECT_EQ(LiveLine().rfind("ソースを読み込みました", 0), 0u) << LiveLine();
    // The editor's text is unchanged by Ctrl+Return.
    EXPECT_EQ(window->Editor()->toPlainText(), QString(kTour));

    WindowKey(Qt::Key_F8);
    EXPECT_EQ(Cpu().m_memory[0], 0);
    EXPECT_EQ(Cpu().m_memory[0x1FF], 0x55);
    EXPECT_EQ(Cpu().m_ACC, 0x12);
    EXPECT_EQ(Cpu().m_phase, 2);
    EXPECT_EQ(Text(IDC_DATA_CELL0 + 0xFF), "55");
}

TEST_F(SourceWindowTest, PcLineFollowsTheSourceAndTheListingWhenMemoryDiffers) {
    Write(kTour);
    ASSERT_TRUE(window->AssembleAndLoad());
    EXPECT_TRUE(window->FollowingSource());
    EXPECT_EQ(PcLine(), 2);
    // F6 in the source window steps as on the panel: one instruction at a time.
    const int lines[] = {3, 4, 5, 6, 7, 5, 6, 7, 5, 6, 7, 8, 9};
    for (int line : lines) {
        WindowKey(Qt::Key_F6);
        EXPECT_EQ(PcLine(), line);
    }
    EXPECT_EQ(Cpu().m_memory[0x181], 0x08);
    // Phases inside an instruction keep its line.
    WindowKey(Qt::Key_F9);
    WindowKey(Qt::Key_F5);
    EXPECT_EQ(Cpu().m_phase, 1);
    EXPECT_EQ(PcLine(), 8);

    // A byte of the program changed by hand: the listing of memory is followed instead.
    dlg->Machine().Change(tavio::ChangeKind::Edit, [](CProcessor& p) { p.m_memory[0x0D] = 0x82; });
    dlg->RefreshPanel(1);
    window->Sync();
    EXPECT_FALSE(window->FollowingSource());
    EXPECT_EQ(window->Tabs()->currentWidget(), window->ListingView());
    EXPECT_EQ(window->Editor()->CurrentBlock(), -1);
    const QTextBlock current =
        window->ListingView()->document()->findBlockByNumber(window->ListingView()->CurrentBlock());
    EXPECT_TRUE(current.text().startsWith("0C :   75 82")) << current.text().toStdString();
    // Taken back, it is the source's again.
    WindowKey(Qt::Key_F8);
    window->Sync();
    EXPECT_TRUE(window->FollowingSource());
    EXPECT_EQ(PcLine(), 8);
}

// The listing is redrawn by replacing only the lines that differ: through changes that keep
// its lines, add some, remove some and shift the walk, it reads exactly as the whole listing.
TEST_F(SourceWindowTest, LiveListingMatchesTheWholeListingThroughChanges) {
    window->Tabs()->setCurrentWidget(window->ListingView());
    std::mt19937 random(7);
    // (index, value): data stores, two-byte opcodes where one-byte ones were, the end mark 0F
    // early and late, and random bytes.
    const std::vector<std::pair<int, int>> fixed = {
        {0x180, 0x01}, {0x180, 0x62}, {0x000, 0x62}, {0x001, 0x0F}, {0x000, 0x0F}, {0x000, 0x00},
        {0x001, 0x00}, {0x1FF, 0x62}, {0x1FE, 0x0F}, {0x1FE, 0x00}, {0x100, 0x75}};
    for (int round = 0; round < 60; ++round) {
        const std::pair<int, int> store =
            round < static_cast<int>(fixed.size())
                ? fixed[static_cast<std::size_t>(round)]
                : std::pair<int, int>{static_cast<int>(random() % 512),
                                      static_cast<int>(random() % 256)};
        dlg->Machine().Change(tavio::ChangeKind::Edit, [&](CProcessor& p) {
            p.m_memory[store.first] = static_cast<std::uint8_t>(store.second);
        });
        dlg->RefreshPanel(1);
        window->Sync();
        ASSERT_EQ(window->ListingView()->toPlainText().toStdString(),
                  std::string(tavio::DisassembleMemory(Cpu().m_memory)))
            << "round " << round;
    }
}

TEST_F(SourceWindowTest, EditsAboveKeepThePcOnItsStatement) {
    Write(kTour);
    ASSERT_TRUE(window->AssembleAndLoad());
    WindowKey(Qt::Key_F6);
    EXPECT_EQ(PcLine(), 3);
    QTextCursor c(window->Editor()->document());
    c.insertText("; one more line\n");
    EXPECT_EQ(PcLine(), 4);
}

TEST_F(SourceWindowTest, BreakpointsStopTheClockBeforeTheirInstruction) {
    Write(kTour);
    ASSERT_TRUE(window->AssembleAndLoad());
    dlg->SetDlgItemText(IDC_CLKFRQ, "0");
    // The breakpoint on line 8, ST ACC, (81) at 0C; and one on a comment line is refused.
    EXPECT_FALSE(window->ToggleBreakpointAtLine(0));
    ASSERT_TRUE(window->ToggleBreakpointAtLine(7));
    EXPECT_TRUE(window->Breakpoints().test(0x0C));
    EXPECT_EQ(window->Breakpoints().count(), 1u);
    EXPECT_EQ(MarkOf(IDC_PROGRAM_CELL0 + 0x0C), tk::Mark::Breakpoint);
    // and one on the loop's ADD, set with Ctrl+B on its line
    QTextCursor at(window->Editor()->document()->findBlockByNumber(4));
    window->Editor()->setTextCursor(at);
    window->Editor()->setFocus();
    WindowKey(Qt::Key_B, Qt::ControlModifier);
    EXPECT_TRUE(window->Breakpoints().test(0x06));

    WindowKey(Qt::Key_F7);
    QTRY_VERIFY(!dlg->Running());
    EXPECT_EQ(Cpu().m_PC, 0x06);
    EXPECT_EQ(Cpu().m_phase, 0);
    EXPECT_EQ(Cpu().m_ACC, 0x05);  // the ADD has not run
    EXPECT_EQ(LiveLine().rfind("ブレークポイント 06 の前で停止", 0), 0u) << LiveLine();
    EXPECT_EQ(PcLine(), 5);
    // Started on a breakpoint, the clock runs that instruction and stops at the next one.
    window->ToggleBreakpoint(0x06);
    WindowKey(Qt::Key_F7);
    QTRY_VERIFY(!dlg->Running());
    EXPECT_EQ(Cpu().m_PC, 0x0C);
    EXPECT_EQ(Cpu().m_phase, 0);
    EXPECT_EQ(Cpu().m_ACC, 0x08);
    EXPECT_EQ(Cpu().m_memory[0x181], 0x00);  // the ST has not run
    EXPECT_EQ(PcLine(), 8);
    WindowKey(Qt::Key_F7);
    QTRY_VERIFY(!dlg->Running());
    EXPECT_TRUE(Cpu().m_halted);
    EXPECT_EQ(Cpu().m_memory[0x181], 0x08);
}

TEST_F(SourceWindowTest, ClickingALineSelectsItsCellsOnThePanel) {
    Write(kTour);
    window->CurrentAssembly();
    window->Editor()->ensureCursorVisible();
    const QTextBlock line = window->Editor()->document()->findBlockByNumber(6);  // BNZ at 0A
    const QRect r = window->Editor()->cursorRect(QTextCursor(line));
    QTest::mouseClick(window->Editor()->viewport(), Qt::LeftButton, {}, QPoint(20, r.center().y()));
    EXPECT_EQ(dlg->GetWidget()->focusWidget(), Widget(IDC_PROGRAM_CELL0 + 0x0A));
    EXPECT_EQ(Edit(IDC_PROGRAM_CELL0 + 0x0A)->selectedText(), "00");
}

TEST_F(SourceWindowTest, UnsavedSourceIsAskedForBeforePanelCloses) {
    std::vector<QString> asked;
    SourceWindow::Answer answer = SourceWindow::Answer::Cancel;
    SourceWindow::SetAnswerer([&](const QString& q) {
        asked.push_back(q);
        return answer;
    });
    // No source: the panel closes as ever, nothing asked.
    EXPECT_TRUE(window->MayClosePanel());
    Write(kTour);
    EXPECT_TRUE(window->HasUnsavedSource());
    QTest::keyClick(dlg->GetWidget()->focusWidget(), Qt::Key_Escape);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "ソースが保存されていません. パネルを閉じる前に保存しますか?");
    EXPECT_TRUE(dlg->GetWidget()->isVisible());  // cancelled: the panel stays

    // Save: through the chooser, to a file.
    const std::string path = testing::TempDir() + "views_tour.tas";
    std::remove(path.c_str());
    std::vector<SourceWindow::ChooserRequest> requests;
    SourceWindow::SetChooser([&](const SourceWindow::ChooserRequest& request) {
        requests.push_back(request);
        return QString::fromStdString(path);
    });
    answer = SourceWindow::Answer::Save;
    EXPECT_TRUE(window->MayClosePanel());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].open);
    EXPECT_EQ(requests[0].title, "名前を付けて保存");
    EXPECT_EQ(requests[0].filters,
              (QStringList{"TAVIO アセンブラ ソース (*.tas *.asm)", "すべてのファイル (*)"}));
    std::ifstream in(path, std::ios::binary);
    std::stringstream saved;
    saved << in.rdbuf();
    EXPECT_EQ(saved.str(), kTour);
    EXPECT_FALSE(window->HasUnsavedSource());
    EXPECT_EQ(window->windowTitle(), "views_tour.tas - TAVIO ソース");

    // Opening another file asks about unsaved text too; Discard lets it go.
    Write("HLT\n");
    answer = SourceWindow::Answer::Discard;
    EXPECT_TRUE(window->OpenSource());
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_EQ(window->Editor()->toPlainText(), QString(kTour));
}

TEST_F(SourceWindowTest, OpenRefusesWhatItCouldNotSaveBack) {
    const std::string path = testing::TempDir() + "views_latin1.tas";
    {
        std::ofstream out(path, std::ios::binary);
        out << "; caf\xE9\n HLT\n";
    }
    tk::testing::MessageBoxRecorder boxes;
    SourceWindow::SetAnswerer([](const QString&) { return SourceWindow::Answer::Discard; });
    // QMessageBox::warning is modal: answered by closing it as soon as it shows.
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    EXPECT_FALSE(window->OpenSourceFile(QString::fromStdString(path)));
    EXPECT_TRUE(window->Editor()->toPlainText().isEmpty());
}

TEST_F(SourceWindowTest, ControlsHaveAccessibleNames) {
    EXPECT_EQ(window->Editor()->accessibleName(), "ソース");
    EXPECT_EQ(window->ListingView()->accessibleName(), "メモリの逆アセンブル");
    EXPECT_EQ(window->DiagnosticList()->accessibleName(), "エラーと警告");
    EXPECT_EQ(window->LoadButton()->accessibleName(), "アセンブルして読み込む");
    EXPECT_TRUE(window->LoadButton()->toolTip().contains("Ctrl+Return"));
    for (const QPushButton* b : window->findChildren<QPushButton*>()) {
        EXPECT_FALSE(b->accessibleName().isEmpty()) << b->text().toStdString();
        EXPECT_EQ(b->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    }
}

}  // namespace

namespace {

TEST_F(SourceWindowTest, F1OpensTheReferenceF2AndEscDoNothingTheLogFollows) {
    Write(kTour);
    ASSERT_TRUE(window->AssembleAndLoad());
    window->Editor()->setFocus();
    WindowKey(Qt::Key_F2);  // All Reset is the panel's alone
    EXPECT_EQ(Cpu().m_memory[0], 0x62);
    WindowKey(Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(dlg->GetWidget()->isVisible());

    auto* log = window->Log();
    ASSERT_NE(log, nullptr);
    const int before = log->LineCount();
    WindowKey(Qt::Key_F5);
    EXPECT_EQ(log->LineCount(), before + 1);
    EXPECT_TRUE(log->LineText(log->LineCount() - 1).contains("MAR ← PC"))
        << log->LineText(log->LineCount() - 1).toStdString();

    WindowKey(Qt::Key_F1);
    auto* reference = window->Reference();
    ASSERT_NE(reference, nullptr);
    EXPECT_TRUE(reference->isVisible());
    // F1 on the panel is still Reset: registers back to 0, the reference stays as it was.
    dlg->GetWidget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg->GetWidget()));
    Key(Qt::Key_F1);
    EXPECT_EQ(Cpu().m_phase, 0);
    EXPECT_EQ(Cpu().m_memory[0], 0x62);
}

}  // namespace

namespace {

TEST_F(SourceWindowTest, FailedSaveKeepsTheOldFileAndTheSourceUnsaved) {
    const std::string path = testing::TempDir() + "views_full_disk.tas";
    {
        std::ofstream out(path, std::ios::binary);
        out << "; old\n";
    }
    Write(kTour);
    tavio::testing::FileFaultInjector full(tavio::testing::FileFaultInjector::Call::write, ENOSPC);
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    EXPECT_FALSE(window->SaveSourceTo(QString::fromStdString(path)));
    std::ifstream in(path, std::ios::binary);
    std::stringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(kept.str(), "; old\n");
    EXPECT_TRUE(window->HasUnsavedSource());
    EXPECT_TRUE(window->Path().isEmpty());
}

}  // namespace
