#include "cell_sheet.h"

#include <QAccessible>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include "edit_images.h"
#include "qt_support.h"

namespace tk {

// ---------------------------------------------------------------------------------------------
// CellWnd

CellWnd::CellWnd(const ControlDef& row, CellSheet* sheet)
    : ControlWnd(nullptr, ControlKind::Edit, row.id),
      m_row(row),
      m_sheet(sheet),
      m_text(ToQt(row.caption)) {}

QWidget* CellWnd::GetWidget() const {
    return m_sheet->MoveEditor(const_cast<CellWnd*>(this));
}

EditControl* CellWnd::Edit() const {
    return m_sheet->EditorCell() == this ? m_sheet->Editor() : nullptr;
}

QString CellWnd::Text() const {
    const EditControl* edit = Edit();
    return edit ? edit->text() : m_text;
}

void CellWnd::SetWindowText(const CString& text) {
    if (EditControl* edit = Edit()) return edit->WriteText(text);
    if (!SameText(m_text, text)) {
        m_text = ToQt(text);
        m_sheet->Redraw(*this);
    }
    m_modified = false;
}

CString CellWnd::GetWindowText() const {
    return FromQt(Text());
}

bool CellWnd::GetModify() const {
    const EditControl* edit = Edit();
    return edit ? edit->isModified() : m_modified;
}

void CellWnd::SetModify(bool modified) {
    if (EditControl* edit = Edit())
        edit->setModified(modified);
    else
        m_modified = modified;
}

void CellWnd::SetMark(Mark mark) {
    const bool changed = mark != m_mark;
    CWnd::SetMark(mark);
    if (EditControl* edit = Edit())
        edit->SetMark(mark);
    else if (changed)
        m_sheet->Redraw(*this);
}

void CellWnd::SetFill(const QColor& fill) {
    m_fill = fill;
    if (EditControl* edit = Edit())
        edit->SetFill(fill);
    else
        m_sheet->Redraw(*this);
}

void CellWnd::SetScale(qreal scale) {
    m_scale = scale;
    if (EditControl* edit = Edit())
        edit->SetScale(scale);
    else
        m_sheet->Redraw(*this);
}

void CellWnd::Place(const QRect& rect, const QFont& font, qsizetype limit) {
    m_rect = rect;
    m_font = font;
    m_limit = limit;
    EditControl* edit = Edit();
    if (!edit) return;
    edit->setFont(font);
    edit->setGeometry(rect);
    edit->SetLengthLimit(limit);
}

// ---------------------------------------------------------------------------------------------
// CellSheet

CellSheet::CellSheet(QWidget* window) : QWidget(window), m_looks(new EditImages(this)) {
    setFocusPolicy(Qt::NoFocus);
    // Over a drawn cell the pointer looks as over the editor; passing over makes nothing.
    setCursor(Qt::IBeamCursor);
    setAcceptDrops(true);
}

CellSheet::~CellSheet() = default;

void CellSheet::Add(CellWnd* cell) {
    cell->m_index = static_cast<int>(m_cells.size());
    m_cells.push_back(cell);
}

void CellSheet::AddHeading(QLabel* label, bool column) {
    (column ? m_columnHeadings : m_rowHeadings).push_back(label);
}

int CellSheet::Columns() const {
    const std::size_t columns = m_columnHeadings.size(), rows = m_rowHeadings.size();
    return columns > 0 && rows > 0 && columns * rows == m_cells.size() ? static_cast<int>(columns)
                                                                       : 0;
}

void CellSheet::Fit() {
    QRect around;
    QRegion covered;
    for (const CellWnd* cell : m_cells) {
        around |= cell->Rect();
        covered += cell->Rect();
    }
    setGeometry(around);
    // The sheet paints every pixel of its rectangle, the rows and columns of pixels that
    // rounding leaves between cells in the cells' fill (the colour of the frame around them),
    // so nothing beneath it needs painting when a cell changes.
    m_gaps = (QRegion(around) - covered).translated(-around.topLeft());
    setAttribute(Qt::WA_OpaquePaintEvent, !around.isEmpty());
    update();
}

void CellSheet::MakeEditor(unsigned style) {
    delete m_editor;
    // A child of the window, as every other control, above the sheet.
    m_editor = new EditControl(parentWidget(), style);
    // Without the focus it shows the very images the sheet draws its cells from.
    m_editor->UseImages(m_looks);
    connect(m_editor, &QLineEdit::textEdited, this, [this] {
        if (m_at && m_edited) m_edited(m_at->GetDlgCtrlID());
    });
}

EditControl* CellSheet::MoveEditor(CellWnd* cell) {
    if (m_at == cell) return m_editor;
    m_moving = true;
    const bool focused = m_editor && m_editor->hasFocus();
    if (m_at) {
        // The cell left behind keeps what the editor held and is drawn again.
        m_at->m_text = m_editor->text();
        m_at->m_modified = m_editor->isModified();
        m_at->m_widget = nullptr;
        for (const QPointer<QLabel>& label : m_at->m_labels)
            if (label) label->setBuddy(nullptr);
        update(m_at->Rect().translated(-pos()));
    }
    if (!m_editor || m_editor->Style() != cell->Style()) MakeEditor(cell->Style());
    EditControl* edit = m_editor;
    const ControlDef& row = cell->m_row;
    m_at = cell;
    edit->setFont(cell->m_font);
    edit->setGeometry(cell->m_rect);
    edit->SetLengthLimit(cell->m_limit);
    edit->SetFill(cell->m_fill);
    edit->SetScale(cell->m_scale);
    edit->SetMark(cell->GetMark());
    edit->SetTextQuietly(cell->m_text);
    edit->setModified(cell->m_modified);
    edit->setAccessibleName(ToQt(row.name));
    edit->setToolTip(ToQt(row.tip));
    edit->setFocusPolicy(row.style & kStyleTabStop ? Qt::StrongFocus : Qt::ClickFocus);
    edit->setEnabled(!(row.style & kStyleDisabled));
    for (const QPointer<QLabel>& label : cell->m_labels)
        if (label) label->setBuddy(edit);
    cell->m_widget = edit;
    ClipEditor();
    // Shown with its window: a child made after the window was shown needs telling.
    edit->show();
    m_moving = false;
    if (focused) {
        // The focus moved to this cell as Tab moves it: screen readers learn that first, then
        // the text is selected, so that typing replaces it.
        if (QAccessible::isActive()) {
            QAccessibleEvent moved(edit, QAccessible::Focus);
            QAccessible::updateAccessibility(&moved);
        }
        edit->selectAll();
    }
    return edit;
}

void CellSheet::ClipEditor() {
    if (!m_at) return;
    const QRect at = m_at->Rect();
    QRegion own(QRect(QPoint(0, 0), at.size()));
    for (std::size_t i = static_cast<std::size_t>(m_at->m_index) + 1; i < m_cells.size(); ++i)
        if (m_cells[i]->Rect().intersects(at))
            own -= m_cells[i]->Rect().intersected(at).translated(-at.topLeft());
    if (own.rectCount() == 1 && own.boundingRect().size() == at.size())
        m_editor->clearMask();
    else
        m_editor->setMask(own);
}

void CellSheet::Redraw(const CellWnd& cell) {
    if (m_at != &cell && !cell.Rect().isEmpty()) update(cell.Rect().translated(-pos()));
}

qsizetype CellSheet::LimitFor(unsigned style, const QSize& size, const QFont& font,
                              const QFont& layout) {
    // The limit is measured on a shared stamp box instead of one box per cell. Font and size have
    // to be set first, because the limit depends on the present width; equal values are skipped to
    // spare the stamp needless updates.
    EditControl* stamp = m_looks->Stamp(style);
    if (stamp->font() != font) stamp->setFont(font);
    if (stamp->size() != size) stamp->resize(size);
    return stamp->LimitToLayoutFont(layout);
}

bool CellSheet::TakesDrop(const CellWnd& cell, QString& text) const {
    const ControlDef& row = cell.m_row;
    if (row.style & kStyleDisabled) return false;
    EditControl* stamp = m_looks->Stamp(row.style);
    if (stamp->font() != cell.m_font) stamp->setFont(cell.m_font);
    if (stamp->size() != cell.m_rect.size()) stamp->resize(cell.m_rect.size());
    stamp->SetLengthLimit(cell.m_limit);
    return stamp->TakesDrop(text);
}

const QImage& CellSheet::ImageOf(const CellWnd& cell) {
    return m_looks->ImageOf(cell.m_text, cell.GetMark(), cell.FillColour(), cell.Rect().size(),
                            cell.ScaleFactor(), cell.Font(), palette(), cell.Style(),
                            isActiveWindow());
}

void CellSheet::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRegion& region = event->region();
    if (const QRegion gaps = m_gaps.intersected(region); !gaps.isEmpty()) {
        const QColor fill = m_cells.empty() || !m_cells.front()->FillColour().isValid()
                                ? palette().color(QPalette::Window)
                                : m_cells.front()->FillColour();
        for (const QRect& gap : gaps)
            painter.fillRect(gap, fill);
    }
    for (const CellWnd* cell : m_cells) {
        if (cell == m_at) continue;  // the editor paints it
        const QRect at = cell->Rect().translated(-pos());
        if (!region.intersects(at)) continue;
        painter.drawImage(at.topLeft(), ImageOf(*cell));
    }
}

CellWnd* CellSheet::CellAt(const QPoint& point) const {
    const QPoint at = point + pos();
    for (CellWnd* cell : m_cells)
        if (cell->Rect().contains(at)) return cell;
    return nullptr;
}

void CellSheet::Forward(QMouseEvent* event, bool press) {
    QWidget* target = m_pressed;
    if (press || !target) {
        CellWnd* cell = CellAt(event->position().toPoint());
        if (!cell) return;
        target = MoveEditor(cell);
        if (press) {
            m_pressed = target;
            if (target->focusPolicy() & Qt::ClickFocus) target->setFocus(Qt::MouseFocusReason);
        }
    }
    // The sheet and the editor are children of one window.
    const QPointF local = event->position() + QPointF(pos() - target->pos());
    QMouseEvent forwarded(event->type(), local, event->scenePosition(), event->globalPosition(),
                          event->button(), event->buttons(), event->modifiers(),
                          event->pointingDevice());
    QCoreApplication::sendEvent(target, &forwarded);
    event->setAccepted(forwarded.isAccepted());
}

void CellSheet::mousePressEvent(QMouseEvent* event) {
    Forward(event, true);
}

void CellSheet::mouseMoveEvent(QMouseEvent* event) {
    if (m_pressed) Forward(event, false);
}

void CellSheet::mouseReleaseEvent(QMouseEvent* event) {
    if (m_pressed) Forward(event, false);
    // Cleared after forwarding, since Forward takes its target from it.
    m_pressed = nullptr;
}

// Counts as a press because the release before it has cleared m_pressed, and the release still to
// come needs a target.
void CellSheet::mouseDoubleClickEvent(QMouseEvent* event) {
    Forward(event, true);
}

void CellSheet::dragEnterEvent(QDragEnterEvent* event) {
    // Accepted for now, so that moves follow; each move says whether the cell beneath takes it.
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        event->ignore();
}

void CellSheet::dragMoveEvent(QDragMoveEvent* event) {
    const CellWnd* cell = CellAt(event->position().toPoint());
    QString text = event->mimeData()->text();
    if (cell && TakesDrop(*cell, text))
        event->accept(cell->Rect().translated(-pos()));
    else
        event->ignore(cell ? cell->Rect().translated(-pos()) : QRect());
}

void CellSheet::dropEvent(QDropEvent* event) {
    CellWnd* cell = CellAt(event->position().toPoint());
    QString text = event->mimeData()->text();
    if (!cell || !TakesDrop(*cell, text)) {
        // Refused: the source keeps its text.
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    // The cell's text is replaced whole, as a user's edit that is read back.
    cell->m_text = text;
    cell->m_modified = true;
    Redraw(*cell);
    event->acceptProposedAction();
    if (m_edited) m_edited(cell->GetDlgCtrlID());
}

void CellSheet::changeEvent(QEvent* event) {
    // A new palette (a light or dark desktop theme): an editor without the focus is made anew
    // where it stands, so that it shows the new looks exactly as the drawn cells do.
    if (event->type() == QEvent::PaletteChange && m_editor && m_at && !m_editor->hasFocus()) {
        CellWnd* at = m_at;
        at->m_text = m_editor->text();
        at->m_modified = m_editor->isModified();
        at->m_widget = nullptr;
        m_at = nullptr;
        m_editor->deleteLater();
        m_editor->hide();
        m_editor = nullptr;
        update(at->Rect().translated(-pos()));
    }
    QWidget::changeEvent(event);
}

bool CellSheet::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const CellWnd* cell = CellAt(help->pos()); cell && !cell->m_row.tip.empty())
            QToolTip::showText(help->globalPos(), ToQt(cell->m_row.tip), this,
                               cell->Rect().translated(-pos()));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

}  // namespace tk
