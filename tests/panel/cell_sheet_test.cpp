// The grids' cells before they are used: drawn by their frame's sheet, pixel for pixel as
// their own edit boxes; reached by the mouse, the keyboard and screen readers as if they were
// edit boxes; and left without a widget of their own while nobody touches them.
#include <QAccessible>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPalette>
#include <cstdlib>
#include <map>

#include "panel/toolkit/cell_sheet.h"
#include "panel_fixture.h"

namespace {

using CellSheetTest = PanelTest;

tk::CellWnd& CellOf(CEmulatorDlg& dlg, int id) {
    auto* cell = dynamic_cast<tk::CellWnd*>(dlg.GetDlgItem(id));
    if (!cell) std::abort();  // every cell of the grids is one
    return *cell;
}

QImage WindowImage(CEmulatorDlg& dlg) {
    return dlg.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int CellsWithWidgets(CEmulatorDlg& dlg) {
    int made = 0;
    for (int a = 0; a < 512; ++a)
        made += dlg.GetDlgItem(IDC_PROGRAM_CELL0 + a)->WidgetIfMade() != nullptr;
    return made;
}

// Every text, mark, palette and zoom a cell can be drawn in: the sheet's drawing of the cell
// and the cell's own edit box, made afterwards, give the same pixels.
TEST_F(CellSheetTest, ADrawnCellLooksAsItsEditBox) {
    struct Case {
        const char* text;
        tk::Mark mark;
        bool dark;
        int zoom;
    };
    const Case cases[] = {
        {"00", tk::Mark::None, false, 100},       {"A7", tk::Mark::Current, false, 100},
        {"FF", tk::Mark::Breakpoint, false, 100}, {"8", tk::Mark::Changed, false, 100},
        {"3C", tk::Mark::Written, false, 150},    {"E0", tk::Mark::Read, false, 175},
        {"00", tk::Mark::None, true, 100},        {"5B", tk::Mark::Current, true, 125},
        {"", tk::Mark::None, false, 100},         {"D4", tk::Mark::Breakpoint, true, 200},
    };
    int id = IDC_DATA_CELL0 + 0x10;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " mark " << static_cast<int>(c.mark)
                                        << (c.dark ? " dark" : " light") << " at " << c.zoom);
        dlg->GetWidget()->setPalette(c.dark ? DarkPalette() : QPalette());
        ASSERT_TRUE(dlg->SetZoom(c.zoom));
        tk::CellWnd* cell = &CellOf(*dlg, ++id);
        ASSERT_EQ(cell->WidgetIfMade(), nullptr);
        cell->SetWindowText(c.text);
        cell->SetMark(c.mark);
        const QImage drawn = WindowImage(*dlg).copy(cell->Rect());
        ASSERT_EQ(cell->GetWidget()->geometry(), cell->Rect());
        const QImage own = WindowImage(*dlg).copy(cell->Rect());
        int differing = 0;
        for (int y = 0; y < own.height(); ++y)
            for (int x = 0; x < own.width(); ++x)
                differing += drawn.pixel(x, y) != own.pixel(x, y);
        EXPECT_EQ(differing, 0);
    }
}

// A box without the focus is copied from the image of its look: the same pixels as the box
// painting itself, whatever its text, mark and palette.
TEST_F(CellSheetTest, ABoxWithoutTheFocusLooksAsItPaintsItself) {
    struct Case {
        int id;
        const char* text;
        tk::Mark mark;
        bool dark;
    };
    const Case cases[] = {
        {IDC_PC, "3C", tk::Mark::None, false},
        {IDC_ACC, "FF", tk::Mark::Changed, false},
        {IDC_IR, "B2", tk::Mark::Current, true},
        {IDC_MAR, "", tk::Mark::None, false},
        {IDC_BREAK_ADDRESS, "0A", tk::Mark::None, false},
        {IDC_PROGRAM_CELL0, "7E", tk::Mark::Breakpoint, false},
    };
    Focus(IDC_CF);  // no box has the focus
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << ' ' << c.text);
        dlg->GetWidget()->setPalette(c.dark ? DarkPalette() : QPalette());
        CWnd* box = dlg->GetDlgItem(c.id);
        box->SetWindowText(c.text);
        box->SetMark(c.mark);
        auto* edit = static_cast<tk::EditControl*>(box->GetWidget());
        ASSERT_FALSE(edit->hasFocus());
        const QImage copied = edit->grab().toImage().convertToFormat(QImage::Format_RGB32);
        edit->MakeStamp();  // from now on it paints itself
        const QImage painted = edit->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(copied, painted);
    }
}

// Only the cell that has the focus at start is an edit box; running, stepping and refreshing
// every cell make no more, so start-up and the clock pay for one edit box, not 512.
TEST_F(CellSheetTest, UntouchedCellsGetNoWidget) {
    EXPECT_EQ(CellsWithWidgets(*dlg), 1);
    // The sheets cover what lies beneath them, so a cell's change repaints nothing else.
    for (int id : {IDC_PROGRAM_CELL0, IDC_DATA_CELL0})
        EXPECT_TRUE(CellOf(*dlg, id).Sheet()->testAttribute(Qt::WA_OpaquePaintEvent)) << id;
    EXPECT_EQ(dlg->GetFocus(), dlg->GetDlgItem(IDC_PROGRAM_CELL0));
    Load({0xB2, 0x01, 0x75, 0x80, 0x31, 0x00});
    for (int i = 0; i < 40; ++i)
        Key(Qt::Key_F5);
    Check(IDC_FORCE_MAP_UPDATE, true);
    Key(Qt::Key_F6);
    dlg->RefreshPanel(1);
    const std::uint8_t stored = dlg->Machine().Processor().m_memory[CProcessor::kDataArea + 0x80];
    EXPECT_NE(stored, 0);
    EXPECT_EQ(Text(IDC_DATA_CELL0 + 0x80), QString::asprintf("%2.2X", stored).toStdString());
    EXPECT_EQ(CellsWithWidgets(*dlg), 1);
    // The register boxes, which every tick writes, are drawn too.
    for (int id : {IDC_PC, IDC_ACC, IDC_IX, IDC_MAR, IDC_IR})
        EXPECT_EQ(dlg->GetDlgItem(id)->WidgetIfMade(), nullptr) << id;
    EXPECT_EQ(Text(IDC_ACC),
              QString::asprintf("%2.2X", dlg->Machine().Processor().m_ACC).toStdString());
}

// The mouse over a drawn cell makes its edit box, so the click, the drag and the tooltip go
// to it; a press that comes without a move first (a touch, a test) is handed over too.
TEST_F(CellSheetTest, TheMouseReachesDrawnCells) {
    tk::CellWnd* hovered = &CellOf(*dlg, IDC_PROGRAM_CELL0 + 0x21);
    tk::CellSheet* sheet = hovered->Sheet();
    QTest::mouseMove(sheet, hovered->Rect().center() - sheet->pos());
    ASSERT_NE(hovered->WidgetIfMade(), nullptr);
    EXPECT_EQ(hovered->WidgetIfMade()->toolTip().toStdString().rfind("プログラム 21\n", 0), 0u);

    tk::CellWnd* clicked = &CellOf(*dlg, IDC_PROGRAM_CELL0 + 0x44);
    clicked->SetWindowText("4C");
    ASSERT_EQ(clicked->WidgetIfMade(), nullptr);
    QTest::mouseClick(sheet, Qt::LeftButton, Qt::NoModifier,
                      clicked->Rect().center() - sheet->pos());
    ASSERT_NE(clicked->WidgetIfMade(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), clicked->WidgetIfMade());
    EXPECT_EQ(Edit(IDC_PROGRAM_CELL0 + 0x44)->selectedText(), "4C");
    QTest::keyClicks(QApplication::focusWidget(), "e7");
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0 + 0x44), "E7");
    EXPECT_TRUE(clicked->GetModify());

    // Text dragged over a drawn cell finds an edit box there to take the drop.
    tk::CellWnd* dropped = &CellOf(*dlg, IDC_PROGRAM_CELL0 + 0x52);
    QMimeData text;
    text.setText("9A");
    QDragEnterEvent enter(dropped->Rect().center() - sheet->pos(), Qt::CopyAction, &text,
                          Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(sheet, &enter);
    ASSERT_NE(dropped->WidgetIfMade(), nullptr);
    EXPECT_TRUE(dropped->WidgetIfMade()->acceptDrops());
}

// A screen reader finds each of the 512 cells exactly once, as an editable text with its
// name and its text, whether the sheet draws it or it has its own edit box.
TEST_F(CellSheetTest, ScreenReadersFindEveryCellOnce) {
    const auto cellsFound = [&] {
        std::map<QString, QStringList> found;  // name: values
        std::vector<QAccessibleInterface*> pending{
            QAccessible::queryAccessibleInterface(dlg->GetWidget())};
        while (!pending.empty()) {
            QAccessibleInterface* iface = pending.back();
            pending.pop_back();
            if (!iface) continue;
            if (iface->role() == QAccessible::EditableText)
                found[iface->text(QAccessible::Name)] << iface->text(QAccessible::Value);
            for (int i = 0; i < iface->childCount(); ++i)
                pending.push_back(iface->child(i));
        }
        return found;
    };
    dlg->SetDlgItemText(IDC_DATA_CELL0 + 0x80, "5A");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "at start" : "after some cells became edit boxes");
        const std::map<QString, QStringList> found = cellsFound();
        for (int a = 0; a < 256; ++a) {
            for (const char* area : {"プログラム", "データ"}) {
                const QString name = QString::fromUtf8(area) + QString::asprintf(" %2.2X", a);
                const auto it = found.find(name);
                ASSERT_NE(it, found.end()) << name.toStdString();
                ASSERT_EQ(it->second.size(), 1) << name.toStdString();
            }
        }
        EXPECT_EQ(found.at(QString::fromUtf8("データ 80")), QStringList{"5A"});
        EXPECT_EQ(found.at(QString::fromUtf8("プログラム 07")), QStringList{"00"});
        Focus(IDC_PROGRAM_CELL0 + 0x07);
        dlg->GetDlgItem(IDC_DATA_CELL0 + 0x80)->GetWidget();
    }
    // Where a drawn cell is on the screen, its interface is found and tells its place.
    tk::CellWnd* cell = &CellOf(*dlg, IDC_DATA_CELL0 + 0x31);
    QAccessibleInterface* sheet = QAccessible::queryAccessibleInterface(cell->Sheet());
    const QPoint centre = dlg->GetWidget()->mapToGlobal(cell->Rect().center());
    QAccessibleInterface* at = sheet->childAt(centre.x(), centre.y());
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->text(QAccessible::Name), QString::fromUtf8("データ 31"));
    EXPECT_EQ(at->rect().size(), cell->Rect().size());
    EXPECT_EQ(sheet->indexOfChild(at) >= 0, true);
    // A drawn register box is labelled by its label, as the box itself is once made.
    tk::CellWnd* pc = &CellOf(*dlg, IDC_PC);
    ASSERT_EQ(pc->WidgetIfMade(), nullptr);
    QAccessibleInterface* boxes = QAccessible::queryAccessibleInterface(pc->Sheet());
    const QPoint inPc = dlg->GetWidget()->mapToGlobal(pc->Rect().center());
    QAccessibleInterface* drawnPc = boxes->childAt(inPc.x(), inPc.y());
    ASSERT_NE(drawnPc, nullptr);
    EXPECT_EQ(drawnPc->text(QAccessible::Name), "PC");
    QStringList labels;
    for (const auto& [other, relation] : drawnPc->relations(QAccessible::Label))
        labels << other->text(QAccessible::Name);
    EXPECT_EQ(labels, QStringList{"PC"});
}

}  // namespace
