/*
 * Presents a sheet's drawn cells, which are no widgets, to screen readers as interfaces of their
 * own. The window interface lists the sheets and other controls, a sheet interface makes one
 * interface per cell on demand and remembers its id, and a cell answers from its stored text or,
 * where the editor stands on it, from the editor. Changes asked for by a reader go through the
 * editor, which moves to the cell first. In the other direction, Relay turns the editor's events
 * into events of the cell beneath it. Cells are numbered row by row, and the index arithmetic here
 * depends on that.
 */
#include "panel/a11y/grid_access.h"

#include <QGroupBox>
#include <QSet>
#include <QWindow>
#include <algorithm>

#include "panel/a11y/text_segments.h"
#include "panel/toolkit/controls.h"
#include "panel/toolkit/qt_support.h"

namespace tavio::a11y {

namespace {

// The result is nullptr for no sheet, and also when the interface Qt returns for the sheet is of
// another class.
SheetAccessible* SheetInterface(tk::CellSheet* sheet) {
    return sheet ? dynamic_cast<SheetAccessible*>(QAccessible::queryAccessibleInterface(sheet))
                 : nullptr;
}

// The labels that head the columns and rows of the sheets of `window`.
QSet<const QObject*> HeadingsOf(const QWidget* window) {
    // Labels deleted meanwhile enter the set as nullptr, which matches nothing, since Shown looks
    // up only existing widgets. Only direct children of the window are searched.
    QSet<const QObject*> headings;
    for (const QObject* child : window->children())
        if (const auto* sheet = dynamic_cast<const tk::CellSheet*>(child)) {
            for (const QPointer<QLabel>& label : sheet->ColumnHeadings())
                headings.insert(label.data());
            for (const QPointer<QLabel>& label : sheet->RowHeadings())
                headings.insert(label.data());
        }
    return headings;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CellAccessible

CellAccessible::CellAccessible(tk::CellSheet* sheet, const tk::CellWnd* cell)
    : m_sheet(sheet), m_cell(cell) {}

// Only the sheet is tracked. The cell is a plain pointer, so it must live as long as this
// interface can still be asked about it.
bool CellAccessible::isValid() const {
    return !m_sheet.isNull();
}

QWindow* CellAccessible::window() const {
    const tk::CellSheet* sheet = m_sheet.data();
    return sheet ? sheet->window()->windowHandle() : nullptr;
}

QAccessibleInterface* CellAccessible::parent() const {
    return m_sheet ? QAccessible::queryAccessibleInterface(m_sheet.data()) : nullptr;
}

// A sheet with no columns is a loose group of boxes. This one test decides the cell's role, its
// description and whether it offers the table cell interface, so the three agree.
bool CellAccessible::InTable() const {
    return m_sheet && m_sheet->Columns() > 0;
}

QList<std::pair<QAccessibleInterface*, QAccessible::Relation>> CellAccessible::relations(
    QAccessible::Relation match) const {
    QList<std::pair<QAccessibleInterface*, QAccessible::Relation>> related;
    // The argument is a bit mask, so a request for several relations at once still gets the
    // labels.
    if (!(match & QAccessible::Label)) return related;
    for (const QPointer<QLabel>& label : m_cell->Labels())
        if (label)
            related.emplace_back(QAccessible::queryAccessibleInterface(label.data()),
                                 QAccessible::Label);
    return related;
}

QString CellAccessible::text(QAccessible::Text t) const {
    const tk::ControlDef& row = m_cell->Row();
    if (t == QAccessible::Name) return tk::ToQt(row.name);
    // A grid's cells share one usage text, which their table tells once.
    if (t == QAccessible::Description) return InTable() ? QString() : tk::ToQt(row.tip);
    if (t == QAccessible::Value) return m_cell->Text();
    return {};
}

void CellAccessible::setText(QAccessible::Text t, const QString& text) {
    // Name and description come from the cell's definition and can't be set. A new value replaces
    // the whole text through the editor.
    if (t == QAccessible::Value) replaceText(0, characterCount(), text);
}

QRect CellAccessible::rect() const {
    const tk::CellSheet* sheet = m_sheet.data();
    const QWidget* window = sheet ? sheet->parentWidget() : nullptr;
    if (!window) return {};
    // The cell's rectangle is in the coordinates of the sheet's parent, not of the sheet, so the
    // parent does the mapping to the screen.
    const QRect at = m_cell->Rect();
    return QRect(window->mapToGlobal(at.topLeft()), at.size());
}

QAccessible::Role CellAccessible::role() const {
    return InTable() ? QAccessible::Cell : QAccessible::EditableText;
}

QAccessible::State CellAccessible::state() const {
    QAccessible::State s;
    const tk::CellSheet* sheet = m_sheet.data();
    const bool disabled = m_cell->Style() & tk::kStyleDisabled;
    s.focusable = !disabled;
    s.editable = !disabled;
    s.disabled = disabled;
    s.selectableText = true;
    const tk::EditControl* edit = m_cell->Edit();
    // A drawn cell can't hold the focus itself. It counts as focused only while the editor stands
    // on it and has the focus.
    s.focused = edit && edit->hasFocus();
    s.invisible = !sheet || !sheet->isVisible();
    return s;
}

void* CellAccessible::interface_cast(QAccessible::InterfaceType type) {
    // Each base class has its own address inside the object, and the caller gets a void pointer.
    // The cast to the exact base must come first, or the caller would use the wrong part of the
    // object.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    if (type == QAccessible::TableCellInterface && InTable())
        return static_cast<QAccessibleTableCellInterface*>(this);
    return nullptr;
}

QAccessibleTextInterface* CellAccessible::Live() const {
    // Edit() leaves the editor where it is, so queries made through Live don't disturb what the
    // user is doing. The callers have an answer of their own for nullptr.
    tk::EditControl* edit = m_cell->Edit();
    if (!edit) return nullptr;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(edit);
    return iface ? iface->textInterface() : nullptr;
}

QAccessibleEditableTextInterface* CellAccessible::Editing() const {
    // GetWidget brings the editor to this cell, so merely calling Editing has a visible effect.
    // Use it for changes and keep to Live for queries.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(m_cell->GetWidget());
    return iface ? iface->editableTextInterface() : nullptr;
}

void CellAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    if (QAccessibleTextInterface* live = Live())
        return live->selection(selectionIndex, startOffset, endOffset);
    *startOffset = *endOffset = 0;
}

int CellAccessible::selectionCount() const {
    QAccessibleTextInterface* live = Live();
    return live ? live->selectionCount() : 0;
}

void CellAccessible::addSelection(int startOffset, int endOffset) {
    // There is one selection at most, so adding one sets selection 0 and replaces what was
    // selected.
    setSelection(0, startOffset, endOffset);
}

void CellAccessible::removeSelection(int selectionIndex) {
    if (QAccessibleTextInterface* live = Live()) live->removeSelection(selectionIndex);
}

void CellAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    m_cell->GetWidget();  // the editor comes to the cell
    if (QAccessibleTextInterface* live = Live())
        live->setSelection(selectionIndex, startOffset, endOffset);
}

int CellAccessible::cursorPosition() const {
    QAccessibleTextInterface* live = Live();
    // A cell that is only drawn has no caret and reports 0, which the text queries below then use
    // as its caret position.
    return live ? live->cursorPosition() : 0;
}

void CellAccessible::setCursorPosition(int position) {
    m_cell->GetWidget();
    if (QAccessibleTextInterface* live = Live()) live->setCursorPosition(position);
}

QString CellAccessible::text(int startOffset, int endOffset) const {
    const QString all = m_cell->Text();
    const int length = static_cast<int>(all.size());
    // An end of -1 means the end of the text. With 5 characters, 2 to -1 gives the last three,
    // while a start of 7 is clamped to 5 and gives an empty string.
    if (endOffset == -1 || endOffset > length) endOffset = length;
    startOffset = std::clamp(startOffset, 0, length);
    return endOffset > startOffset ? all.mid(startOffset, endOffset - startOffset) : QString();
}

QString CellAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                         int* startOffset, int* endOffset) const {
    // One copy of the text serves both the search and the cut, so the offsets returned fit the
    // string returned. The same holds for the two methods after this one.
    const QString all = m_cell->Text();
    const Segment s = FindSegment(all, offset, boundaryType, Side::Before, cursorPosition());
    *startOffset = s.start;
    *endOffset = s.end;
    return TextOf(all, s);
}

QString CellAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                        int* startOffset, int* endOffset) const {
    const QString all = m_cell->Text();
    const Segment s = FindSegment(all, offset, boundaryType, Side::After, cursorPosition());
    *startOffset = s.start;
    *endOffset = s.end;
    return TextOf(all, s);
}

QString CellAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                     int* startOffset, int* endOffset) const {
    const QString all = m_cell->Text();
    const Segment s = FindSegment(all, offset, boundaryType, Side::At, cursorPosition());
    *startOffset = s.start;
    *endOffset = s.end;
    return TextOf(all, s);
}

int CellAccessible::characterCount() const {
    return static_cast<int>(m_cell->Text().size());
}

QRect CellAccessible::characterRect(int offset) const {
    if (QAccessibleTextInterface* live = Live()) return live->characterRect(offset);
    const QString all = m_cell->Text();
    // The offset just past the last character is allowed, since the caret can stand there. It gets
    // a rectangle one pixel wide.
    if (offset < 0 || offset > all.size()) return {};
    // A drawn cell shows its text from its start, as its editor would.
    const QFontMetrics metrics(m_cell->Font());
    const QRect cell = rect();
    // The left edge is the width of all the text before the character, measured as one string so
    // that kerning counts.
    const int x = cell.x() + tk::kQtHorizontalMargin + metrics.horizontalAdvance(all.left(offset));
    const int width = offset < all.size() ? metrics.horizontalAdvance(all.at(offset)) : 1;
    // The line is centred in the cell: with a cell 20 high and a font 14 high it starts 3 pixels
    // below the top.
    return QRect(x, cell.y() + (cell.height() - metrics.height()) / 2, width, metrics.height());
}

int CellAccessible::offsetAtPoint(const QPoint& point) const {
    if (QAccessibleTextInterface* live = Live()) return live->offsetAtPoint(point);
    const int length = characterCount();
    // Each step measures the text before its character again, so the cost grows faster than the
    // length. A point in the margin or past the text gives -1.
    for (int i = 0; i < length; ++i)
        if (characterRect(i).contains(point)) return i;
    return -1;
}

void CellAccessible::scrollToSubstring(int startIndex, int endIndex) {
    if (QAccessibleTextInterface* live = Live()) live->scrollToSubstring(startIndex, endIndex);
}

QString CellAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    const int length = characterCount();
    // Here -1 stands for the end of the text and -2 for the caret. Both are replaced before the
    // range check, which would otherwise refuse them.
    if (offset == -1) offset = length;
    if (offset == -2) offset = cursorPosition();
    if (offset < 0 || offset > length) {
        *startOffset = *endOffset = -1;
        return {};
    }
    *startOffset = 0;
    *endOffset = length;
    // The whole text is one run without attributes, so a reader that walks from run to run is done
    // after one step.
    return {};
}

void CellAccessible::deleteText(int startOffset, int endOffset) {
    // These three edits do nothing when the editor offers no editable interface.
    if (QAccessibleEditableTextInterface* editing = Editing())
        editing->deleteText(startOffset, endOffset);
}

void CellAccessible::insertText(int offset, const QString& text) {
    if (QAccessibleEditableTextInterface* editing = Editing()) editing->insertText(offset, text);
}

void CellAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
    if (QAccessibleEditableTextInterface* editing = Editing())
        editing->replaceText(startOffset, endOffset, text);
}

namespace {

// The interface of heading `index` of `headings`, as a list of one (none when there is none).
QList<QAccessibleInterface*> HeaderOf(const std::vector<QPointer<QLabel>>& headings, int index) {
    // A cell outside a grid passes -1 from columnIndex or rowIndex, and this check turns it into
    // an empty list.
    if (index < 0 || index >= static_cast<int>(headings.size())) return {};
    QLabel* label = headings[static_cast<std::size_t>(index)].data();
    if (!label) return {};
    return {QAccessible::queryAccessibleInterface(label)};
}

}  // namespace

QList<QAccessibleInterface*> CellAccessible::columnHeaderCells() const {
    const tk::CellSheet* sheet = m_sheet.data();
    return sheet ? HeaderOf(sheet->ColumnHeadings(), columnIndex())
                 : QList<QAccessibleInterface*>();
}

QList<QAccessibleInterface*> CellAccessible::rowHeaderCells() const {
    const tk::CellSheet* sheet = m_sheet.data();
    return sheet ? HeaderOf(sheet->RowHeadings(), rowIndex()) : QList<QAccessibleInterface*>();
}

int CellAccessible::columnIndex() const {
    const int columns = m_sheet ? m_sheet->Columns() : 0;
    // With 4 columns, cell 9 is in column 9 % 4 = 1 and row 9 / 4 = 2. SheetAccessible::cellAt
    // goes the other way: 2 * 4 + 1 = 9.
    return columns > 0 ? m_cell->Index() % columns : -1;
}

int CellAccessible::rowIndex() const {
    const int columns = m_sheet ? m_sheet->Columns() : 0;
    return columns > 0 ? m_cell->Index() / columns : -1;
}

// ---------------------------------------------------------------------------------------------
// SheetAccessible

SheetAccessible::SheetAccessible(tk::CellSheet* sheet)
    : QAccessibleWidget(sheet, QAccessible::Grouping) {}

SheetAccessible::~SheetAccessible() {
    // Qt owns the cell interfaces but doesn't tie them to a widget, as they have no object. They
    // have to be deleted by id here or they would outlive the sheet.
    for (const auto& [cell, id] : m_ids)
        QAccessible::deleteAccessibleInterface(id);
}

QAccessible::Role SheetAccessible::role() const {
    return Sheet()->Columns() > 0 ? QAccessible::Table : QAccessible::Grouping;
}

QString SheetAccessible::text(QAccessible::Text t) const {
    const tk::CellSheet* sheet = Sheet();
    if (t == QAccessible::Name) {
        // The title of the smallest frame around the sheet.
        const QGroupBox* frame = nullptr;
        // Frames are siblings of the sheet, not its parents, so they are found by geometry. Of
        // nested frames 400 by 300 and 200 by 100 the inner one gives the name, 20000 being less
        // than 120000.
        for (const QObject* child : sheet->parentWidget()->children()) {
            const auto* box = qobject_cast<const QGroupBox*>(child);
            if (!box || !box->geometry().contains(sheet->geometry())) continue;
            const auto area = [](const QGroupBox* b) {
                return static_cast<long long>(b->width()) * b->height();
            };
            if (!frame || area(box) < area(frame)) frame = box;
        }
        return frame ? frame->title() : QString();
    }
    if (t == QAccessible::Description && sheet->Columns() > 0 && !sheet->Cells().empty()) {
        // The usage text that every cell's tooltip gives after the cell's name.
        const QString tip = tk::ToQt(sheet->Cells().front()->Row().tip);
        // A tip of two lines loses its first, the cell's name, which would be wrong for the table
        // as a whole. A tip without a line break is used entire.
        const qsizetype line = tip.indexOf(QLatin1Char('\n'));
        return line < 0 ? tip : tip.mid(line + 1);
    }
    return QAccessibleWidget::text(t);
}

std::vector<QLabel*> SheetAccessible::Headings() const {
    std::vector<QLabel*> headings;
    if (Sheet()->Columns() == 0) return headings;
    // The order, columns before rows, and the skipping of deleted labels fix the child indexes.
    // childCount, child and indexOfChild all go through this list and so stay in step.
    for (const QPointer<QLabel>& label : Sheet()->ColumnHeadings())
        if (label) headings.push_back(label.data());
    for (const QPointer<QLabel>& label : Sheet()->RowHeadings())
        if (label) headings.push_back(label.data());
    return headings;
}

int SheetAccessible::childCount() const {
    return static_cast<int>(Sheet()->Cells().size() + Headings().size());
}

QAccessibleInterface* SheetAccessible::child(int index) const {
    const auto& cells = Sheet()->Cells();
    if (index < 0) return nullptr;
    const auto i = static_cast<std::size_t>(index);
    // Cells come first, then headings. A grid of 12 cells with 4 column and 3 row headings has its
    // cells at 0 to 11, the column headings at 12 to 15 and the row headings at 16 to 18.
    if (i < cells.size()) return InterfaceOf(cells[i]);
    const std::vector<QLabel*> headings = Headings();
    if (i - cells.size() < headings.size())
        return QAccessible::queryAccessibleInterface(headings[i - cells.size()]);
    return nullptr;
}

int SheetAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (const auto* cell = dynamic_cast<const CellAccessible*>(child)) {
        // A cell of another sheet isn't in the map and gives -1. For one of ours the cell's own
        // index is returned, which must equal its place in Cells() for child() to lead back to it.
        const auto found = m_ids.find(cell->Cell());
        return found != m_ids.end() && QAccessible::accessibleInterface(found->second) == child
                   ? cell->Cell()->Index()
                   : -1;
    }
    const std::vector<QLabel*> headings = Headings();
    // Headings are compared by their widget, since their interfaces are Qt's and not kept here.
    for (std::size_t i = 0; i < headings.size(); ++i)
        if (child && child->object() == headings[i])
            return static_cast<int>(Sheet()->Cells().size() + i);
    return -1;
}

QAccessibleInterface* SheetAccessible::childAt(int x, int y) const {
    // Only cells are found by position; a point on a heading gives nullptr here.
    const tk::CellWnd* cell = Sheet()->CellAt(Sheet()->mapFromGlobal(QPoint(x, y)));
    return cell ? InterfaceOf(cell) : nullptr;
}

QAccessibleInterface* SheetAccessible::focusChild() const {
    const tk::EditControl* editor = Sheet()->Editor();
    return editor && editor->hasFocus() && Sheet()->EditorCell()
               ? InterfaceOf(Sheet()->EditorCell())
               : nullptr;
}

void* SheetAccessible::interface_cast(QAccessible::InterfaceType type) {
    // The class always derives from the table interface, but a sheet without columns must not
    // offer it, in keeping with its Grouping role.
    if (type == QAccessible::TableInterface)
        return Sheet()->Columns() > 0 ? static_cast<QAccessibleTableInterface*>(this) : nullptr;
    return QAccessibleWidget::interface_cast(type);
}

QAccessibleInterface* SheetAccessible::InterfaceOf(const tk::CellWnd* cell) const {
    // A reader must get the same interface for a cell each time, so the id is kept after the first
    // request. The map is mutable because the const queries fill it.
    auto found = m_ids.find(cell);
    if (found == m_ids.end())
        found = m_ids
                    .emplace(cell, QAccessible::registerAccessibleInterface(
                                       new CellAccessible(Sheet(), cell)))
                    .first;
    return QAccessible::accessibleInterface(found->second);
}

QAccessibleInterface* SheetAccessible::cellAt(int row, int column) const {
    const int columns = columnCount();
    // The test for no columns and the upper bounds guard the index into Cells() below, which isn't
    // checked again.
    if (columns == 0 || row < 0 || column < 0 || column >= columns || row >= rowCount())
        return nullptr;
    return InterfaceOf(Sheet()->Cells()[static_cast<std::size_t>(row * columns + column)]);
}

QString SheetAccessible::columnDescription(int column) const {
    const auto& headings = Sheet()->ColumnHeadings();
    if (column < 0 || column >= static_cast<int>(headings.size())) return {};
    const QLabel* label = headings[static_cast<std::size_t>(column)];
    // This is the label's accessible name, not its visible text, so a heading without one gives an
    // empty description.
    return label ? label->accessibleName() : QString();
}

QString SheetAccessible::rowDescription(int row) const {
    const auto& headings = Sheet()->RowHeadings();
    if (row < 0 || row >= static_cast<int>(headings.size())) return {};
    const QLabel* label = headings[static_cast<std::size_t>(row)];
    return label ? label->accessibleName() : QString();
}

int SheetAccessible::columnCount() const {
    return Sheet()->Columns();
}

int SheetAccessible::rowCount() const {
    const int columns = Sheet()->Columns();
    // The division counts full rows only: 10 cells in 4 columns make 2 rows.
    return columns > 0 ? static_cast<int>(Sheet()->Cells().size()) / columns : 0;
}

// ---------------------------------------------------------------------------------------------
// SheetWindowAccessible

SheetWindowAccessible::SheetWindowAccessible(QWidget* window)
    : QAccessibleWidget(window, QAccessible::Dialog) {}

QList<QWidget*> SheetWindowAccessible::Shown() const {
    // The list is built anew at each call, so indexes always refer to the window's present
    // children and may shift when one is added or removed.
    const QSet<const QObject*> headings = HeadingsOf(widget());
    QList<QWidget*> shown;
    for (QObject* child : widget()->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // A sheet's editor is found as the cell it stands on, in the sheet's table.
        if (!w || w->isWindow() || IsHelperWidget(w) || headings.contains(w) || SheetOfEditor(w))
            continue;
        shown.push_back(w);
    }
    // In layout order, whatever the stacking (frames and sheets lie beneath the rest).
    std::stable_sort(shown.begin(), shown.end(), [](const QWidget* a, const QWidget* b) {
        const QVariant x = a->property(tk::kLayoutOrderProperty);
        const QVariant y = b->property(tk::kLayoutOrderProperty);
        // Widgets without a layout order go after those that have one. Two without compare as
        // equal, and the stable sort leaves them in child order.
        if (!x.isValid() || !y.isValid()) return x.isValid() && !y.isValid();
        return x.toInt() < y.toInt();
    });
    return shown;
}

int SheetWindowAccessible::childCount() const {
    return static_cast<int>(Shown().size());
}

QAccessibleInterface* SheetWindowAccessible::child(int index) const {
    const QList<QWidget*> shown = Shown();
    if (index < 0 || index >= shown.size()) return nullptr;
    return QAccessible::queryAccessibleInterface(shown[index]);
}

int SheetWindowAccessible::indexOfChild(const QAccessibleInterface* child) const {
    // Cells have no object and so end here with -1; their parent is the sheet, not the window.
    if (!child || !child->object()) return -1;
    return static_cast<int>(Shown().indexOf(qobject_cast<QWidget*>(child->object())));
}

// ---------------------------------------------------------------------------------------------

tk::CellSheet* SheetOfHeading(QLabel* label, bool* column) {
    const QWidget* window = label->parentWidget();
    if (!window) return nullptr;
    // Headings are siblings of their sheet, so the parent's children are searched. `column` is
    // written only on a match and means nothing when the result is nullptr.
    for (QObject* child : window->children())
        if (auto* sheet = dynamic_cast<tk::CellSheet*>(child)) {
            for (const QPointer<QLabel>& heading : sheet->ColumnHeadings())
                if (heading == label) {
                    *column = true;
                    return sheet;
                }
            for (const QPointer<QLabel>& heading : sheet->RowHeadings())
                if (heading == label) {
                    *column = false;
                    return sheet;
                }
        }
    return nullptr;
}

tk::CellSheet* SheetOfEditor(const QObject* object) {
    const auto* edit = dynamic_cast<const tk::EditControl*>(object);
    const QObject* window = edit ? edit->parent() : nullptr;
    if (!window) return nullptr;
    // The editor too is a sibling of its sheet. Comparing with Editor() tells it from other edit
    // controls in the same window.
    for (QObject* child : window->children())
        if (auto* sheet = dynamic_cast<tk::CellSheet*>(child); sheet && sheet->Editor() == edit)
            return sheet;
    return nullptr;
}

bool HasSheets(QWidget* window) {
    for (const QObject* child : window->children())
        if (dynamic_cast<const tk::CellSheet*>(child)) return true;
    return false;
}

bool IsHelperWidget(const QObject* object) {
    // Two kinds count as helpers: edit controls that serve as stamps, and widgets that Qt is told
    // never to show on screen.
    if (const auto* edit = dynamic_cast<const tk::EditControl*>(object); edit && edit->IsStamp())
        return true;
    const auto* w = qobject_cast<const QWidget*>(object);
    return w && w->testAttribute(Qt::WA_DontShowOnScreen);
}

std::unique_ptr<QAccessibleEvent> Relay(QAccessibleEvent* event, bool* drop) {
    *drop = false;
    QObject* object = event->object();
    // A relayed event names a cell, whose object() is nullptr, so if it comes through here again
    // it is left as it is and not relayed twice.
    if (!object) return nullptr;
    if (IsHelperWidget(object)) {
        *drop = true;
        return nullptr;
    }
    tk::CellSheet* sheet = SheetOfEditor(object);
    if (!sheet || !sheet->EditorCell()) return nullptr;
    if (sheet->Moving()) {
        *drop = true;
        return nullptr;
    }
    SheetAccessible* table = SheetInterface(sheet);
    // This makes the cell's interface if no reader has asked for it yet. Without one the event
    // stays the editor's.
    QAccessibleInterface* cell = table ? table->InterfaceOf(sheet->EditorCell()) : nullptr;
    if (!cell) return nullptr;
    // The order of these tests matters: in Qt the insert, remove, update and selection events all
    // derive from the cursor event. Testing for that first would reduce each of them to a caret
    // move and lose its text or range.
    if (const auto* e = dynamic_cast<QAccessibleTextUpdateEvent*>(event))
        return std::make_unique<QAccessibleTextUpdateEvent>(cell, e->changePosition(),
                                                            e->textRemoved(), e->textInserted());
    if (const auto* e = dynamic_cast<QAccessibleTextInsertEvent*>(event))
        return std::make_unique<QAccessibleTextInsertEvent>(cell, e->changePosition(),
                                                            e->textInserted());
    if (const auto* e = dynamic_cast<QAccessibleTextRemoveEvent*>(event))
        return std::make_unique<QAccessibleTextRemoveEvent>(cell, e->changePosition(),
                                                            e->textRemoved());
    if (const auto* e = dynamic_cast<QAccessibleTextSelectionEvent*>(event)) {
        auto relayed = std::make_unique<QAccessibleTextSelectionEvent>(cell, e->selectionStart(),
                                                                       e->selectionEnd());
        // The constructor puts the caret at the selection's end. For 2 to 5 selected backwards the
        // caret is at 2 and would be told as 5, so it is copied.
        relayed->setCursorPosition(e->cursorPosition());
        return relayed;
    }
    if (const auto* e = dynamic_cast<QAccessibleTextCursorEvent*>(event))
        return std::make_unique<QAccessibleTextCursorEvent>(cell, e->cursorPosition());
    if (const auto* e = dynamic_cast<QAccessibleValueChangeEvent*>(event))
        return std::make_unique<QAccessibleValueChangeEvent>(cell, e->value());
    if (const auto* e = dynamic_cast<QAccessibleStateChangeEvent*>(event))
        return std::make_unique<QAccessibleStateChangeEvent>(cell, e->changedStates());
    // Events that carry nothing beyond their type, such as the focus event, need only the cell in
    // place of the editor.
    return std::make_unique<QAccessibleEvent>(cell, event->type());
}

}  // namespace tavio::a11y
