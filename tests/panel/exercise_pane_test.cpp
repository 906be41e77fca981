// The exercise pane offscreen, with the real panel beside the source window: open an exercise
// file, 採点 with Ctrl+T, choose a failed case, F9 back from the failure.
#include <QApplication>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <fstream>
#include <string>

#include "panel/views/code_editor.h"
#include "panel/views/exercise_pane.h"
#include "panel/views/phase_log.h"
#include "panel/views/source_window.h"
#include "panel_fixture.h"

using tavio::views::ExercisePane;
using tavio::views::SourceWindow;

namespace {

// An exercise file as `tavio exercise` writes it: two visible cases, one hidden case kept by
// the teacher.
constexpr const char* kExercise =
    "TAVIO exercise 1\n"
    "title: 合計\n"
    "hidden cases: 1\n"
    "--- task\n"
    "# 合計\n"
    "(80) から (83) の 4 バイトを足して (90) に置く.\n"
    "--- starter\n"
    "; ここに書く\n"
    "        HLT\n"
    "--- plan\n"
    "limit 100000\n"
    "case ramp\n"
    "poke (80) 10 20 30 40\n"
    "run\n"
    "expect mem (90) A0\n"
    "say \"(83) も足しましたか\"\n"
    "case zeros\n"
    "poke (80) 0 0 0 0\n"
    "run\n"
    "expect mem (90) 00\n";

// Forgets (83): 10 + 20 + 30 = 60 at (90).
constexpr const char* kForgetful =
    "        LD  ACC, (80)\n"
    "        ADD ACC, (81)\n"
    "        ADD ACC, (82)\n"
    "        ST  ACC, (90)\n"
    "        HLT\n";

class ExercisePaneTest : public PanelTest {
  protected:
    void SetUp() override {
        PanelTest::SetUp();
        Key(Qt::Key_F12);
        window = dlg->SourceWindow();
        ASSERT_NE(window, nullptr);
        path = std::string("/tmp/tavio-exercise-") + std::to_string(getpid()) + ".tavx";
        std::ofstream(path, std::ios::binary) << kExercise;
    }
    void TearDown() override {
        std::remove(path.c_str());
        SourceWindow::SetAnswerer(nullptr);
        PanelTest::TearDown();
    }
    const CProcessor& Cpu() { return dlg->Machine().Processor(); }

    SourceWindow* window = nullptr;
    std::string path;
};

TEST_F(ExercisePaneTest, OpenCheckChooseAFailedCaseAndStepBack) {
    ASSERT_TRUE(window->OpenSourceFile(QString::fromStdString(path)));
    ExercisePane* pane = window->ExerciseView();
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_EQ(pane->windowTitle(), "課題: 合計");
    EXPECT_TRUE(pane->Task()->toPlainText().contains("(80) から (83) の 4 バイトを足して"));
    EXPECT_EQ(window->Editor()->toPlainText(), "; ここに書く\n        HLT\n");
    EXPECT_EQ(pane->HiddenNote()->text(),
              "先生の採点では, このほかに非公開のケースが 1 個あります");

    window->Editor()->selectAll();
    window->Editor()->insertPlainText(kForgetful);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window->focusWidget() ? window->focusWidget() : window, Qt::Key_T,
                    Qt::ControlModifier);
    QListWidget* results = pane->Results();
    ASSERT_EQ(results->count(), 2);
    EXPECT_EQ(results->item(0)->text(),
              "× 不合格  ramp: mem 190 is 60, expected A0\nヒント: (83) も足しましたか");
    EXPECT_EQ(results->item(1)->text(), "○ 合格  zeros");

    // The failed case on the panel: the machine as the case left it, the cell as it shows it.
    QTest::mouseClick(results->viewport(), Qt::LeftButton, {},
                      results->visualItemRect(results->item(0)).center());
    EXPECT_EQ(Cpu().m_memory[0x190], 0x60);
    EXPECT_EQ(Cpu().m_memory[0x183], 0x40);
    EXPECT_TRUE(Cpu().m_halted);
    EXPECT_EQ(Text(IDC_DATA_CELL0 + 0x90), "60");
    // The phase log names the case's load after the case.
    EXPECT_TRUE(window->Log()->Text().contains(QString::fromUtf8("ケース ramp: メモリへ読み込み")))
        << window->Log()->Text().toStdString();

    // F9 steps back from the failure: the HLT is taken back, then the store.
    Key(Qt::Key_F9);
    EXPECT_FALSE(Cpu().m_halted);
    EXPECT_EQ(Cpu().m_PC, 0x08);
    Key(Qt::Key_F9);
    EXPECT_EQ(Cpu().m_PC, 0x06);
    EXPECT_EQ(Cpu().m_memory[0x190], 0x00);
    EXPECT_EQ(Text(IDC_DATA_CELL0 + 0x90), "00");

    // The pane folds away and comes back.
    pane->close();
    EXPECT_FALSE(pane->isVisible());
    pane->toggleViewAction()->trigger();
    EXPECT_TRUE(pane->isVisible());
}

// An exercise file dropped on the source window opens as Open opens it; saving the work onto
// an exercise file is refused and leaves the file as it was, whether the name comes from the
// chooser or is the one the window knows.
TEST_F(ExercisePaneTest, ADroppedExerciseOpensAndIsNeverSavedOver) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    ExercisePane* pane = window->ExerciseView();
    EXPECT_TRUE(pane->isVisible());
    EXPECT_EQ(pane->windowTitle(), "課題: 合計");
    EXPECT_EQ(window->Editor()->toPlainText(), "; ここに書く\n        HLT\n");
    EXPECT_TRUE(window->Path().isEmpty());  // the starter is a new source

    window->Editor()->selectAll();
    window->Editor()->insertPlainText(kForgetful);
    const QString exercise = QString::fromStdString(path);
    const auto refused = [&](const std::function<bool()>& save) {
        QString shown;
        QTimer::singleShot(0, [&shown] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->text();
                box->close();
            }
        });
        EXPECT_FALSE(save());
        return shown;
    };
    // Save As with the exercise file chosen.
    SourceWindow::SetChooser([&](const SourceWindow::ChooserRequest&) { return exercise; });
    EXPECT_TRUE(refused([&] {
                    return window->SaveSourceAs();
                }).startsWith("課題ファイル (.tavx) には保存しません"));
    // Ctrl+S on the new source asks for a name the same way.
    EXPECT_TRUE(refused([&] {
                    return window->SaveSource();
                }).startsWith("課題ファイル (.tavx) には保存しません"));
    SourceWindow::SetChooser(nullptr);
    QFile file(exercise);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), kExercise);
    EXPECT_TRUE(window->HasUnsavedSource());  // the work is still there, not saved
}

}  // namespace
