// Edit boxes (rows with kStyleDrawnUntilUsed: the grids' cells, the register boxes) drawn as one
// widget per frame until they are used.
//
// A dialog with hundreds of like edit boxes spends most of its start-up making and painting
// them, and most of them are only ever read. A CellWnd keeps a cell's text, edit state, mark
// and look without a widget; the CellSheet behind its frame's cells draws every such cell from
// images of an edit box rendered once per look (text, mark, fill, size, font), so each cell is
// pixel for pixel what its own edit box would show. The first time anything needs the cell as
// a widget (the focus reaching it, the mouse over it, a caller asking for its widget), it
// becomes a real EditControl at its place, with everything it held, and stays one.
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
#include <map>
#include <memory>
#include <vector>

#include "controls.h"

namespace tk {

class CellSheet;
class EditImages;

class CellWnd : public ControlWnd {
  public:
    CellWnd(const ControlDef& row, QWidget* window, CellSheet* sheet);

    // The cell's own edit box, made now if it has none yet.
    QWidget* GetWidget() const override;
    // The edit box if the cell has one, else nullptr.
    EditControl* Edit() const { return m_edit; }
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
    // A label that names the cell: its buddy once the cell is an edit box.
    void AddLabel(QLabel* label) { m_labels.push_back(label); }
    const std::vector<QPointer<QLabel>>& Labels() const { return m_labels; }
    qsizetype Limit() const { return m_limit; }
    const QRect& Rect() const { return m_rect; }
    const QFont& Font() const { return m_font; }
    const QString& Text() const { return m_text; }
    const QColor& FillColour() const { return m_fill; }
    qreal ScaleFactor() const { return m_scale; }
    unsigned Style() const { return m_row.style; }

  private:
    friend class CellSheet;
    EditControl* Materialize() const;

    const ControlDef& m_row;
    QWidget* m_window;
    CellSheet* m_sheet;
    mutable EditControl* m_edit = nullptr;
    // The cell's state while it has no edit box.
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
    // Takes the rectangle around its cells once they are placed.
    void Fit();
    // Redraws `cell` if it has no edit box of its own.
    void Redraw(const CellWnd& cell);
    // The length limit of a cell with `style` at `size` in `font` (see LimitToLayoutFont).
    qsizetype LimitFor(unsigned style, const QSize& size, const QFont& font, const QFont& layout);
    // The cell under `point` (in the sheet's pixels), or nullptr.
    CellWnd* CellAt(const QPoint& point) const;
    // The row of the layout behind `cell`.
    static const ControlDef& RowOf(const CellWnd& cell);
    // Told by a cell that it has become an edit box: screen readers now find it there.
    void Made(const CellWnd& cell);
    // Keeps an edit box off the pixels it shares with cells after it in layout order: those
    // are drawn over it, as they were when every cell was a widget made in layout order.
    void ClipUnderLater(const CellWnd& cell) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Text dragged over a drawn cell: the cell becomes an edit box, which takes the drop.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    bool event(QEvent* event) override;

  private:
    const QImage& ImageOf(const CellWnd& cell);
    // Hands a mouse event over to the cell's edit box, made for it.
    void Forward(QMouseEvent* event, bool press);

    std::vector<CellWnd*> m_cells;
    EditImages* m_looks;          // a child of the sheet
    QRegion m_gaps;               // pixels of the sheet that no cell covers
    QPointer<QWidget> m_pressed;  // the edit box a press went to, until the release
};

}  // namespace tk
