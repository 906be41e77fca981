// A front panel made for each test, shown on the offscreen screen, with helpers to read and
// write its controls and to press keys where the focus is.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPalette>
#include <QTest>
#include <memory>
#include <string>

#include "core/processor.h"
#include "panel/emulator_dlg.h"
#include "panel/resource.h"

// A dark desktop theme's colours.
inline QPalette DarkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Base, QColor(0x24, 0x24, 0x24));
    p.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Button, QColor(0x40, 0x40, 0x40));
    p.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    return p;
}

class PanelTest : public testing::Test {
  protected:
    void SetUp() override {
        dlg = std::make_unique<CEmulatorDlg>();
        ASSERT_TRUE(dlg->Create());
        dlg->ShowWindow(SW_SHOW);
        QWidget* window = dlg->GetWidget();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    void TearDown() override { dlg.reset(); }

    QWidget* Widget(int id) const { return dlg->GetDlgItem(id)->GetWidget(); }
    QLineEdit* Edit(int id) const { return static_cast<QLineEdit*>(Widget(id)); }
    std::string Text(int id) const { return dlg->GetDlgItemText(id); }
    // A text or tick state put in as the user would: it counts as an edit that ReadPanel reads.
    void SetText(int id, const std::string& text) {
        dlg->SetDlgItemText(id, text);
        dlg->GetDlgItem(id)->SetModify(true);
    }
    bool Checked(int id) const { return dlg->IsDlgButtonChecked(id) == BST_CHECKED; }
    void Check(int id, bool on) {
        dlg->CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED);
        dlg->GetDlgItem(id)->SetModify(true);
    }
    // The lit phase light, -1 when none or several are on.
    int LitPhase() const {
        int lit = -1, count = 0;
        for (int i = 0; i < 5; ++i)
            if (Checked(IDC_PHASE0 + i)) lit = i, ++count;
        return count == 1 ? lit : -1;
    }

    std::string LiveLine() const { return Text(IDC_LIVE_LINE); }
    // The live line's text, in the label's font, lies within the label's 174 dialog units.
    bool LiveLineFits() const {
        const QWidget* label = Widget(IDC_LIVE_LINE);
        const int width =
            QFontMetrics(label->font()).horizontalAdvance(QString::fromStdString(LiveLine()));
        return width <= dlg->Units().X(174) && width <= label->width();
    }
    tk::Mark MarkOf(int id) const { return dlg->GetDlgItem(id)->GetMark(); }

    // A key press and release where the keyboard focus is, as the window system delivers it.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = dlg->GetWidget()->focusWidget();
        QTest::keyClick(target ? target : dlg->GetWidget(), key, modifiers);
    }
    // The id of the control with the focus (a grid's one edit box answers for the cell it
    // stands on), -1 for none.
    int FocusedId() const {
        const CWnd* focus = dlg->GetFocus();
        return focus ? focus->GetDlgCtrlID() : -1;
    }
    void Focus(int id) {
        Widget(id)->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
    }
    // Clicks a button of the panel with the mouse.
    void Click(int id) { QTest::mouseClick(Widget(id), Qt::LeftButton); }

    // Puts bytes into memory (as one change of the panel's history) and the panel's cells, as
    // if typed and read.
    void Load(std::initializer_list<std::uint8_t> program, int at = 0) {
        dlg->Machine().Change(tavio::ChangeKind::Load, [&](CProcessor& p) {
            int a = at;
            for (std::uint8_t byte : program)
                p.m_memory[a++] = byte;
        });
        dlg->RefreshPanel(1);
    }

    std::unique_ptr<CEmulatorDlg> dlg;
};
