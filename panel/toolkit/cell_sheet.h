// Edit boxes (rows with kStyleDrawnUntilUsed: the grids' cells, the register boxes) drawn as one
// widget per frame, with one real edit box that moves to the box being used.
//
// A dialog with hundreds of like edit boxes spends most of its start-up making and painting
// them, and most of them are only ever read. A CellWnd keeps a cell's text, edit state, mark
// and look without a widget; the CellSheet behind its frame's cells draws every such cell from
// images of an edit box rendered once per look (text, mark, fill, size, font), so each cell is
// pixel for pixel what its own edit box would show. The sheet has one EditControl, its editor,
// which stands on one cell at a time: the cell the focus, a click or a caller asking for the
// cell's widget reached last. Moving on, the editor leaves the cell its text and modify flag;
// the mouse passing over cells makes nothing.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "controls.h"

namespace tk {

class CellSheet;
class EditImages;

class CellWnd : public ControlWnd {
  public:
    CellWnd(const ControlDef& row, CellSheet* sheet);

    // The sheet's editor, moved onto this cell.
    QWidget* GetWidget() const override;
    // The editor if it stands on this cell, else nullptr.
    EditControl* Edit() const;
    CellSheet* Sheet() const { return m_sheet; }

    void SetWindowText(const CString& text) override;
    CString GetWindowText() const override;
    bool GetModify() const override;
    void SetModify(bool modified) override;
    void SetMark(Mark mark) override;
    void SetFill(const QColor& fill) override;
    void SetScale(qreal scale) override;

    // Where the cell is, in the window's pixels, its font and its length limit.
    void Place(const QRect& rect, const QFont& font, qsizetype limit);
    // A label that names the cell: the editor's buddy while it stands on the cell.
    void AddLabel(QLabel* label) { m_labels.push_back(label); }
    const std::vector<QPointer<QLabel>>& Labels() const { return m_labels; }
    qsizetype Limit() const { return m_limit; }
    const QRect& Rect() const { return m_rect; }
    const QFont& Font() const { return m_font; }
    // The cell's text, the editor's while it stands on the cell.
    QString Text() const;
    const QColor& FillColour() const { return m_fill; }
    qreal ScaleFactor() const { return m_scale; }
    unsigned Style() const { return m_row.style; }
    const ControlDef& Row() const { return m_row; }
    // Its place in its sheet (layout order).
    int Index() const { return m_index; }

  private:
    friend class CellSheet;

    const ControlDef& m_row;
    CellSheet* m_sheet;
    int m_index = -1;
    // The cell's state while the editor is elsewhere.
    QString m_text;
    bool m_modified = false;
    QColor m_fill;
    qreal m_scale = 1.0;
    QRect m_rect;
    QFont m_font;
    qsizetype m_limit = -1;
    std::vector<QPointer<QLabel>> m_labels;
};

// The widget behind the cells of one frame; opaque when the cells tile its rectangle.
class CellSheet : public QWidget {
  public:
    explicit CellSheet(QWidget* window);
    ~CellSheet() override;

    void Add(CellWnd* cell);
    const std::vector<CellWnd*>& Cells() const { return m_cells; }
    // A heading of a column or row of the cells, in layout order.
    void AddHeading(QLabel* label, bool column);
    const std::vector<QPointer<QLabel>>& ColumnHeadings() const { return m_columnHeadings; }
    const std::vector<QPointer<QLabel>>& RowHeadings() const { return m_rowHeadings; }
    // Columns of the cells as a table: the column headings' count when the cells fill the
    // rows of both kinds of heading, else 0.
    int Columns() const;
    // Takes the rectangle around its cells once they are placed.
    void Fit();
    // Redraws `cell` if the editor is not on it.
    void Redraw(const CellWnd& cell);
    // The length limit of a cell with `style` at `size` in `font` (see LimitToLayoutFont).
    qsizetype LimitFor(unsigned style, const QSize& size, const QFont& font, const QFont& layout);
    // The cell under `point` (in the sheet's pixels), or nullptr.
    CellWnd* CellAt(const QPoint& point) const;
    static const ControlDef& RowOf(const CellWnd& cell) { return cell.m_row; }

    // The sheet's one edit box, made with the first use, and the cell it stands on.
    EditControl* Editor() const { return m_editor; }
    CellWnd* EditorCell() const { return m_at; }
    // Puts the editor on `cell` with everything the cell holds; the cell it leaves keeps the
    // editor's text and modify flag and is drawn again. With the focus in the editor, screen
    // readers are told that the focus moved to `cell`.
    EditControl* MoveEditor(CellWnd* cell);
    // True while the editor is being set up for another cell: what it reports meanwhile is
    // no news for a screen reader.
    bool Moving() const { return m_moving; }
    // `text` dropped on `cell`, made as typing makes it (upper case, full-width signs); false
    // when the cell cannot take it whole, and then the drop is refused.
    bool TakesDrop(const CellWnd& cell, QString& text) const;
    // Runs with a cell's id when the user changed its text (typed into the editor, dropped).
    void OnEdited(std::function<void(int)> edited) { m_edited = std::move(edited); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Text dragged over a drawn cell: taken whole when it fits, else refused.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    const QImage& ImageOf(const CellWnd& cell);
    // Hands a mouse event over to the editor, moved to the cell under it for a press.
    void Forward(QMouseEvent* event, bool press);
    // Keeps the editor off the pixels its cell shares with cells after it in layout order:
    // those are drawn over it, as they were when every cell was a widget made in layout order.
    void ClipEditor();
    void MakeEditor(unsigned style);

    std::vector<CellWnd*> m_cells;
    std::vector<QPointer<QLabel>> m_columnHeadings, m_rowHeadings;
    EditImages* m_looks;  // a child of the sheet
    EditControl* m_editor = nullptr;
    CellWnd* m_at = nullptr;
    bool m_moving = false;
    QRegion m_gaps;               // pixels of the sheet that no cell covers
    QPointer<QWidget> m_pressed;  // the editor while a press lasts
    std::function<void(int)> m_edited;
};

}  // namespace tk
