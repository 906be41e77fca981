#include "cell_sheet.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <tuple>

#include "edit_images.h"
#include "qt_support.h"

namespace tk {

// ---------------------------------------------------------------------------------------------
// CellWnd

CellWnd::CellWnd(const ControlDef& row, QWidget* window, CellSheet* sheet)
    : ControlWnd(nullptr, ControlKind::Edit, row.id),
      m_row(row),
      m_window(window),
      m_sheet(sheet),
      m_text(ToQt(row.caption)) {}

QWidget* CellWnd::GetWidget() const {
    return Materialize();
}

EditControl* CellWnd::Materialize() const {
    if (m_edit) return m_edit;
    auto* edit = new EditControl(m_window, m_row.style);
    edit->setFont(m_font);
    edit->setGeometry(m_rect);
    edit->SetLengthLimit(m_limit);
    edit->SetFill(m_fill);
    edit->SetScale(m_scale);
    edit->SetMark(m_mark);
    if (!m_text.isEmpty()) edit->SetTextQuietly(m_text);
    edit->setModified(m_modified);
    if (!m_row.name.empty()) edit->setAccessibleName(ToQt(m_row.name));
    if (!m_row.tip.empty()) edit->setToolTip(ToQt(m_row.tip));
    edit->setFocusPolicy(m_row.style & kStyleTabStop ? Qt::StrongFocus : Qt::ClickFocus);
    if (m_row.style & kStyleDisabled) edit->setEnabled(false);
    // Shown with its window: a child made after the window was shown needs telling.
    edit->setVisible(true);
    for (const QPointer<QLabel>& label : m_labels)
        if (label) label->setBuddy(edit);
    m_edit = edit;
    const_cast<CellWnd*>(this)->m_widget = edit;
    m_sheet->ClipUnderLater(*this);
    m_sheet->Made(*this);
    return edit;
}

void CellWnd::SetWindowText(const CString& text) {
    if (m_edit) return m_edit->WriteText(text);
    if (!SameText(m_text, text)) {
        m_text = ToQt(text);
        m_sheet->Redraw(*this);
    }
    m_modified = false;
}

CString CellWnd::GetWindowText() const {
    return FromQt(m_edit ? m_edit->text() : m_text);
}

bool CellWnd::GetModify() const {
    return m_edit ? m_edit->isModified() : m_modified;
}

void CellWnd::SetModify(bool modified) {
    if (m_edit)
        m_edit->setModified(modified);
    else
        m_modified = modified;
}

void CellWnd::SetMark(Mark mark) {
    const bool changed = mark != m_mark;
    CWnd::SetMark(mark);
    if (m_edit)
        m_edit->SetMark(mark);
    else if (changed)
        m_sheet->Redraw(*this);
}

void CellWnd::SetFill(const QColor& fill) {
    m_fill = fill;
    if (m_edit)
        m_edit->SetFill(fill);
    else
        m_sheet->Redraw(*this);
}

void CellWnd::SetScale(qreal scale) {
    m_scale = scale;
    if (m_edit)
        m_edit->SetScale(scale);
    else
        m_sheet->Redraw(*this);
}

void CellWnd::Place(const QRect& rect, const QFont& font, qsizetype limit) {
    m_rect = rect;
    m_font = font;
    m_limit = limit;
    if (!m_edit) return;
    m_edit->setFont(font);
    m_edit->setGeometry(rect);
    m_edit->SetLengthLimit(limit);
}

// ---------------------------------------------------------------------------------------------
// What screen readers find of the cells that are drawn by a sheet: the sheet, a group whose
// children are those cells, each an editable text with its name, text and place. A cell that
// has become an edit box is found as that edit box instead, among the window's controls.

namespace {

class CellAccessible : public QAccessibleInterface {
  public:
    CellAccessible(CellSheet* sheet, const CellWnd* cell) : m_sheet(sheet), m_cell(cell) {}

    bool isValid() const override { return m_sheet && !m_cell->Edit(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        const CellSheet* sheet = m_sheet.data();
        return sheet ? sheet->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return m_sheet ? QAccessible::queryAccessibleInterface(m_sheet) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QList<std::pair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        QList<std::pair<QAccessibleInterface*, QAccessible::Relation>> related;
        if (!(match & QAccessible::Label)) return related;
        for (const QPointer<QLabel>& label : m_cell->Labels())
            if (label)
                related.emplace_back(QAccessible::queryAccessibleInterface(label.data()),
                                     QAccessible::Label);
        return related;
    }
    QString text(QAccessible::Text t) const override {
        const ControlDef& row = CellSheet::RowOf(*m_cell);
        if (t == QAccessible::Name) return ToQt(row.name);
        if (t == QAccessible::Description) return ToQt(row.tip);
        if (t == QAccessible::Value) return m_cell->Text();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const CellSheet* sheet = m_sheet.data();
        const QWidget* window = sheet ? sheet->parentWidget() : nullptr;
        if (!window) return {};
        const QRect at = m_cell->Rect();
        return QRect(window->mapToGlobal(at.topLeft()), at.size());
    }
    QAccessible::Role role() const override { return QAccessible::EditableText; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.focusable = true;
        s.editable = true;
        const CellSheet* sheet = m_sheet.data();
        s.invisible = !sheet || !sheet->isVisible();
        return s;
    }

  private:
    QPointer<CellSheet> m_sheet;
    const CellWnd* m_cell;
};

class SheetAccessible : public QAccessibleWidget {
  public:
    explicit SheetAccessible(CellSheet* sheet)
        : QAccessibleWidget(sheet, QAccessible::Grouping), m_sheet(sheet) {}
    ~SheetAccessible() override {
        for (const auto& [cell, id] : m_ids)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return static_cast<int>(Drawn().size()); }
    QAccessibleInterface* child(int index) const override {
        const std::vector<const CellWnd*> drawn = Drawn();
        if (index < 0 || index >= static_cast<int>(drawn.size())) return nullptr;
        return InterfaceOf(drawn[static_cast<std::size_t>(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const std::vector<const CellWnd*> drawn = Drawn();
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            const auto found = m_ids.find(drawn[i]);
            if (found != m_ids.end() && QAccessible::accessibleInterface(found->second) == child)
                return static_cast<int>(i);
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = m_sheet->mapFromGlobal(QPoint(x, y));
        const CellWnd* cell = m_sheet->CellAt(local);
        return cell && !cell->Edit() ? InterfaceOf(cell) : nullptr;
    }
    // A cell that became an edit box is no child of the sheet any more.
    void Forget(const CellWnd* cell) {
        const auto found = m_ids.find(cell);
        if (found == m_ids.end()) return;
        QAccessible::deleteAccessibleInterface(found->second);
        m_ids.erase(found);
    }

  private:
    std::vector<const CellWnd*> Drawn() const {
        std::vector<const CellWnd*> drawn;
        for (const CellWnd* cell : m_sheet->Cells())
            if (!cell->Edit()) drawn.push_back(cell);
        return drawn;
    }
    QAccessibleInterface* InterfaceOf(const CellWnd* cell) const {
        auto found = m_ids.find(cell);
        if (found == m_ids.end())
            found = m_ids
                        .emplace(cell, QAccessible::registerAccessibleInterface(
                                           new CellAccessible(m_sheet, cell)))
                        .first;
        return QAccessible::accessibleInterface(found->second);
    }

    CellSheet* m_sheet;
    mutable std::map<const CellWnd*, QAccessible::Id> m_ids;
};

QAccessibleInterface* SheetInterface(const QString& /*className*/, QObject* object) {
    if (auto* sheet = dynamic_cast<CellSheet*>(object)) return new SheetAccessible(sheet);
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CellSheet

CellSheet::CellSheet(QWidget* window) : QWidget(window), m_looks(new EditImages(this)) {
    static const bool installed = (QAccessible::installFactory(SheetInterface), true);
    (void)installed;
    setFocusPolicy(Qt::NoFocus);
    // The mouse over a cell gives it its edit box, so that a click, a drag and a tooltip go
    // to a real edit box.
    setMouseTracking(true);
    setAcceptDrops(true);
}

CellSheet::~CellSheet() = default;

void CellSheet::Add(CellWnd* cell) {
    m_cells.push_back(cell);
}

void CellSheet::Fit() {
    QRect around;
    QRegion covered;
    for (const CellWnd* cell : m_cells) {
        around |= cell->Rect();
        covered += cell->Rect();
    }
    setGeometry(around);
    for (const CellWnd* cell : m_cells)
        ClipUnderLater(*cell);
    // The sheet paints every pixel of its rectangle, the rows and columns of pixels that
    // rounding leaves between cells in the cells' fill (the colour of the frame around them),
    // so nothing beneath it needs painting when a cell changes.
    m_gaps = (QRegion(around) - covered).translated(-around.topLeft());
    setAttribute(Qt::WA_OpaquePaintEvent, !around.isEmpty());
    update();
}

void CellSheet::ClipUnderLater(const CellWnd& cell) const {
    EditControl* edit = cell.Edit();
    if (!edit) return;
    QRegion own(QRect(QPoint(0, 0), cell.Rect().size()));
    bool later = false;
    for (const CellWnd* other : m_cells) {
        if (other == &cell) {
            later = true;
        } else if (later && other->Rect().intersects(cell.Rect())) {
            own -= other->Rect().intersected(cell.Rect()).translated(-cell.Rect().topLeft());
        }
    }
    if (own.rectCount() == 1 && own.boundingRect().size() == cell.Rect().size())
        edit->clearMask();
    else
        edit->setMask(own);
}

void CellSheet::Redraw(const CellWnd& cell) {
    if (!cell.Edit() && !cell.Rect().isEmpty()) update(cell.Rect().translated(-pos()));
}

qsizetype CellSheet::LimitFor(unsigned style, const QSize& size, const QFont& font,
                              const QFont& layout) {
    EditControl* stamp = m_looks->Stamp(style);
    if (stamp->font() != font) stamp->setFont(font);
    if (stamp->size() != size) stamp->resize(size);
    return stamp->LimitToLayoutFont(layout);
}

const QImage& CellSheet::ImageOf(const CellWnd& cell) {
    return m_looks->ImageOf(cell.Text(), cell.GetMark(), cell.FillColour(), cell.Rect().size(),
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
        if (cell->Edit()) continue;  // it paints itself
        const QRect at = cell->Rect().translated(-pos());
        if (!region.intersects(at)) continue;
        painter.drawImage(at.topLeft(), ImageOf(*cell));
    }
}

const ControlDef& CellSheet::RowOf(const CellWnd& cell) {
    return cell.m_row;
}

void CellSheet::Made(const CellWnd& cell) {
    if (!QAccessible::isActive()) return;
    if (auto* iface = dynamic_cast<SheetAccessible*>(QAccessible::queryAccessibleInterface(this)))
        iface->Forget(&cell);
    QAccessibleEvent event(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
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
        target = cell->GetWidget();
        if (press) {
            m_pressed = target;
            if (target->focusPolicy() & Qt::ClickFocus) target->setFocus(Qt::MouseFocusReason);
        }
    }
    // The sheet and the edit boxes are children of one window.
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
    if (m_pressed) return Forward(event, false);
    if (CellWnd* cell = CellAt(event->position().toPoint())) cell->GetWidget();
}

void CellSheet::mouseReleaseEvent(QMouseEvent* event) {
    if (m_pressed) Forward(event, false);
    m_pressed = nullptr;
}

void CellSheet::mouseDoubleClickEvent(QMouseEvent* event) {
    Forward(event, true);
}

void CellSheet::dragEnterEvent(QDragEnterEvent* event) {
    if (CellWnd* cell = CellAt(event->position().toPoint())) cell->GetWidget();
    event->ignore();  // the next move goes to the edit box now beneath the pointer
}

void CellSheet::dragMoveEvent(QDragMoveEvent* event) {
    if (CellWnd* cell = CellAt(event->position().toPoint())) cell->GetWidget();
    event->ignore();
}

bool CellSheet::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (CellWnd* cell = CellAt(help->pos())) {
            QWidget* edit = cell->GetWidget();
            QToolTip::showText(help->globalPos(), edit->toolTip(), edit);
        }
        return true;
    }
    return QWidget::event(event);
}

}  // namespace tk
