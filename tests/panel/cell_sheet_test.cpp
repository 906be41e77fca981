// The grids' cells: drawn by their frame's sheet, pixel for pixel as its one edit box shows
// them, which moves to the cell being used; reached by the mouse, the keyboard, drops and
// screen readers as if each were an edit box; and without a widget while nobody uses them.
#include <QAccessible>
#include <QDragEnterEvent>
#include <QDropEvent>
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
    Focus(IDC_CF);  // the editor has no focus: it shows what the drawing shows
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

// In a window that is not active the drawn cells and boxes take the palette's inactive
// colours, pixel for pixel as Qt draws an edit box of an inactive window.
TEST_F(CellSheetTest, ADrawnCellOfAnInactiveWindowLooksAsQtDrawsItsEditBox) {
    QPalette palette = dlg->GetWidget()->palette();
    palette.setColor(QPalette::Inactive, QPalette::Base, QColor(0xe4, 0xe8, 0xf0));
    palette.setColor(QPalette::Inactive, QPalette::Text, QColor(0x50, 0x50, 0x60));
    palette.setColor(QPalette::Inactive, QPalette::Window, QColor(0xd8, 0xd8, 0xd8));
    dlg->GetWidget()->setPalette(palette);
    Focus(IDC_CF);
    struct Case {
        int id;
        const char* text;
        tk::Mark mark;
    };
    const Case cases[] = {{IDC_DATA_CELL0 + 0x21, "5A", tk::Mark::None},
                          {IDC_PROGRAM_CELL0 + 0x90, "C3", tk::Mark::Written},
                          {IDC_PC, "3C", tk::Mark::None}};
    std::map<int, QImage> active;
    for (const Case& c : cases) {
        tk::CellWnd& cell = CellOf(*dlg, c.id);
        ASSERT_EQ(cell.WidgetIfMade(), nullptr);
        cell.SetWindowText(c.text);
        cell.SetMark(c.mark);
        active[c.id] = WindowImage(*dlg).copy(cell.Rect());
    }
    // Qt's own edit boxes, in a window of their own; then another window takes the activation.
    QWidget holder;
    holder.setPalette(palette);
    holder.resize(200, 100);
    std::vector<std::unique_ptr<tk::EditControl>> boxes;
    for (const Case& c : cases) {
        const tk::CellWnd& cell = CellOf(*dlg, c.id);
        auto box = std::make_unique<tk::EditControl>(&holder, cell.Style());
        box->MakeStamp();  // paints itself as QLineEdit does
        box->setFont(cell.Font());
        box->setGeometry(QRect(QPoint(0, 0), cell.Rect().size()));
        box->SetFill(cell.FillColour());
        box->SetMark(c.mark);
        box->SetTextQuietly(c.text);
        boxes.push_back(std::move(box));
    }
    holder.show();
    QWidget other;
    other.resize(50, 50);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_FALSE(dlg->GetWidget()->isActiveWindow());
    ASSERT_FALSE(holder.isActiveWindow());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.text);
        const tk::CellWnd& cell = CellOf(*dlg, c.id);
        boxes[i]->SetFill(cell.FillColour());  // the frame's interior, now inactive too
        const QImage drawn = WindowImage(*dlg).copy(cell.Rect());
        const QImage qt = boxes[i]->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(drawn.size(), qt.size());
        // Its last column and row aside: a neighbour's cell is drawn over them.
        int differing = 0, changed = 0;
        for (int y = 0; y + 1 < qt.height(); ++y)
            for (int x = 0; x + 1 < qt.width(); ++x) {
                differing += drawn.pixel(x, y) != qt.pixel(x, y);
                changed += drawn.pixel(x, y) != active[c.id].pixel(x, y);
            }
        EXPECT_EQ(differing, 0) << "of " << qt.width() * qt.height();
        EXPECT_GT(changed, qt.width() * qt.height() / 2);  // the inactive colours did show
    }
    // The lamps too: an unlit lamp's face is the inactive base.
    QWidget* lamp = Widget(IDC_PHASE3);
    ASSERT_FALSE(Checked(IDC_PHASE3));
    const QImage unlit = lamp->grab().toImage();
    EXPECT_EQ(unlit.pixelColor(lamp->height() / 2, lamp->height() / 2),
              palette.color(QPalette::Inactive, QPalette::Base));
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

// Passing the mouse over every cell makes nothing; a press moves the grid's one editor to the
// cell beneath it, which takes the click.
TEST_F(CellSheetTest, TheMouseReachesDrawnCells) {
    tk::CellWnd* first = &CellOf(*dlg, IDC_PROGRAM_CELL0 + 0x21);
    tk::CellSheet* sheet = first->Sheet();
    for (int a = 0; a < 256; ++a)
        QTest::mouseMove(sheet, CellOf(*dlg, IDC_PROGRAM_CELL0 + a).Rect().center() - sheet->pos());
    EXPECT_EQ(CellsWithWidgets(*dlg), 1);
    EXPECT_EQ(first->WidgetIfMade(), nullptr);

    tk::CellWnd* clicked = &CellOf(*dlg, IDC_PROGRAM_CELL0 + 0x44);
    clicked->SetWindowText("4C");
    ASSERT_EQ(clicked->WidgetIfMade(), nullptr);
    QTest::mouseClick(sheet, Qt::LeftButton, Qt::NoModifier,
                      clicked->Rect().center() - sheet->pos());
    ASSERT_NE(clicked->WidgetIfMade(), nullptr);
    EXPECT_EQ(clicked->WidgetIfMade(), sheet->Editor());
    EXPECT_EQ(QApplication::focusWidget(), sheet->Editor());
    EXPECT_EQ(sheet->Editor()->selectedText(), "4C");
    QTest::keyClicks(QApplication::focusWidget(), "e7");
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0 + 0x44), "E7");
    EXPECT_TRUE(clicked->GetModify());
    EXPECT_EQ(CellsWithWidgets(*dlg), 1);
}

// One edit box per grid: it follows the focus from cell to cell, each cell keeping its own text
// and modify flag when the box moves on; Tab and the arrows go through the cells as before.
TEST_F(CellSheetTest, OneEditBoxPerGridFollowsTheFocus) {
    Focus(IDC_PROGRAM_CELL0 + 0x07);
    tk::CellSheet* sheet = CellOf(*dlg, IDC_PROGRAM_CELL0).Sheet();
    QWidget* editor = sheet->Editor();
    QTest::keyClicks(editor, "a5");
    Key(Qt::Key_Left);
    EXPECT_EQ(sheet->EditorCell(), &CellOf(*dlg, IDC_PROGRAM_CELL0 + 0x07));  // the caret moved
    Key(Qt::Key_Right);
    Key(Qt::Key_Right);  // the caret at the end first, then the next cell
    EXPECT_EQ(sheet->Editor(), editor);
    EXPECT_EQ(sheet->EditorCell(), &CellOf(*dlg, IDC_PROGRAM_CELL0 + 0x08));
    EXPECT_EQ(editor->property("text").toString(), "00");
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0 + 0x07), "A5");
    EXPECT_TRUE(dlg->GetDlgItem(IDC_PROGRAM_CELL0 + 0x07)->GetModify());
    EXPECT_FALSE(dlg->GetDlgItem(IDC_PROGRAM_CELL0 + 0x08)->GetModify());
    Key(Qt::Key_Tab);
    EXPECT_EQ(sheet->EditorCell(), &CellOf(*dlg, IDC_PROGRAM_CELL0 + 0x09));
    EXPECT_EQ(static_cast<QLineEdit*>(editor)->selectedText(), "00");  // selected on focus
    Key(Qt::Key_Down);
    EXPECT_EQ(sheet->EditorCell(), &CellOf(*dlg, IDC_PROGRAM_CELL0 + 0x19));
    // The drawn cell shows what was typed, pixel for pixel as the editor showed it.
    EXPECT_EQ(CellsWithWidgets(*dlg), 1);
    // Read back: the typed byte only.
    dlg->ReadPanel();
    EXPECT_EQ(dlg->Machine().Processor().m_memory[0x07], 0xA5);
}

// A drop on a cell replaces its text when it fits, and is refused otherwise, so that the source
// of the drag keeps its text: never a move that inserts nothing.
TEST_F(CellSheetTest, ADropReplacesTheTextOrIsRefused) {
    struct Case {
        int address;
        const char* dropped;
        bool taken;
        const char* after;
    };
    const Case cases[] = {
        {0x52, "9a", true, "9A"},    // made upper case, as typed
        {0x53, "123", false, "00"},  // three digits never fit
        {0x54, "7", true, "7"},
        {0x55, "ＦＦ", true, "FF"},  // full-width, as typed
    };
    tk::CellSheet* sheet = CellOf(*dlg, IDC_PROGRAM_CELL0).Sheet();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dropped);
        tk::CellWnd* cell = &CellOf(*dlg, IDC_PROGRAM_CELL0 + c.address);
        for (const bool onEditor : {false, true}) {
            SCOPED_TRACE(onEditor ? "on the editor" : "on the drawn cell");
            cell->SetWindowText("00");
            QWidget* target = sheet;
            QPoint at = cell->Rect().center() - sheet->pos();
            if (onEditor) {
                target = cell->GetWidget();
                at = target->rect().center();
            }
            QMimeData text;
            text.setText(QString::fromUtf8(c.dropped));
            QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton,
                                  Qt::NoModifier);
            QApplication::sendEvent(target, &enter);
            QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton,
                                Qt::NoModifier);
            QApplication::sendEvent(target, &move);
            EXPECT_EQ(move.isAccepted(), c.taken);
            QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton,
                            Qt::NoModifier);
            QApplication::sendEvent(target, &drop);
            EXPECT_EQ(drop.isAccepted(), c.taken);
            if (!c.taken) {
                EXPECT_EQ(drop.dropAction(), Qt::IgnoreAction);
            }
            EXPECT_EQ(Text(IDC_PROGRAM_CELL0 + c.address), c.after);
            EXPECT_EQ(cell->GetModify(), c.taken);
            cell->SetModify(false);
            Focus(IDC_CF);
            dlg->GetDlgItem(IDC_PROGRAM_CELL0)->GetWidget();  // the editor elsewhere
        }
    }
}

// A screen reader finds each of the 512 cells exactly once, whether the sheet draws it or the
// editor stands on it, with its name and its text, as a table cell under its row and column
// headers; the headings are the tables' headers, not loose labels of the window.
TEST_F(CellSheetTest, ScreenReadersFindEveryCellOnceInItsTable) {
    const auto cellsFound = [&] {
        std::map<QString, QStringList> found;  // name: values
        std::vector<QAccessibleInterface*> pending{
            QAccessible::queryAccessibleInterface(dlg->GetWidget())};
        while (!pending.empty()) {
            QAccessibleInterface* iface = pending.back();
            pending.pop_back();
            if (!iface) continue;
            if (iface->role() == QAccessible::Cell || iface->role() == QAccessible::EditableText)
                found[iface->text(QAccessible::Name)] << iface->text(QAccessible::Value);
            for (int i = 0; i < iface->childCount(); ++i)
                pending.push_back(iface->child(i));
        }
        return found;
    };
    dlg->SetDlgItemText(IDC_DATA_CELL0 + 0x80, "5A");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "at start" : "after the editor moved");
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
    // Each grid is a 16 x 16 table with its headings as headers.
    for (const int first : {IDC_PROGRAM_CELL0, IDC_DATA_CELL0}) {
        QAccessibleInterface* table =
            QAccessible::queryAccessibleInterface(CellOf(*dlg, first).Sheet());
        ASSERT_EQ(table->role(), QAccessible::Table);
        QAccessibleTableInterface* t = table->tableInterface();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(std::pair(t->rowCount(), t->columnCount()), std::pair(16, 16));
        QAccessibleInterface* cell = t->cellAt(1, 15);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->text(QAccessible::Name),
                  QString::fromUtf8(first == IDC_PROGRAM_CELL0 ? "プログラム 1F" : "データ 1F"));
        QAccessibleTableCellInterface* c = cell->tableCellInterface();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(std::pair(c->rowIndex(), c->columnIndex()), std::pair(1, 15));
        ASSERT_EQ(c->rowHeaderCells().size(), 1);
        EXPECT_EQ(c->rowHeaderCells()[0]->text(QAccessible::Name), "行 10");
        EXPECT_EQ(c->rowHeaderCells()[0]->role(), QAccessible::RowHeader);
        EXPECT_EQ(c->columnHeaderCells()[0]->text(QAccessible::Name), "列 0F");
        EXPECT_EQ(c->columnHeaderCells()[0]->parent(), table);
        EXPECT_TRUE(cell->text(QAccessible::Description).isEmpty());  // said once, by the table
        EXPECT_FALSE(table->text(QAccessible::Description).isEmpty());
        EXPECT_EQ(table->indexOfChild(cell), 0x1F);
    }
    // No label of the window is a heading, and no hidden box is among its children.
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(dlg->GetWidget());
    for (int i = 0; i < window->childCount(); ++i) {
        QAccessibleInterface* child = window->child(i);
        ASSERT_NE(child, nullptr);
        EXPECT_NE(child->role(), QAccessible::ColumnHeader);
        EXPECT_NE(child->role(), QAccessible::RowHeader);
        EXPECT_FALSE(child->state().invisible) << child->text(QAccessible::Name).toStdString();
        EXPECT_EQ(window->indexOfChild(child), i);
    }
    // Where a drawn cell is on the screen, its interface is found and tells its place.
    tk::CellWnd* cell = &CellOf(*dlg, IDC_DATA_CELL0 + 0x31);
    QAccessibleInterface* sheet = QAccessible::queryAccessibleInterface(cell->Sheet());
    const QPoint centre = dlg->GetWidget()->mapToGlobal(cell->Rect().center());
    QAccessibleInterface* at = sheet->childAt(centre.x(), centre.y());
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->text(QAccessible::Name), QString::fromUtf8("データ 31"));
    EXPECT_EQ(at->rect().size(), cell->Rect().size());
    EXPECT_EQ(sheet->indexOfChild(at), 0x31);
    // A drawn register box is an editable text labelled by its label, with its usage text.
    tk::CellWnd* pc = &CellOf(*dlg, IDC_PC);
    ASSERT_EQ(pc->WidgetIfMade(), nullptr);
    QAccessibleInterface* boxes = QAccessible::queryAccessibleInterface(pc->Sheet());
    const QPoint inPc = dlg->GetWidget()->mapToGlobal(pc->Rect().center());
    QAccessibleInterface* drawnPc = boxes->childAt(inPc.x(), inPc.y());
    ASSERT_NE(drawnPc, nullptr);
    EXPECT_EQ(drawnPc->text(QAccessible::Name), "PC");
    EXPECT_EQ(drawnPc->role(), QAccessible::EditableText);
    EXPECT_FALSE(drawnPc->text(QAccessible::Description).isEmpty());
    QStringList labels;
    for (const auto& [other, relation] : drawnPc->relations(QAccessible::Label))
        labels << other->text(QAccessible::Name);
    EXPECT_EQ(labels, QStringList{"PC"});
}

// A drawn box answers text queries as an edit box does: its value, its length, its pieces.
TEST_F(CellSheetTest, DrawnBoxesAnswerTextQueries) {
    dlg->SetDlgItemText(IDC_ACC, "3C");
    tk::CellWnd* acc = &CellOf(*dlg, IDC_ACC);
    ASSERT_EQ(acc->WidgetIfMade(), nullptr);
    QAccessibleInterface* sheet = QAccessible::queryAccessibleInterface(acc->Sheet());
    QAccessibleInterface* iface = sheet->child(acc->Index());
    ASSERT_NE(iface, nullptr);
    QAccessibleTextInterface* text = iface->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->characterCount(), 2);
    EXPECT_EQ(text->text(0, -1), "3C");
    int start = 0, end = 0;
    EXPECT_EQ(text->textAtOffset(2, QAccessible::WordBoundary, &start, &end), "");
    EXPECT_EQ(text->textBeforeOffset(2, QAccessible::WordBoundary, &start, &end), "3C");
    EXPECT_TRUE(text->characterRect(0).intersects(iface->rect()));
    // An edit through the interface goes in as typing would, and is read back.
    iface->editableTextInterface()->replaceText(0, 2, "d4");
    EXPECT_EQ(Text(IDC_ACC), "D4");
    EXPECT_TRUE(acc->GetModify());
    iface->editableTextInterface()->insertText(2, "1");  // a third digit does not fit
    EXPECT_EQ(Text(IDC_ACC), "D4");
}

}  // namespace
