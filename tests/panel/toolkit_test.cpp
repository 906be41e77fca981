// The toolkit layer: dialog units, filters, timers, the key hook and the test seams.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "panel/toolkit/file_dialog.h"
#include "panel/toolkit/qt_support.h"
#include "panel/toolkit/test_seams.h"
#include "panel/toolkit/toolkit.h"

namespace {

TEST(DialogUnits, MulDivRoundsHalvesAwayFromZero) {
    EXPECT_EQ(tk::MulDiv(515, 7, 4), 901);   // 901.25
    EXPECT_EQ(tk::MulDiv(10, 7, 4), 18);     // 17.5
    EXPECT_EQ(tk::MulDiv(295, 13, 8), 479);  // 479.375
    EXPECT_EQ(tk::MulDiv(-10, 7, 4), -18);
    EXPECT_EQ(tk::MulDiv(3, 1, 2), 2);
    EXPECT_EQ(tk::MulDiv(1, 1, 4), 0);
    EXPECT_EQ(tk::AverageCharWidth(369), 7);  // 7.096
    EXPECT_EQ(tk::AverageCharWidth(286), 6);  // 5.5
    EXPECT_EQ(tk::AverageCharWidth(285), 5);
}

TEST(DialogUnits, ComeFromTheFontsLettersAndHeight) {
    QFont font(QStringLiteral("IPAPGothic"));
    font.setPointSize(9);
    const QFontMetrics metrics(font);
    const tk::DialogUnits u = tk::DialogUnitsFor(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    EXPECT_EQ(u.baseX, (letters + 26) / 52);
    EXPECT_EQ(u.baseY, metrics.ascent() + metrics.descent());
}

TEST(FileDialogFilter, ParsesLabelPatternPairsUpToTheDoubleBar) {
    using tk::FilterEntry;
    using V = std::vector<FilterEntry>;
    EXPECT_EQ(tk::ParseFilterText("TAVIO Emulator メモリマップファイル(*.*)|*.*||"),
              (V{{"TAVIO Emulator メモリマップファイル(*.*)", {"*.*"}}}));
    EXPECT_EQ(tk::ParseFilterText("Text|*.txt;*.map|All|*.*||ignored|*.x|"),
              (V{{"Text", {"*.txt", "*.map"}}, {"All", {"*.*"}}}));
    EXPECT_EQ(tk::ParseFilterText("Text|*.txt"), (V{{"Text", {"*.txt"}}}));
    EXPECT_EQ(tk::ParseFilterText("Lonely label||"), V{});
    EXPECT_EQ(tk::ParseFilterText(""), V{});
    EXPECT_EQ(tk::ParseFilterText("||"), V{});
}

TEST(FileDialogSeam, AnswersWithoutAWindowAndRecordsTheRequest) {
    tk::testing::FileDialogAnswerer answerer([](const tk::testing::FileDialogRequest& r) {
        return r.open ? std::optional<std::string>("/tmp/chosen.map") : std::nullopt;
    });
    CFileDialog open(true, nullptr, nullptr, 4102, "Map(*.*)|*.*||");
    ASSERT_EQ(open.DoModal(), IDOK);
    EXPECT_EQ(open.GetPathName(), "/tmp/chosen.map");
    CFileDialog save(false, nullptr, nullptr, 4102, "Map(*.*)|*.*||");
    EXPECT_EQ(save.DoModal(), IDCANCEL);
    EXPECT_EQ(save.GetPathName(), "");
    ASSERT_EQ(answerer.Requests().size(), 2u);
    EXPECT_TRUE(answerer.Requests()[0].open);
    EXPECT_EQ(answerer.Requests()[0].flags, 4102u);
    EXPECT_EQ(answerer.Requests()[1].filters.at(0).label, "Map(*.*)");
}

// A two-control dialog for the hook and timer tests.
const tk::DialogTemplate& SmallLayout() {
    static const tk::DialogTemplate layout = [] {
        tk::DialogTemplate t;
        t.caption = "small";
        t.fontFamilies = {"IPAPGothic"};
        t.cx = 100;
        t.cy = 60;
        t.controls = {
            {tk::ControlKind::Edit, 10, "", 5, 5, 40, 14,
             tk::kStyleBorder | tk::kStyleTabStop | tk::kStyleAutoHScroll},
            {tk::ControlKind::Button, 11, "Go", 5, 25, 40, 14, tk::kStyleTabStop},
        };
        return t;
    }();
    return layout;
}

class SmallDialog : public CDialog {
  public:
    SmallDialog() : CDialog(SmallLayout(), nullptr) {}
    bool PreTranslateMessage(MSG* msg) override {
        seen.push_back(*msg);
        return msg->message == WM_KEYDOWN && msg->wParam == 'Q';  // eats Q only
    }
    void OnTimer(UINT_PTR id) override {
        ticks.push_back(id);
        if (killOnTick) KillTimer(id);
        pending.push_back(MoreTicksPending());
    }
    long long OnTimerAhead(UINT_PTR /*id*/, long long ahead) override {
        const long long ran = std::min(ahead, aheadLimit);
        aheadTicks += ran;
        return ran;
    }
    bool killOnTick = false;
    long long aheadLimit = 0;  // ticks OnTimerAhead runs at most per call
    long long aheadTicks = 0;
    std::vector<bool> pending;  // MoreTicksPending() at the end of each OnTimer
    void OnGo() { ++clicks; }
    using CDialog::OnTimer;
    std::vector<MSG> seen;
    std::vector<UINT_PTR> ticks;
    int clicks = 0;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SmallDialog, CDialog)
ON_BN_CLICKED(11, &SmallDialog::OnGo)
END_MESSAGE_MAP()

class ToolkitDialogTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dlg.Create());
        dlg.ShowWindow(SW_SHOW);
        dlg.GetWidget()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.GetWidget()));
        edit = static_cast<QLineEdit*>(dlg.GetDlgItem(10)->GetWidget());
        edit->setFocus();
    }
    SmallDialog dlg;
    QLineEdit* edit = nullptr;
};

TEST_F(ToolkitDialogTest, HookSeesEveryKeyDownOnceBeforeTheControl) {
    QTest::keyClicks(edit, "aQb");
    EXPECT_EQ(edit->text(), QStringLiteral("ab"));  // Q consumed before the edit saw it
    ASSERT_EQ(dlg.seen.size(), 3u);
    EXPECT_EQ(dlg.seen[0].wParam, UINT('A'));
    EXPECT_EQ(dlg.seen[1].wParam, UINT('Q'));
    EXPECT_EQ(dlg.seen[0].window, &dlg);
    dlg.seen.clear();
    // An ignored key travels up to the dialog; the hook still counts it once.
    QTest::keyClick(edit, Qt::Key_F9);
    ASSERT_EQ(dlg.seen.size(), 1u);
    EXPECT_EQ(dlg.seen[0].message, WM_KEYDOWN);
    EXPECT_EQ(dlg.seen[0].wParam, 0x78u);
    // Held with Alt, a key arrives as a system key-down (QTest presses Alt itself first).
    QTest::keyClick(edit, Qt::Key_F9, Qt::AltModifier);
    ASSERT_EQ(dlg.seen.size(), 3u);
    EXPECT_EQ(dlg.seen[1].wParam, 0x12u);
    EXPECT_EQ(dlg.seen[2].message, WM_SYSKEYDOWN);
    EXPECT_EQ(dlg.seen[2].wParam, 0x78u);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_F9, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(edit, &repeat);
    ASSERT_EQ(dlg.seen.size(), 4u);
    EXPECT_EQ(dlg.seen[3].message, WM_KEYDOWN);
    EXPECT_TRUE(dlg.seen[3].lParam & (LPARAM{1} << 30));
}

// The zoom keys are the dialog's own: PreTranslateMessage never sees them, the control
// neither; other Ctrl keys go their usual way.
TEST_F(ToolkitDialogTest, ZoomKeysAreHandledBeforePreTranslateMessage) {
    const auto keysSeen = [this] {
        std::vector<WPARAM> keys;
        for (const MSG& m : dlg.seen)
            if (m.wParam != 0x11) keys.push_back(m.wParam);  // leave out Ctrl itself
        return keys;
    };
    const int before = dlg.ZoomPercent();
    QTest::keyClick(edit, Qt::Key_Plus, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier);
    QTest::keyClick(edit, Qt::Key_0, Qt::ControlModifier);
    EXPECT_TRUE(keysSeen().empty());
    EXPECT_EQ(dlg.ZoomPercent(), before);
    EXPECT_TRUE(edit->text().isEmpty());
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(keysSeen(), std::vector<WPARAM>{'A'});
    // A zoom below 100 %, or one that the screen has no room for, changes nothing.
    EXPECT_FALSE(dlg.SetZoom(99));
    EXPECT_FALSE(dlg.SetZoom(100000));
    EXPECT_EQ(dlg.ZoomPercent(), 100);
}

TEST_F(ToolkitDialogTest, SettingTextsAndStatesRaisesNoCommand) {
    dlg.SetDlgItemText(11, "Again");
    EXPECT_EQ(dlg.GetDlgItemText(11), "Again");
    EXPECT_EQ(dlg.clicks, 0);
    QTest::mouseClick(dlg.GetDlgItem(11)->GetWidget(), Qt::LeftButton);
    EXPECT_EQ(dlg.clicks, 1);
    EXPECT_EQ(dlg.GetDlgItem(999), nullptr);
    dlg.SetDlgItemText(999, "nowhere");  // harmless
}

TEST_F(ToolkitDialogTest, TimersTickOnTheUiThreadAlsoUnderAModalBox) {
    EXPECT_FALSE(dlg.KillTimer(1));  // killing an unset timer is harmless
    EXPECT_EQ(dlg.SetTimer(1, 5), 1u);
    EXPECT_EQ(dlg.TimerInterval(1), 5);
    dlg.SetTimer(1, -3);
    EXPECT_EQ(dlg.TimerInterval(1), 0);
    dlg.SetTimer(1, 1LL << 40);
    EXPECT_EQ(dlg.TimerInterval(1), 2147483647);
    dlg.SetTimer(1, 2);
    std::size_t ticksWhileModal = 0;
    QTimer::singleShot(100, [&] {
        ticksWhileModal = dlg.ticks.size();
        if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    dlg.ticks.clear();
    dlg.MessageBox("text", "caption", MB_ICONINFORMATION);  // a real modal box
    EXPECT_GE(ticksWhileModal, 2u);
    EXPECT_TRUE(dlg.KillTimer(1));
    EXPECT_FALSE(dlg.IsTimerSet(1));
    const std::size_t after = dlg.ticks.size();
    QTest::qWait(20);
    EXPECT_EQ(dlg.ticks.size(), after);
    for (UINT_PTR id : dlg.ticks)
        EXPECT_EQ(id, 1u);
}

// A timer that fell behind hands out the ticks it missed in one burst of at most two frames'
// worth (33 ticks of 1 ms, 3 of 10 ms at the 60 frames a second of the test screen; at least
// one), and none once a tick has killed it. Only the last tick of a burst has none pending.
TEST_F(ToolkitDialogTest, TimerMakesUpForLostTicksInABurstOfTwoFramesAtMost) {
    ASSERT_EQ(dlg.GetWidget()->screen()->refreshRate(), 60.0);
    const std::pair<int, std::size_t> cases[] = {{1, 33}, {10, 3}, {16, 2}, {40, 1}};
    for (const auto& [period, burst] : cases) {
        dlg.ticks.clear();
        dlg.pending.clear();
        dlg.SetTimer(1, period);
        QTest::qSleep(200);  // the event loop stalls: the periods of 200 ms pass
        QApplication::processEvents();
        EXPECT_EQ(dlg.ticks.size(), burst) << period;
        ASSERT_FALSE(dlg.pending.empty());
        EXPECT_EQ(std::count(dlg.pending.begin(), dlg.pending.end(), true), burst - 1) << period;
        EXPECT_FALSE(dlg.pending.back()) << period;
        dlg.KillTimer(1);
    }
    EXPECT_FALSE(dlg.MoreTicksPending());  // outside a tick

    dlg.ticks.clear();
    dlg.pending.clear();
    dlg.killOnTick = true;
    dlg.SetTimer(1, 1);
    QTest::qSleep(30);
    QApplication::processEvents();
    EXPECT_EQ(dlg.ticks.size(), 1u);
    EXPECT_EQ(dlg.pending, std::vector<bool>{false});
    EXPECT_FALSE(dlg.IsTimerSet(1));
}

// A dialog may run the ticks before a burst's last together; the last always comes to OnTimer.
TEST_F(ToolkitDialogTest, TicksAheadOfABurstsLastMayRunTogether) {
    dlg.aheadLimit = 5;
    dlg.SetTimer(1, 1);
    QTest::qSleep(100);
    QApplication::processEvents();  // a burst of 33: 5 ahead and one tick, five times, then 2 and 1
    EXPECT_EQ(dlg.aheadTicks, 27);
    EXPECT_EQ(dlg.pending, (std::vector<bool>{true, true, true, true, true, false}));
    dlg.KillTimer(1);
}

// A period shorter than a frame ticks once per frame, as many ticks as are due; over time the
// rate is that of the period.
TEST_F(ToolkitDialogTest, ShortPeriodsTickOncePerFrameAtTheirRate) {
    QElapsedTimer elapsed;
    dlg.SetTimer(1, 1);
    elapsed.start();
    QTest::qWait(600);
    dlg.KillTimer(1);
    const double ms = static_cast<double>(elapsed.nsecsElapsed()) / 1e6;
    const auto ticks = static_cast<double>(dlg.ticks.size());
    const auto bursts =
        static_cast<double>(std::count(dlg.pending.begin(), dlg.pending.end(), false));
    EXPECT_LE(ticks, ms + 1);
    EXPECT_GE(ticks, ms * 0.8);
    EXPECT_LE(bursts, ms / 16 + 2);
    EXPECT_GE(ticks / bursts, 10);
}

// Without a period the bursts grow to fill a few milliseconds of each turn of the event loop.
TEST_F(ToolkitDialogTest, PeriodZeroFillsEachTurnOfTheEventLoop) {
    dlg.SetTimer(1, 0);
    QTest::qWait(200);
    dlg.KillTimer(1);
    std::size_t longest = 0, run = 0;
    for (bool more : dlg.pending) {
        ++run;
        if (!more) longest = std::max(longest, std::exchange(run, 0));
    }
    EXPECT_GT(longest, 1000u);  // from one tick, doubling while a burst takes under 2 ms
}

TEST_F(ToolkitDialogTest, MessageBoxRecorderSeesBoxesWithoutShowingThem) {
    tk::testing::MessageBoxRecorder recorder;
    EXPECT_EQ(dlg.MessageBox("メモリマップを保存しました.\n\n/tmp/x", "TAVIO Emulator",
                             MB_ICONINFORMATION),
              IDOK);
    dlg.MessageBox("bad", "TAVIO Emulator", MB_ICONWARNING);
    ASSERT_EQ(recorder.Shown().size(), 2u);
    EXPECT_EQ(recorder.Shown()[0].text, "メモリマップを保存しました.\n\n/tmp/x");
    EXPECT_EQ(recorder.Shown()[0].caption, "TAVIO Emulator");
    EXPECT_EQ(recorder.Shown()[0].Icon(), 64u);
    EXPECT_EQ(recorder.Shown()[1].Icon(), 48u);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
