// The drawn boxes of a sheet (panel/toolkit/cell_sheet.h) as screen readers see them: each
// cell an editable text with its name, value and caret, whether the sheet draws it or its
// editor stands on it; a grid of cells with headings is a table whose headers are the
// headings. The sheet's one editor is never found on its own: what it reports is told of the
// cell it stands on (Relay).
#pragma once

#include <QAccessibleWidget>
#include <QLabel>
#include <QPointer>
#include <map>

#include "panel/toolkit/cell_sheet.h"

namespace tavio::a11y {

class SheetAccessible;

class CellAccessible : public QAccessibleInterface,
                       public QAccessibleTextInterface,
                       public QAccessibleEditableTextInterface,
                       public QAccessibleTableCellInterface {
  public:
    CellAccessible(tk::CellSheet* sheet, const tk::CellWnd* cell);

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QList<std::pair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int* startOffset, int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // QAccessibleEditableTextInterface: the editor moves to the cell and edits as typing does.
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

    // QAccessibleTableCellInterface
    bool isSelected() const override { return false; }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override;
    int columnIndex() const override;
    int rowIndex() const override;
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    const tk::CellWnd* Cell() const { return m_cell; }

  private:
    // The editor's own text interface while it stands on the cell, else nullptr.
    QAccessibleTextInterface* Live() const;
    QAccessibleEditableTextInterface* Editing() const;
    bool InTable() const;

    QPointer<tk::CellSheet> m_sheet;
    const tk::CellWnd* m_cell;
};

class SheetAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
  public:
    explicit SheetAccessible(tk::CellSheet* sheet);
    ~SheetAccessible() override;

    QAccessible::Role role() const override;
    QString text(QAccessible::Text t) const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTableInterface
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int columnCount() const override;
    int rowCount() const override;
    int selectedCellCount() const override { return 0; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    QList<QAccessibleInterface*> selectedCells() const override { return {}; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

    tk::CellSheet* Sheet() const { return static_cast<tk::CellSheet*>(widget()); }
    // The interface of `cell`, made once.
    QAccessibleInterface* InterfaceOf(const tk::CellWnd* cell) const;

  private:
    std::vector<QLabel*> Headings() const;

    mutable std::map<const tk::CellWnd*, QAccessible::Id> m_ids;
};

// A dialog window of the toolkit: its children in layout order, without the widgets that are not
// controls (the hidden boxes that render looks) and without the headings, which its tables
// hold.
class SheetWindowAccessible : public QAccessibleWidget {
  public:
    explicit SheetWindowAccessible(QWidget* window);
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

  private:
    QList<QWidget*> Shown() const;
};

// The sheet and the heading or not of `object`, for the factory.
tk::CellSheet* SheetOfHeading(QLabel* label, bool* column);
bool HasSheets(QWidget* window);
// The sheet whose editor `object` is, or nullptr.
tk::CellSheet* SheetOfEditor(const QObject* object);
// True for a widget that screen readers must not see (a hidden box that renders looks).
bool IsHelperWidget(const QObject* object);

// An event of a sheet's editor, told as one of the cell the editor stands on; nullptr when
// the event is not the editor's, and `drop` set when it is no news (the editor moving).
std::unique_ptr<QAccessibleEvent> Relay(QAccessibleEvent* event, bool* drop);

}  // namespace tavio::a11y
