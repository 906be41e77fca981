// The source window on the offscreen platform, with the real panel beside it.
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QTreeView>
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
    // frameGeometry includes the title bar and borders, so the window frames must not overlap
    // either.
    EXPECT_FALSE(window->frameGeometry().intersects(panel))
        << panel.x() << "," << panel.y() << " " << panel.width() << "x" << panel.height() << " / "
        << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
        << window->frameGeometry().width() << "x" << window->frameGeometry().height();
    EXPECT_EQ(window->windowTitle(), "無題 - TAVIO ソース");
    // The first F12 goes to the source window and hides it. The next has to go to the panel,
    // because a hidden window cannot take keys.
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
    Write("L: LD ACC, 7FH ; c\n*** TAVIO listing\n  *LD ACC, 05\nX: DB 2*3\n");
    QTextBlock block = window->Editor()->document()->firstBlock();
    const auto formatAt = [&](int column) {
        for (const QTextLayout::FormatRange& r : block.layout()->formats())
            if (column >= r.start && column < r.start + r.length) return r.format;
        return QTextCharFormat();
    };
    AsmHighlighter h(nullptr);
    h.SetBackgrounds(window->Editor()->CurrentColours().base,
                     window->Editor()->CurrentColours().pcLine);
    EXPECT_EQ(formatAt(0).foreground(), h.Format(K::Label).foreground());
    EXPECT_EQ(formatAt(3).foreground(), h.Format(K::Mnemonic).foreground());
    EXPECT_EQ(formatAt(6).foreground(), h.Format(K::Register).foreground());
    EXPECT_EQ(formatAt(11).foreground(), h.Format(K::Number).foreground());
    EXPECT_EQ(formatAt(16).foreground(), h.Format(K::Comment).foreground());
    // A line whose first character other than a blank is `*` is a comment, to its end.
    block = block.next();
    EXPECT_EQ(formatAt(0).foreground(), h.Format(K::Comment).foreground());
    EXPECT_EQ(formatAt(10).foreground(), h.Format(K::Comment).foreground());
    block = block.next();
    EXPECT_EQ(formatAt(2).foreground(), h.Format(K::Comment).foreground());
    EXPECT_EQ(formatAt(4).foreground(), h.Format(K::Comment).foreground());
    block = block.next();  // elsewhere `*` is no comment
    EXPECT_EQ(formatAt(8).foreground(), h.Format(K::Number).foreground());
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

// Lines deleted and typed again: the PC line comes from the line numbers of the text as it is,
// never from the lines that were removed; an edit that changes what the text places leaves
// the editor without a PC line and the listing following PC.
TEST_F(SourceWindowTest, PcLineFollowsDeletedAndRetypedLines) {
    Write(kTour);
    ASSERT_TRUE(window->AssembleAndLoad());
    for (int i = 0; i < 4; ++i)
        WindowKey(Qt::Key_F6);
    ASSERT_EQ(Cpu().m_PC, 0x08);
    ASSERT_EQ(PcLine(), 6);  // SUB IX, 01
    QTextDocument* document = window->Editor()->document();
    const auto removeLines = [&](int first, int count) {
        QTextCursor c(document->findBlockByNumber(first - 1));
        c.setPosition(document->findBlockByNumber(first - 1 + count).position(),
                      QTextCursor::KeepAnchor);
        c.removeSelectedText();
    };
    // The loop's two lines deleted, a comment typed, the two lines typed again below it.
    removeLines(5, 2);
    window->Sync();
    QTextCursor c(document->findBlockByNumber(4));
    c.insertText("; typed afterwards\nLOOP:   ADD ACC, 01\n        SUB IX, 01\n");
    EXPECT_EQ(PcLine(), 7);
    EXPECT_EQ(document->findBlockByNumber(6).text().trimmed(), "SUB IX, 01");
    EXPECT_TRUE(window->FollowingSource());
    // The first line deleted: everything moves up by one.
    removeLines(1, 1);
    EXPECT_EQ(PcLine(), 6);
    EXPECT_EQ(document->findBlockByNumber(5).text().trimmed(), "SUB IX, 01");
    // An operand changed: the text no longer places what was loaded.
    removeLines(1, 1);  // LD ACC, 05
    EXPECT_EQ(PcLine(), 0);
    EXPECT_EQ(window->Tabs()->currentWidget(), window->Editor());  // not taken from the typist
    EXPECT_TRUE(window->StatusText().startsWith("ソースが読み込んだものと違います"))
        << window->StatusText().toStdString();
    window->Tabs()->setCurrentWidget(window->ListingView());
    window->Sync();
    ASSERT_GE(window->ListingView()->CurrentBlock(), 0);
    EXPECT_TRUE(window->ListingView()
                    ->document()
                    ->findBlockByNumber(window->ListingView()->CurrentBlock())
                    .text()
                    .startsWith("08"));
    // Typed back as it was: the PC line returns.
    QTextCursor(document).insertText("        LD  ACC, 05\n");
    EXPECT_EQ(PcLine(), 6);
}

// The status line says the latest thing: a breakpoint set, then the stop, then HLT; after
// HLT the HLT's line is where it stopped.
TEST_F(SourceWindowTest, StatusLineAndPcLineAfterStopAndHlt) {
    Write(kTour);
    ASSERT_TRUE(window->AssembleAndLoad());
    EXPECT_EQ(window->StatusText(), "読み込みました: 15 バイト");
    window->Sync();
    EXPECT_EQ(window->StatusText(), "読み込みました: 15 バイト");
    dlg->SetDlgItemText(IDC_CLKFRQ, "0");
    window->ToggleBreakpoint(0x0C);
    EXPECT_EQ(window->StatusText(), "ブレークポイント 0C を設定");
    WindowKey(Qt::Key_F7);
    QTRY_VERIFY(!dlg->Running());
    window->Sync();
    EXPECT_TRUE(window->StatusText().startsWith("ブレークポイント 0C の前で停止"))
        << window->StatusText().toStdString();
    WindowKey(Qt::Key_F7);
    QTRY_VERIFY(!dlg->Running());
    ASSERT_TRUE(Cpu().m_halted);
    EXPECT_EQ(PcLine(), 9);  // HLT
    EXPECT_EQ(window->StatusText(), "停止: HLT (PC 0F)");
    WindowKey(Qt::Key_F9);
    window->Sync();
    EXPECT_EQ(PcLine(), 9);  // back before the HLT: it is the next instruction
    EXPECT_FALSE(window->StatusText().startsWith("停止")) << window->StatusText().toStdString();
}

TEST_F(SourceWindowTest, SaveAddsTheSourceSuffixToANameWithout) {
    const std::pair<const char*, const char*> cases[] = {
        {"/tmp/x/tour", "/tmp/x/tour.tas"},     {"/tmp/x/tour.tas", "/tmp/x/tour.tas"},
        {"/tmp/x/tour.asm", "/tmp/x/tour.asm"}, {"/tmp/x.d/tour", "/tmp/x.d/tour.tas"},
        {"/tmp/x/tour.txt", "/tmp/x/tour.txt"},
    };
    for (const auto& [chosen, saved] : cases)
        EXPECT_EQ(SourceWindow::WithSourceSuffix(chosen), saved) << chosen;
    const std::string path = testing::TempDir() + "views_suffix";
    std::remove((path + ".tas").c_str());
    int asked = 0;
    SourceWindow::SetChooser([&](const SourceWindow::ChooserRequest&) {
        ++asked;
        return QString::fromStdString(path);
    });
    Write(kTour);
    WindowKey(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(asked, 1);
    EXPECT_EQ(window->Path().toStdString(), path + ".tas");
    std::ifstream in(path + ".tas", std::ios::binary);
    EXPECT_TRUE(in.good());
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
    // The clock needs the event loop to run, and QTRY_VERIFY runs it until the machine stops or
    // the wait times out.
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
    // The breakpoint at 0C is still set and the clock starts right on it, so this run must get
    // past it, do the ST and end at the HLT.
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
    // By id: asking for the cell's widget would move the grid's one edit box there itself.
    EXPECT_EQ(FocusedId(), IDC_PROGRAM_CELL0 + 0x0A);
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
        // A lone E9 is é in Latin-1 but not valid UTF-8, where it would need two continuation
        // bytes and finds a line end instead. Text decoded with a replacement character could not
        // be written back as the same bytes.
        out << "; caf\xE9\n HLT\n";
    }
    tk::testing::MessageBoxRecorder boxes;
    SourceWindow::SetAnswerer([](const QString&) { return SourceWindow::Answer::Discard; });
    // QMessageBox::warning is modal: answered by closing it as soon as it shows.
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    // The call does not return while the warning is open. The timer was queued before it, so it
    // fires inside the warning's own event loop and closes it; queued afterwards it would come too
    // late.
    EXPECT_FALSE(window->OpenSourceFile(QString::fromStdString(path)));
    EXPECT_TRUE(window->Editor()->toPlainText().isEmpty());
}

TEST_F(SourceWindowTest, ControlsHaveAccessibleNames) {
    EXPECT_EQ(window->Editor()->accessibleName(), "ソース");
    EXPECT_EQ(window->ListingView()->accessibleName(), "メモリの逆アセンブル");
    EXPECT_EQ(window->DiagnosticList()->accessibleName(), "エラーと警告");
    EXPECT_EQ(window->LoadButton()->accessibleName(), "アセンブルして読み込む");
    EXPECT_TRUE(window->LoadButton()->toolTip().contains("Ctrl+Return"));
    // Going through all the push buttons also covers ones not named above, including any added
    // later.
    for (const QPushButton* b : window->findChildren<QPushButton*>()) {
        EXPECT_FALSE(b->accessibleName().isEmpty()) << b->text().toStdString();
        // Focus policies are sets of bits. Masking out TabFocus accepts StrongFocus too, which
        // includes it, and rejects a button that takes focus by click alone.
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
    // Loading may already have left lines in the log, so the test counts from here: one F5 runs
    // one phase and must add exactly one line.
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
    // The F5 above left the machine inside an instruction, so phase 0 shows that the reset took
    // place. The 0x62 still at address 0 shows that it cleared no program.
    EXPECT_EQ(Cpu().m_phase, 0);
    EXPECT_EQ(Cpu().m_memory[0], 0x62);
}

// Taking back a Reset, or a reload of the source, moves the log's marker over its lines and
// adds none: the phases before it are not shown again as if they had run.
TEST_F(SourceWindowTest, TakingBackAResetOrAReloadMovesTheLogsMarkerOnly) {
    Load({0x62, 0x05, 0xB2, 0x01, 0x30, 0x02});
    auto* log = window->Log();
    ASSERT_NE(log, nullptr);
    dlg->GetWidget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg->GetWidget()));
    for (int i = 0; i < 3; ++i)
        Key(Qt::Key_F5);
    const int lines = log->LineCount();
    ASSERT_GE(lines, 3);
    std::vector<QString> texts;
    for (int i = 0; i < lines; ++i)
        texts.push_back(log->LineText(i));
    EXPECT_TRUE(texts.back().contains("P2  MAR ← PC = 01")) << texts.back().toStdString();

    const auto unchanged = [&](int more) {
        ASSERT_EQ(log->LineCount(), lines + more);
        for (int i = 0; i < lines; ++i)
            EXPECT_EQ(log->LineText(i), texts[static_cast<std::size_t>(i)]) << i;
    };
    Key(Qt::Key_F1);  // Reset
    unchanged(1);
    EXPECT_EQ(log->Marker(), lines + 1);
    EXPECT_TRUE(log->LineText(lines).contains("Reset")) << log->LineText(lines).toStdString();
    Key(Qt::Key_F8);
    EXPECT_EQ(LiveLine().rfind("取り消し: Reset", 0), 0u) << LiveLine();
    unchanged(1);
    EXPECT_EQ(log->Marker(), lines);

    // A reload from the source: two entries (the reset of an Open and the bytes), both taken
    // back by one F8.
    Write("        LD ACC, 07\n        HLT\n");
    ASSERT_TRUE(window->AssembleAndLoad());
    unchanged(2);
    EXPECT_EQ(log->Marker(), lines + 2);
    Key(Qt::Key_F8);
    EXPECT_EQ(LiveLine().rfind("取り消し: 開く", 0), 0u) << LiveLine();
    unchanged(2);
    EXPECT_EQ(log->Marker(), lines);
    EXPECT_EQ(Cpu().m_memory[0], 0x62);
    EXPECT_EQ(Cpu().m_phase, 3);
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
    // The fault is set up after the old file has been written and stays in force through the save,
    // whose writes then fail as on a full disk.
    tavio::testing::FileFaultInjector full(tavio::testing::FileFaultInjector::Call::write, ENOSPC);
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    EXPECT_FALSE(window->SaveSourceTo(QString::fromStdString(path)));
    std::ifstream in(path, std::ios::binary);
    std::stringstream kept;
    kept << in.rdbuf();
    // Truncating the target before writing would leave it empty here, so the old text shows that a
    // failed save does not touch it.
    EXPECT_EQ(kept.str(), "; old\n");
    EXPECT_TRUE(window->HasUnsavedSource());
    // The path must stay empty too. Taking on the new name after a failed save would tie the
    // window to a file that holds other text.
    EXPECT_TRUE(window->Path().isEmpty());
}

}  // namespace

namespace {

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Open, then save without an edit: the same bytes, whatever line ends, byte-order mark and
// lone CRs the file had. A lone CR shows as the mark on its line, where the assembler sees it
// (one erroneous line, not two valid ones); an edit keeps the file's kind of line end.
TEST_F(SourceWindowTest, SaveWritesBackWhatWasOpened) {
    struct Case {
        const char* name;
        std::string bytes;
        int lines;  // as the editor shows them
    };
    const Case cases[] = {
        {"LF", " LD ACC, 05\n HLT\n", 3},
        {"CR LF", " LD ACC, 05\r\n HLT\r\n", 3},
        {"mark and CR LF", "\xEF\xBB\xBF LD ACC, 05\r\n HLT\r\n", 3},
        {"no last line end", " LD ACC, 05\n HLT", 2},
        {"lone CR", " LD ACC, 05\r HLT\n", 2},
        {"mixed", " LD ACC, 05\r\n HLT\n", 3},
        {"only a line end", "\n", 2},
        {"empty lines at the end", " HLT\r\n\r\n\r\n", 4},
        {"no-break space", " HLT ;\xC2\xA0x\n", 2},
        {"empty", "", 1},
    };
    SourceWindow::SetAnswerer([](const QString&) { return SourceWindow::Answer::Discard; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = testing::TempDir() + "views_form.tas";
        const std::string saved = testing::TempDir() + "views_form_saved.tas";
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << c.bytes;
        }
        ASSERT_TRUE(window->OpenSourceFile(QString::fromStdString(path)));
        EXPECT_EQ(window->Editor()->blockCount(), c.lines);
        ASSERT_TRUE(window->SaveSourceTo(QString::fromStdString(saved)));
        EXPECT_EQ(FileBytes(saved), c.bytes);
    }

    // The lone CR: one line with an error, as tavio asm reads the file.
    const std::string path = testing::TempDir() + "views_cr.tas";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "LD ACC, 05\rHLT\n";
    }
    ASSERT_TRUE(window->OpenSourceFile(QString::fromStdString(path)));
    EXPECT_EQ(window->Editor()->toPlainText(), QString::fromUtf8("LD ACC, 05\u240DHLT\n"));
    EXPECT_FALSE(window->CurrentAssembly().diagnostics.empty());
    EXPECT_FALSE(window->AssembleAndLoad());

    // An edit to a CR LF file: the new line ends with CR LF too.
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "\xEF\xBB\xBF HLT\r\n";
    }
    ASSERT_TRUE(window->OpenSourceFile(QString::fromStdString(path)));
    window->Editor()->moveCursor(QTextCursor::Start);
    window->Editor()->insertPlainText(" LD ACC, 05\n");
    ASSERT_TRUE(window->SaveSourceTo(QString::fromStdString(path)));
    EXPECT_EQ(FileBytes(path), "\xEF\xBB\xBF LD ACC, 05\r\n HLT\r\n");
}

// Closing the panel with hand-typed memory, registers or flags not saved since the last
// Open, Save or All Reset.
class CloseQuestionTest : public PanelTest {
  protected:
    void SetUp() override {
        PanelTest::SetUp();
        SourceWindow::SetAnswerer([this](const QString& q) {
            asked.push_back(q.toStdString());
            return answer;
        });
    }
    void TearDown() override {
        SourceWindow::SetAnswerer(nullptr);
        PanelTest::TearDown();
    }
    bool Closes() {
        Key(Qt::Key_Escape);
        return !dlg->GetWidget()->isVisible();
    }
    std::vector<std::string> asked;
    SourceWindow::Answer answer = SourceWindow::Answer::Cancel;
};

constexpr const char* kTypedQuestion =
    "手入力したメモリ・レジスタ・フラグが保存されていません. パネルを閉じる前に保存しますか?";

TEST_F(CloseQuestionTest, NothingTypedClosesAtOnce) {
    Load({0x62, 0x05});  // memory the program put there, not typed
    Key(Qt::Key_F5);
    EXPECT_TRUE(Closes());
    EXPECT_TRUE(asked.empty());
}

TEST_F(CloseQuestionTest, TypedCellsRegistersOrFlagsAreAskedForWhateverTheHideBoxSays) {
    const int typed[] = {IDC_PROGRAM_CELL0 + 3, IDC_DATA_CELL0 + 0x81, IDC_ACC};
    for (int id : typed) {
        asked.clear();
        answer = SourceWindow::Answer::Cancel;
        Check(IDC_HIDE_DIALOGS, true);
        SetText(id, "7F");
        EXPECT_FALSE(Closes()) << id;  // cancelled: the panel stays
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], kTypedQuestion);
        Key(Qt::Key_F5);  // read into the processor: still unsaved
        EXPECT_FALSE(Closes());
        EXPECT_EQ(asked.size(), 2u);
        Key(Qt::Key_F2);  // All Reset: nothing typed is left
        EXPECT_TRUE(dlg->GetWidget()->isVisible());
        asked.clear();
        dlg->GetWidget()->show();
    }
    // A flag box ticked by hand, then Discard.
    Check(IDC_CF, true);
    answer = SourceWindow::Answer::Discard;
    EXPECT_TRUE(Closes());
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(CloseQuestionTest, SaveThenCloseAndOpenForgetWhatWasTyped) {
    tk::testing::MessageBoxRecorder boxes;
    const std::string map = testing::TempDir() + "close_question.map";
    std::remove(map.c_str());
    std::optional<std::string> chosen;  // the chooser cancelled first
    tk::testing::FileDialogAnswerer chooser(
        [&](const tk::testing::FileDialogRequest&) { return chosen; });
    SetText(IDC_PROGRAM_CELL0, "62");
    answer = SourceWindow::Answer::Save;
    EXPECT_FALSE(Closes());  // Save, but the chooser was cancelled: nothing lost
    ASSERT_EQ(chooser.Requests().size(), 1u);
    chosen = map;
    EXPECT_TRUE(Closes());
    EXPECT_EQ(chooser.Requests().size(), 2u);
    std::ifstream in(map, std::ios::binary);
    std::string first(2, '?');
    in.read(first.data(), 2);
    EXPECT_EQ(first, "62");

    // Saved with the panel's Save: closes without a question; so after an Open.
    dlg->GetWidget()->show();
    asked.clear();
    SetText(IDC_PROGRAM_CELL0, "0F");
    Click(IDC_SAVE);
    EXPECT_TRUE(Closes());
    dlg->GetWidget()->show();
    SetText(IDC_PROGRAM_CELL0, "0E");
    Click(IDC_OPEN);
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0), "0F");
    EXPECT_TRUE(Closes());
    EXPECT_TRUE(asked.empty());
}

TEST_F(CloseQuestionTest, TypedMemoryAndUnsavedSourceAreOneQuestion) {
    Key(Qt::Key_F12);
    SourceWindow* window = dlg->SourceWindow();
    ASSERT_NE(window, nullptr);
    window->Editor()->insertPlainText("HLT\n");
    dlg->GetWidget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg->GetWidget()));
    SetText(IDC_DATA_CELL0, "01");
    EXPECT_FALSE(Closes());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0],
              "手入力したメモリ・レジスタ・フラグと, ソースが保存されていません. "
              "パネルを閉じる前に両方を保存しますか?");
    // Save: the map, then the source, each through its chooser.
    tk::testing::MessageBoxRecorder boxes;
    const std::string base = testing::TempDir() + "close_both";
    std::vector<std::string> paths = {base + ".map", base + ".tas"};
    for (const std::string& p : paths)
        std::remove(p.c_str());
    std::size_t next = 0;
    tk::testing::FileDialogAnswerer chooser(
        [&](const tk::testing::FileDialogRequest&) { return paths.at(next++); });
    SourceWindow::SetChooser([&](const SourceWindow::ChooserRequest& request) {
        EXPECT_FALSE(request.open);
        return QString::fromStdString(paths.at(next++));
    });
    answer = SourceWindow::Answer::Save;
    EXPECT_TRUE(Closes());
    SourceWindow::SetChooser(nullptr);
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(next, 2u);
    EXPECT_FALSE(window->HasUnsavedSource());
    for (const std::string& p : paths)
        EXPECT_TRUE(std::ifstream(p).good()) << p;
}

// Ctrl+O, Ctrl+S and Ctrl+D are the file commands' buttons, and their tooltips say so.
TEST_F(CloseQuestionTest, CtrlKeysPressTheFileButtons) {
    tk::testing::FileDialogAnswerer chooser(
        [](const tk::testing::FileDialogRequest&) { return std::nullopt; });
    const std::tuple<Qt::Key, int, bool, const char*> cases[] = {
        {Qt::Key_O, IDC_OPEN, true, "メモリマップ"},
        {Qt::Key_S, IDC_SAVE, false, "メモリマップ"},
        {Qt::Key_D, IDC_DISASSEMBLE, false, "アセンブル"},
    };
    Focus(IDC_PROGRAM_CELL0 + 5);
    for (const auto& [key, id, open, filter] : cases) {
        const std::size_t before = chooser.Requests().size();
        Key(key, Qt::ControlModifier);
        ASSERT_EQ(chooser.Requests().size(), before + 1) << id;
        EXPECT_EQ(chooser.Requests().back().open, open);
        EXPECT_NE(chooser.Requests().back().filters.at(0).label.find(filter), std::string::npos);
        const char name = static_cast<char>('A' + (key - Qt::Key_A));
        EXPECT_NE(Widget(id)->toolTip().indexOf(QString("(Ctrl+%1)").arg(name)), -1)
            << Widget(id)->toolTip().toStdString();
    }
    // Shift or Alt with them, and the letters alone, are left to the focused box.
    Key(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    Key(Qt::Key_S, Qt::AltModifier | Qt::ControlModifier);
    EXPECT_EQ(chooser.Requests().size(), 3u);
    Edit(IDC_PROGRAM_CELL0 + 5)->selectAll();
    Key(Qt::Key_D);
    EXPECT_EQ(chooser.Requests().size(), 3u);
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0 + 5), "D");
}

}  // namespace

// Inside the window the editor gets the height first; the log below it gets between 5 and 10
// of its lines: 1366 x 768 and 1920 x 1080 as the placement gives them.
TEST_F(SourceWindowTest, EditorGetsTheHeightFirstAndTheLogItsLines) {
    for (int i = 0; i < 14; ++i)
        Key(Qt::Key_F5);  // lines in the log, so that its rows have their height
    window->Sync();
    auto* tree = window->Log()->findChild<QTreeView*>();
    ASSERT_NE(tree, nullptr);
    ASSERT_GT(tree->model()->rowCount(), 10);
    struct Screen {
        int width, height, editorAtLeast, logAtLeast, logAtMost;
    };
    const Screen screens[] = {
        {465, 768, 15, 5, 10}, {510, 1080, 20, 10, 10}, {379, 800, 15, 5, 10}};
    for (const Screen& s : screens) {
        window->SetClientSize(QSize(s.width, s.height));
        window->FitPanes();
        QApplication::processEvents();
        const int editorLines =
            window->Editor()->viewport()->height() / window->Editor()->fontMetrics().lineSpacing();
        const int logLines = tree->viewport()->height() / tree->sizeHintForRow(0);
        EXPECT_GE(editorLines, s.editorAtLeast) << s.width << "x" << s.height;
        EXPECT_GE(logLines, s.logAtLeast) << s.width << "x" << s.height;
        EXPECT_LE(logLines, s.logAtMost + 1) << s.width << "x" << s.height;
        // The window is no wider than asked: every button still fits.
        EXPECT_EQ(window->width(), s.width);

        EXPECT_LE(window->LoadButton()->geometry().right(), window->width());
    }
    // The diagnostics share the pane as a tab, with their count; a refused load shows them.
    Write("        BNZ LOP\n");
    EXPECT_FALSE(window->AssembleAndLoad());
    EXPECT_EQ(window->LowerTabs()->currentWidget(), window->DiagnosticList());
    EXPECT_EQ(window->LowerTabs()->tabText(1), "エラーと警告 1(&E)");
}

// The zoom keys in the source window zoom the whole program: the panel, the window's fixed
// and proportional fonts, message boxes and choosers through the application's font; past
// 200 % the last step is the largest zoom at which the panel fits the screen.
TEST_F(SourceWindowTest, ZoomKeysZoomTheWholeProgram) {
    const double appAt100 = QApplication::font().pointSizeF();
    const double editorAt100 = window->Editor()->font().pointSizeF();
    for (int i = 0; i < 5; ++i)
        WindowKey(Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_EQ(dlg->ZoomPercent(), 200);
    EXPECT_NEAR(QApplication::font().pointSizeF(), appAt100 * 2, 0.01);
    EXPECT_NEAR(window->Editor()->font().pointSizeF(), editorAt100 * 2, 0.01);
    QMessageBox box(QMessageBox::Information, "t", "x");
    EXPECT_NEAR(box.font().pointSizeF(), appAt100 * 2, 0.01);
    WindowKey(Qt::Key_Equal, Qt::ControlModifier);
    const int last = dlg->ZoomPercent();
    EXPECT_GT(last, 200);
    EXPECT_LT(last, 250);
    const QRect screen = dlg->GetWidget()->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(dlg->GetWidget()->frameGeometry()));
    EXPECT_FALSE(dlg->FitsScreen(last + 1));
    WindowKey(Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_EQ(dlg->ZoomPercent(), last);  // nothing further
    WindowKey(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(dlg->ZoomPercent(), 200);
    WindowKey(Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(dlg->ZoomPercent(), 100);
    EXPECT_NEAR(QApplication::font().pointSizeF(), appAt100, 0.01);
    EXPECT_NEAR(window->Editor()->font().pointSizeF(), editorAt100, 0.01);
    // The window was placed again each time, always on the screen.
    EXPECT_TRUE(screen.contains(window->frameGeometry()));
}
