// The panel's layout table and the dialog made from it.
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <set>

#include "panel/emulator_layout.h"
#include "panel/toolkit/qt_support.h"
#include "panel_fixture.h"

namespace {

using tk::ControlKind;

const tk::DialogTemplate& L() {
    return tavio::EmulatorLayout();
}

struct Placed {
    std::size_t position;  // layout order
    ControlKind kind;
    int id;
    const char* caption;
    int x, y, cx, cy;
};

TEST(EmulatorLayout, DialogAndControlCount) {
    EXPECT_EQ(L().id, IDD_EMULATOR_DIALOG);
    EXPECT_EQ(L().caption, "TAVIO Emulator Ver.1.10");
    EXPECT_EQ(L().fontFamilies.front(), "ＭＳ Ｐゴシック");
    EXPECT_EQ(L().pointSize, 9);
    EXPECT_EQ(L().cx, 515);
    EXPECT_EQ(L().cy, 295);
    ASSERT_EQ(L().controls.size(), 625u);
}

TEST(EmulatorLayout, GridsAndHeadingsStandAtTheirLayoutPositions) {
    const Placed expected[] = {
        {0, ControlKind::Frame, tk::kNoId, "メモリマップ (プログラム部)", 10, 10, 190, 195},
        {1, ControlKind::Edit, 1000, "", 30, 35, 10, 10},
        {18, ControlKind::Edit, 1017, "", 40, 45, 10, 10},
        {256, ControlKind::Edit, 1255, "", 180, 185, 10, 10},
        {257, ControlKind::Edit, 1256, "", 235, 35, 10, 10},
        {512, ControlKind::Edit, 1511, "", 385, 185, 10, 10},
        {513, ControlKind::Label, tk::kNoId, "00", 20, 35, 8, 10},
        {514, ControlKind::Label, tk::kNoId, "00", 30, 25, 8, 8},
        {523, ControlKind::Label, tk::kNoId, "09", 120, 25, 8, 8},
        {524, ControlKind::Label, tk::kNoId, "0A", 130, 25, 9, 8},
        {527, ControlKind::Label, tk::kNoId, "0D", 160, 25, 9, 8},
        {528, ControlKind::Label, tk::kNoId, "0E", 170, 25, 8, 8},
        {529, ControlKind::Label, tk::kNoId, "0F", 180, 25, 8, 8},
        {530, ControlKind::Label, tk::kNoId, "10", 20, 45, 8, 10},
        {544, ControlKind::Label, tk::kNoId, "F0", 20, 185, 8, 10},
        {545, ControlKind::Frame, tk::kNoId, "メモリマップ (データ部)", 215, 10, 190, 195},
        {546, ControlKind::Label, tk::kNoId, "00", 235, 25, 8, 8},
        {556, ControlKind::Label, tk::kNoId, "0A", 335, 25, 9, 8},
        {561, ControlKind::Label, tk::kNoId, "0F", 385, 25, 8, 8},
        {562, ControlKind::Label, tk::kNoId, "00", 225, 35, 8, 10},
        {577, ControlKind::Label, tk::kNoId, "F0", 225, 185, 8, 10},
        {578, ControlKind::Label, tk::kNoId, "PC", 430, 33, 10, 8},
        {579, ControlKind::Edit, IDC_PC, "", 450, 30, 15, 14},
        {591, ControlKind::CheckBox, IDC_ZF, "ZF", 475, 100, 24, 10},
        {595, ControlKind::Label, IDC_LIVE_LINE, "", 335, 280, 174, 8},
        {607, ControlKind::Light, IDC_PHASE4, "", 480, 160, 8, 8},
        {612, ControlKind::Light, IDC_OP, "", 455, 175, 8, 8},
        {618, ControlKind::CheckBox, IDC_HIDE_DIALOGS, "ダイアログ非表示", 90, 255, 65, 10},
        {624, ControlKind::CheckBox, IDC_FORCE_MAP_UPDATE, "マップ強制更新", 180, 255, 61, 10},
    };
    for (const Placed& e : expected) {
        SCOPED_TRACE(e.position);
        const tk::ControlDef& c = L().controls.at(e.position);
        EXPECT_EQ(c.kind, e.kind);
        EXPECT_EQ(c.id, e.id);
        EXPECT_EQ(c.caption, e.caption);
        EXPECT_EQ(c.x, e.x);
        EXPECT_EQ(c.y, e.y);
        EXPECT_EQ(c.cx, e.cx);
        EXPECT_EQ(c.cy, e.cy);
    }
}

TEST(EmulatorLayout, StylesOfEditsLightsAndStops) {
    std::set<int> ids;
    for (std::size_t i = 0; i < L().controls.size(); ++i) {
        const tk::ControlDef& c = L().controls[i];
        if (c.id != tk::kNoId) {
            EXPECT_TRUE(ids.insert(c.id).second) << "duplicate id " << c.id;
        }
        const bool cell = c.id >= IDC_PROGRAM_CELL0 && c.id < IDC_PROGRAM_CELL0 + 512;
        switch (c.kind) {
            case ControlKind::Edit:
                if (cell) {
                    EXPECT_EQ(c.style, tk::kStyleUpperCase | tk::kStyleTabStop |
                                           tk::kStyleFixedPitch | tk::kStyleSelectOnClick |
                                           tk::kStyleDrawnUntilUsed)
                        << c.id;
                } else if (c.id == IDC_CLKFRQ) {
                    EXPECT_EQ(c.style,
                              tk::kStyleBorder | tk::kStyleAutoHScroll | tk::kStyleTabStop);
                } else {
                    EXPECT_EQ(c.style, tk::kStyleBorder | tk::kStyleUpperCase | tk::kStyleTabStop |
                                           tk::kStyleDrawnUntilUsed)
                        << c.id;
                }
                break;
            case ControlKind::Light: EXPECT_EQ(c.style, tk::kStyleDisabled) << c.id; break;
            case ControlKind::CheckBox:
            case ControlKind::Button: EXPECT_EQ(c.style, tk::kStyleTabStop) << c.id; break;
            case ControlKind::Frame: EXPECT_EQ(c.style, 0u); break;
            case ControlKind::Label: {
                // The grids' headings are in the fixed-pitch face; the other labels are not.
                // They head the columns or rows of their grid's table; the live line's text
                // is spoken when it changes.
                const bool heading = (i >= 513 && i <= 544) || (i >= 546 && i <= 577);
                const bool column = heading && c.caption.size() == 2 && c.y == 25;
                const unsigned expected =
                    heading ? tk::kStyleFixedPitch |
                                  (column ? tk::kStyleColumnHeading : tk::kStyleRowHeading)
                    : c.id == IDC_LIVE_LINE ? tk::kStyleLiveText
                                            : 0u;
                EXPECT_EQ(c.style, expected) << c.caption;
                break;
            }
            case ControlKind::Window: ADD_FAILURE() << "a window in the table"; break;
        }
    }
    EXPECT_EQ(ids.size(), 512u + 29u);  // the cells, IDC_PC .. IDC_FORCE_MAP_UPDATE, the live line
}

// The frame that holds each control, by layout position (the outline of the panel as it is
// described): -1 for the controls that stand outside every frame.
int HolderOf(std::size_t position) {
    struct Held {
        std::size_t first, last;
        int frame;
    };
    static const Held kHeld[] = {
        {1, 256, 0},     {257, 512, 545}, {513, 544, 0},   {546, 577, 545}, {578, 591, 616},
        {592, 597, -1},  {598, 598, 616}, {599, 608, 598}, {609, 609, -1},  {610, 611, 609},
        {612, 612, 598}, {613, 613, -1},  {614, 615, 613}, {616, 616, -1},  {617, 617, 598},
        {618, 619, 613}, {620, 620, -1},  {621, 623, 620}, {624, 624, 609}, {0, 0, -1},
        {545, 545, -1},
    };
    for (const Held& h : kHeld)
        if (position >= h.first && position <= h.last) return h.frame;
    ADD_FAILURE() << "no holder listed for " << position;
    return -1;
}

// True when the frame at `frame` holds the control at `position`, directly or through a frame
// inside it.
bool Holds(std::size_t frame, std::size_t position) {
    for (int f = HolderOf(position); f >= 0; f = HolderOf(static_cast<std::size_t>(f)))
        if (static_cast<std::size_t>(f) == frame) return true;
    return false;
}

QRect Rect(const tk::ControlDef& c) {
    return QRect(c.x, c.y, c.cx, c.cy);
}

// Every control inside the dialog and inside the frame that holds it; frames hold their
// controls and nothing else touches a frame or another control. `rects` are in layout order.
// `shared` is how many pixels neighbours may share: position and size are rounded to pixels
// each on its own, so two controls that touch in dialog units may share a pixel column.
void ExpectPlacedAsDescribed(const std::vector<QRect>& rects, const QRect& dialog, int shared = 0) {
    ASSERT_EQ(rects.size(), L().controls.size());
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const tk::ControlDef& c = L().controls[i];
        SCOPED_TRACE(testing::Message()
                     << "position " << i << " \"" << c.caption << "\" id " << c.id);
        EXPECT_TRUE(dialog.contains(rects[i])) << "outside the dialog";
        const int holder = HolderOf(i);
        if (holder >= 0) {
            EXPECT_TRUE(rects[static_cast<std::size_t>(holder)].contains(rects[i]))
                << "outside its frame at " << holder;
        }
        for (std::size_t j = i + 1; j < rects.size(); ++j) {
            if (!rects[i]
                     .adjusted(0, 0, -shared, -shared)
                     .intersects(rects[j].adjusted(0, 0, -shared, -shared)))
                continue;
            const bool nested = (L().controls[i].kind == ControlKind::Frame && Holds(i, j)) ||
                                (L().controls[j].kind == ControlKind::Frame && Holds(j, i));
            EXPECT_TRUE(nested) << "overlaps position " << j << " \"" << L().controls[j].caption
                                << "\" id " << L().controls[j].id;
        }
    }
}

TEST(EmulatorLayout, ControlsLieInTheDialogAndTheirFramesWithoutOverlapping) {
    std::vector<QRect> rects;
    for (const tk::ControlDef& c : L().controls)
        rects.push_back(Rect(c));
    ExpectPlacedAsDescribed(rects, QRect(0, 0, L().cx, L().cy));
}

using PanelLayoutTest = PanelTest;

// The same on the widgets as made, at every zoom: a label that grew to fit its text must still
// stay clear of its neighbours.
TEST_F(PanelLayoutTest, WidgetsLieInTheWindowAndTheirFramesWithoutOverlapping) {
    for (int zoom : CDialog::kZoomSteps) {
        if (!dlg->SetZoom(zoom)) continue;  // larger than this screen
        SCOPED_TRACE(zoom);
        std::vector<QRect> rects;
        for (std::size_t i = 0; i < L().controls.size(); ++i)
            rects.push_back(dlg->GetControlAt(i)->GetWidget()->geometry());
        ExpectPlacedAsDescribed(rects, dlg->GetWidget()->rect(), 1);
    }
}

TEST_F(PanelLayoutTest, ControlsArePlacedInPixelsOfTheFontsDialogUnits) {
    const tk::DialogUnits& u = dlg->Units();
    EXPECT_GT(u.baseX, 0);
    EXPECT_GT(u.baseY, 0);
    EXPECT_EQ(dlg->GetWidget()->size(), QSize(u.X(515), u.Y(295)));
    EXPECT_EQ(Widget(IDC_DATA_CELL0 + 0x21)->geometry(),
              QRect(u.X(245), u.Y(55), u.X(10), u.Y(10)));
    EXPECT_EQ(Widget(IDC_SS)->geometry(), QRect(u.X(475), u.Y(220), u.X(30), u.Y(50)));
}

TEST_F(PanelLayoutTest, TabOrderFollowsTheLayout) {
    // Tab from the first program cell visits every cell (drawn or not yet an edit box of its
    // own), then the register boxes, flags, buttons and settings, and comes round to the first
    // cell; Shift+Tab goes the same way back.
    std::vector<int> order;
    for (int a = 0; a < 512; ++a)
        order.push_back(IDC_PROGRAM_CELL0 + a);
    for (int id : {IDC_PC,
                   IDC_ACC,
                   IDC_IX,
                   IDC_MAR,
                   IDC_IR,
                   IDC_CF,
                   IDC_VF,
                   IDC_NF,
                   IDC_ZF,
                   IDC_SP,
                   IDC_SI,
                   IDC_SS,
                   IDC_RESET,
                   IDC_ALL_RESET,
                   IDC_CLKFRQ,
                   IDC_OPEN,
                   IDC_SAVE,
                   IDC_HIDE_DIALOGS,
                   IDC_DISASSEMBLE,
                   IDC_BREAK_ENABLE,
                   IDC_BREAK_ADDRESS,
                   IDC_FORCE_MAP_UPDATE})
        order.push_back(id);
    const auto focusedId = [&] {
        const CWnd* focused = dlg->GetFocus();
        return focused ? focused->GetDlgCtrlID() : tk::kNoId;
    };
    Focus(IDC_PROGRAM_CELL0);
    for (std::size_t i = 1; i <= order.size(); ++i) {
        Key(Qt::Key_Tab);
        const int expected = order[i % order.size()];
        ASSERT_EQ(focusedId(), expected) << "Tab " << i;
        ASSERT_EQ(QApplication::focusWidget(), Widget(expected)) << "Tab " << i;
    }
    for (std::size_t i = order.size(); i-- > 0;) {
        Key(Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_EQ(focusedId(), order[i]) << "Shift+Tab to " << i;
    }
    // Tab into a cell selects its text, so that typing replaces it.
    Load({0x3C, 0xA7});
    Focus(IDC_PROGRAM_CELL0);
    Key(Qt::Key_Tab);
    EXPECT_EQ(Edit(IDC_PROGRAM_CELL0 + 1)->selectedText(), "A7");
}

TEST_F(PanelLayoutTest, WidgetsMatchTheirKinds) {
    EXPECT_EQ(dlg->GetWidget()->windowTitle(), QStringLiteral("TAVIO Emulator Ver.1.10"));
    EXPECT_FALSE(static_cast<QLineEdit*>(Widget(IDC_PROGRAM_CELL0))->hasFrame());
    EXPECT_TRUE(static_cast<QLineEdit*>(Widget(IDC_PC))->hasFrame());
    for (int id = IDC_PHASE0; id <= IDC_PHASE4; ++id) {
        auto* light = qobject_cast<QRadioButton*>(Widget(id));
        ASSERT_NE(light, nullptr);
        EXPECT_FALSE(light->isEnabled());
        EXPECT_FALSE(light->autoExclusive());
    }
    for (int id :
         {IDC_SP, IDC_SI, IDC_SS, IDC_RESET, IDC_ALL_RESET, IDC_OPEN, IDC_SAVE, IDC_DISASSEMBLE}) {
        auto* button = qobject_cast<QPushButton*>(Widget(id));
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->autoDefault());
    }
    EXPECT_EQ(static_cast<QPushButton*>(Widget(IDC_OPEN))->text(), QStringLiteral("開く"));
}

TEST_F(PanelLayoutTest, FramesLieBeneathSoThatCellsTakeTheMouse) {
    QWidget* cell = Widget(IDC_PROGRAM_CELL0 + 0x37);
    const QPoint centre = cell->geometry().center();
    EXPECT_EQ(dlg->GetWidget()->childAt(centre), cell);
    QTest::mouseClick(cell, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), cell);
}

// The widest two-digit text must show whole (without scrolling) in every box that does not
// scroll, and a third digit must not fit a cell.
TEST_F(PanelLayoutTest, AnyTwoHexDigitsShowWholeInCellsAndRegisterBoxes) {
    for (int id : {IDC_PROGRAM_CELL0, IDC_DATA_CELL0 + 0xFF, IDC_PC, IDC_IR, IDC_BREAK_ADDRESS}) {
        const auto* edit = static_cast<const tk::EditControl*>(Widget(id));
        for (int v = 0; v < 256; ++v)
            ASSERT_TRUE(edit->Fits(QString::asprintf("%2.2X", v))) << id << ' ' << v;
    }
    EXPECT_FALSE(static_cast<const tk::EditControl*>(Widget(IDC_PROGRAM_CELL0))->Fits("000"));
}

TEST_F(PanelLayoutTest, PanelFontIsAProportionalJapaneseGothic) {
    const QFontInfo info(dlg->GetWidget()->font());
    const QString family = info.family();
    EXPECT_TRUE(family == QStringLiteral("ＭＳ Ｐゴシック") ||
                family == QStringLiteral("MS PGothic") || family == QStringLiteral("IPAPGothic"))
        << family.toStdString();
    EXPECT_EQ(dlg->GetWidget()->font().pointSize(), 9);
}

}  // namespace
