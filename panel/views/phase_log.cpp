#include "panel/views/phase_log.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QStaticText>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/phase_text.h"
#include "panel/views/contrast.h"
#include "panel/views/phase_log_text.h"

namespace tavio::views {

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The log's words (phase_log_text.h, which the page's log shares).
QString ChangesText(const MachineRegisters& before, const MachineRegisters& after,
                    const std::vector<ByteChange>& bytes) {
    return Q(PhaseLogChanges(before, after, bytes));
}

QString ChangeTitle(ChangeKind kind) {
    return Q(PhaseLogChangeTitle(kind));
}

}  // namespace

struct PhaseLog::Texts {
    QString column[3];
    // A phase line not written out yet: its entry.
    bool written = true;
    Entry phase;
    // How the line is drawn and told to a screen reader: taken back, the current state, or
    // neither.
    Look look = Look::Done;
    // The columns laid out once for drawing (a line is drawn again at every scroll), with the
    // font they were laid out in.
    QStaticText drawn[3];
    QFont drawnFont[3];
    bool drawnValid[3] = {false, false, false};

    static std::shared_ptr<Texts> Of(QString instruction, QString action, QString changes) {
        auto texts = std::make_shared<Texts>();
        texts->column[0] = std::move(instruction);
        texts->column[1] = std::move(action);
        texts->column[2] = std::move(changes);
        return texts;
    }
    const QString& Column(int c) {
        if (!written) {
            written = true;
            // The instruction the phase belongs to, as "06  SBC ACC, (IX+10)", and the words.
            column[0] = QString::fromStdString(InstructionColumnText(phase.instruction));
            column[1] = QString::fromStdString(PhaseColumnText(phase));
            std::vector<ByteChange> bytes;
            if (phase.written.index != ByteChange::kNone) bytes.push_back(phase.written);
            column[2] = ChangesText(phase.before, phase.after, bytes);
        }
        return column[c];
    }
};

namespace {

// An item of the list that reads its texts from the line's, writing them out when the view
// first asks.
class LineItem : public QTreeWidgetItem {
  public:
    explicit LineItem(std::shared_ptr<PhaseLog::Texts> texts) : m_texts(std::move(texts)) {
        setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    }
    QVariant data(int column, int role) const override {
        if (column < 0 || column >= 3) return QTreeWidgetItem::data(column, role);
        switch (role) {
            case Qt::DisplayRole:
            case Qt::EditRole: return m_texts->Column(column);
            case Qt::FontRole: {
                QFont font = treeWidget() ? treeWidget()->font() : QFont();
                font.setItalic(m_texts->look == PhaseLog::Look::Undone);
                font.setBold(m_texts->look == PhaseLog::Look::Current);
                return font;
            }
            case Qt::ToolTipRole:
            case Qt::AccessibleDescriptionRole:
                // A screen reader reads the description with the cell: a line taken back is
                // told as such, not only drawn so.
                if (column != 0 && role == Qt::ToolTipRole) break;
                return m_texts->look == PhaseLog::Look::Undone    ? QString(kPhaseLogUndoneTip)
                       : m_texts->look == PhaseLog::Look::Current ? QStringLiteral("現在の状態")
                                                                  : QVariant();
            case kTextsRole: return QVariant::fromValue(static_cast<void*>(m_texts.get()));
            default: break;
        }
        return QTreeWidgetItem::data(column, role);
    }
    static constexpr int kTextsRole = Qt::UserRole + 1;

  private:
    std::shared_ptr<PhaseLog::Texts> m_texts;
};

// Draws a line's columns from their laid-out texts: a running clock scrolls the log several
// times a second, and laying every visible cell out afresh at each (as the style's item
// drawing does) would cost more than everything else the window does meanwhile.
class LineDelegate : public QStyledItemDelegate {
  public:
    LineDelegate(const PhaseLog& log, QObject* parent) : QStyledItemDelegate(parent), m_log(log) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        auto* texts =
            static_cast<PhaseLog::Texts*>(index.data(LineItem::kTextsRole).value<void*>());
        const int column = index.column();
        if (!texts || column < 0 || column >= 3) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const QWidget* widget = option.widget;
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette::ColorGroup group =
            !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
            : (option.state & QStyle::State_Active) ? QPalette::Active
                                                    : QPalette::Inactive;
        if (selected)
            painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
        const QString& text = texts->Column(column);
        if (!text.isEmpty()) {
            QFont font = option.font;
            font.setItalic(texts->look == PhaseLog::Look::Undone);
            font.setBold(texts->look == PhaseLog::Look::Current);
            if (!texts->drawnValid[column] || texts->drawnFont[column] != font) {
                texts->drawn[column].setText(text);
                texts->drawn[column].setTextFormat(Qt::PlainText);
                texts->drawn[column].prepare(QTransform(), font);
                texts->drawnFont[column] = font;
                texts->drawnValid[column] = true;
            }
            const QColor colour = selected ? option.palette.color(group, QPalette::HighlightedText)
                                  : texts->look == PhaseLog::Look::Undone
                                      ? m_log.UndoneColour(group)
                                      : option.palette.color(group, QPalette::Text);
            const int margin = (widget ? widget->style()->pixelMetric(QStyle::PM_FocusFrameHMargin,
                                                                      nullptr, widget)
                                       : 2) +
                               1;
            const QRect cell = option.rect.adjusted(margin, 0, -margin, 0);
            painter->save();
            painter->setClipRect(cell);
            painter->setFont(font);
            painter->setPen(colour);
            const QSizeF size = texts->drawn[column].size();
            painter->drawStaticText(
                QPointF(cell.left(), cell.top() + (cell.height() - size.height()) / 2),
                texts->drawn[column]);
            painter->restore();
        }
        if ((option.state & QStyle::State_HasFocus) && widget) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(option);
            focus.backgroundColor =
                option.palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
            widget->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
        }
    }

  private:
    const PhaseLog& m_log;
};

}  // namespace

PhaseLog::PhaseLog(tavio::Machine& machine, QWidget* parent) : QWidget(parent), m_machine(machine) {
    m_view = new QTreeWidget(this);
    m_view->setColumnCount(3);
    m_view->setHeaderLabels({"命令", "動作", "変化"});
    m_view->setRootIsDecorated(false);
    m_view->setUniformRowHeights(true);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_view->header()->setStretchLastSection(true);
    m_view->setColumnWidth(0, 170);
    m_view->setColumnWidth(1, 230);
    m_view->setAccessibleName(kPhaseLogName);
    m_view->setAccessibleDescription(kPhaseLogDescription);
    m_view->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_view->setItemDelegate(new LineDelegate(*this, m_view));

    m_copy = new QAction(kPhaseLogCopy, m_view);
    m_copy->setShortcut(QKeySequence::Copy);
    m_copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_copy->setToolTip(kPhaseLogCopyTip);
    connect(m_copy, &QAction::triggered, this, &PhaseLog::CopySelection);
    m_view->addAction(m_copy);
    m_clear = new QAction(kPhaseLogClear, m_view);
    connect(m_clear, &QAction::triggered, this, &PhaseLog::Clear);
    m_view->addAction(m_clear);

    m_view->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    setFocusProxy(m_view);

    m_settle.setSingleShot(true);
    m_settle.setInterval(150);
    connect(&m_settle, &QTimer::timeout, this, &PhaseLog::Materialise);

    m_next = m_machine.EntryEnd();
}

// Turning a pending run into lines fills in what the log shows; it changes nothing that a
// reader of the log could see before, so the readers below do it.
int PhaseLog::LineCount() const {
    const_cast<PhaseLog*>(this)->Materialise();
    return static_cast<int>(m_lines.size());
}

int PhaseLog::Marker() const {
    const_cast<PhaseLog*>(this)->Materialise();
    return m_marker;
}

void PhaseLog::Update() {
    const std::uint64_t end = m_machine.EntryEnd();
    // Entries the history dropped before they were read are gone for the log too.
    std::uint64_t i = std::max(m_next, m_machine.EntryBegin());
    while (i < end) {
        const Entry entry = m_machine.EntryAt(i);
        if (entry.kind == EntryKind::Change || entry.kind == EntryKind::TakeBack) {
            Materialise();
            if (entry.kind == EntryKind::Change)
                Append({ChangeLine(entry, i)});
            else
                TakeBack(entry);
            ++i;
            continue;
        }
        // The phases and batches that follow one another: a line each phase at once, or a
        // run whose lines wait until it settles.
        std::uint64_t j = i, count = 0;
        for (; j < end; ++j) {
            const Entry next = j == i ? entry : m_machine.EntryAt(j);
            if (next.kind != EntryKind::Phase && next.kind != EntryKind::Batch) break;
            count += next.count;
        }
        if (count > kReplayAtOnce || m_counting) {
            if (!m_pending.active) {
                DropBelowMarker();
                m_pending = Pending{true, i, j, 0, m_counting};
            }
            m_pending.end = j;
            m_pending.count += count;
            ShowPending();
            if (!m_pending.clocked) m_settle.start();
        } else {
            Materialise();
            Append(PhaseLines(i, j));
        }
        i = j;
    }
    m_next = end;
}

std::deque<PhaseLog::Line> PhaseLog::PhaseLines(std::uint64_t first, std::uint64_t end) const {
    std::deque<Line> lines;
    for (std::uint64_t i = first; i < end; ++i) {
        const Entry entry = m_machine.EntryAt(i);
        if (entry.kind == EntryKind::Phase) {
            lines.push_back(PhaseLine(entry));
        } else {
            for (const Entry& phase : m_machine.BatchPhases(i, entry.count))
                lines.push_back(PhaseLine(phase));
        }
    }
    return lines;
}

void PhaseLog::TakeBack(const Entry& entry) {
    if (entry.undidChange) {
        // The change is the newest line not taken back, unless the log began after it (or
        // it was a write the Machine never recorded, which has no line).
        if (m_marker > 0 && m_lines[static_cast<std::size_t>(m_marker - 1)].kind == Kind::Change)
            SetMarker(m_marker - 1);
        return;
    }
    std::uint64_t phases = entry.count;
    int marker = m_marker;
    while (phases > 0 && marker > 0) {
        Line& line = m_lines[static_cast<std::size_t>(marker - 1)];
        if (line.kind == Kind::Change) break;  // phases are never taken back past a change
        if (line.phases <= phases) {
            phases -= line.phases;
            --marker;
            continue;
        }
        // Into a run counted on one line: the line now counts the phases up to here.
        line = RunLine(line.phases - phases, line.clocked);
        delete m_view->topLevelItem(marker - 1);
        m_view->insertTopLevelItem(marker - 1, MakeItem(line));
        phases = 0;
    }
    SetMarker(marker);
}

PhaseLog::Line PhaseLog::PhaseLine(const Entry& entry) {
    Line line;
    line.kind = Kind::Phase;
    line.phases = 1;
    line.texts = std::make_shared<Texts>();
    line.texts->written = false;
    line.texts->phase = entry;
    return line;
}

PhaseLog::Line PhaseLog::ChangeLine(const Entry& entry, std::uint64_t index) const {
    Line line;
    line.kind = Kind::Change;
    const auto named = m_entryTitles.find(index);
    line.texts =
        Texts::Of("—",
                  named != m_entryTitles.end() ? named->second + ": " + ChangeTitle(entry.change)
                                               : ChangeTitle(entry.change),
                  ChangesText(entry.before, entry.after, entry.bytes));
    return line;
}

PhaseLog::Line PhaseLog::RunLine(std::uint64_t phases, bool clocked) {
    Line line;
    line.kind = Kind::Run;
    line.phases = phases;
    line.clocked = clocked;
    const PhaseLogColumns texts = PhaseLogRunLine(phases, false, clocked);
    line.texts = Texts::Of(Q(texts[0]), Q(texts[1]), Q(texts[2]));
    return line;
}

void PhaseLog::Materialise() {
    if (!m_pending.active) return;
    m_settle.stop();
    const Pending run = m_pending;
    m_pending.active = false;
    delete m_pendingItem;
    m_pendingItem = nullptr;

    // The last kRunTail phases, gathered from the newest entry back.
    std::deque<Line> lines;
    std::uint64_t shown = 0;
    const std::uint64_t want = std::min(run.count, kRunTail);
    for (std::uint64_t i = run.end; i > run.first && shown < want; --i) {
        const Entry entry = m_machine.EntryAt(i - 1);
        if (entry.count == 0) break;  // no longer kept
        if (entry.kind == EntryKind::Phase) {
            lines.push_front(PhaseLine(entry));
            ++shown;
            continue;
        }
        const std::vector<Entry> phases = m_machine.BatchPhases(i - 1, want - shown);
        for (auto it = phases.rbegin(); it != phases.rend(); ++it)
            lines.push_front(PhaseLine(*it));
        shown += phases.size();
    }
    if (run.count > shown) lines.push_front(RunLine(run.count - shown, run.clocked));
    Append(std::move(lines));
}

void PhaseLog::Append(std::deque<Line> lines) {
    DropBelowMarker();
    int previous = m_marker - 1;  // no longer the current line
    // The oldest lines go in one removal, the new ones in one insertion (those that would
    // fall off the top at once are never shown): the view lays out once for each, however
    // many lines a frame brings.
    const std::size_t total = m_lines.size() + lines.size();
    const std::size_t drop = total > static_cast<std::size_t>(kMaxLines)
                                 ? total - static_cast<std::size_t>(kMaxLines)
                                 : 0;
    const std::size_t dropOld = std::min(drop, m_lines.size()), dropNew = drop - dropOld;
    if (dropOld > 0) {
        m_lines.erase(m_lines.begin(), m_lines.begin() + static_cast<std::ptrdiff_t>(dropOld));
        m_view->model()->removeRows(0, static_cast<int>(dropOld));
        previous -= static_cast<int>(dropOld);
    }
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(dropNew));
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(lines.size()));
    for (Line& line : lines) {
        items.append(MakeItem(line));
        m_lines.push_back(std::move(line));
    }
    // Before the pending run's line, if one is shown.
    const int at = m_view->topLevelItemCount() - (m_pendingItem ? 1 : 0);
    m_view->insertTopLevelItems(at, items);
    m_marker = static_cast<int>(m_lines.size());
    if (previous >= 0) Restyle(previous);
    Restyle(m_marker - 1);
    ScrollToCurrent();
}

void PhaseLog::DropBelowMarker() {
    const int below = static_cast<int>(m_lines.size()) - m_marker;
    if (below <= 0) return;
    m_lines.erase(m_lines.begin() + m_marker, m_lines.end());
    m_view->model()->removeRows(m_marker, below);
}

void PhaseLog::SetMarker(int marker) {
    const int from = std::min(marker, m_marker), to = std::max(marker, m_marker);
    m_marker = marker;
    for (int i = std::max(0, from - 1); i < to && i < static_cast<int>(m_lines.size()); ++i)
        Restyle(i);
    ScrollToCurrent();
}

void PhaseLog::ScrollToCurrent() {
    // Scrolling lays the whole list out; once per turn of the event loop is enough.
    if (m_scrollQueued) return;
    m_scrollQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_scrollQueued = false;
        QTreeWidgetItem* item = m_pendingItem  ? m_pendingItem
                                : m_marker > 0 ? m_view->topLevelItem(m_marker - 1)
                                               : nullptr;
        if (!item) return;
        // The newest line, as while a clock runs: to the end, which finds no item's place.
        if (item == m_view->topLevelItem(m_view->topLevelItemCount() - 1))
            m_view->scrollToBottom();
        else
            m_view->scrollToItem(item);
    });
}

void PhaseLog::Restyle(int index) {
    if (index < 0 || index >= static_cast<int>(m_lines.size())) return;
    Texts& texts = *m_lines[static_cast<std::size_t>(index)].texts;
    const Look look = index >= m_marker       ? Look::Undone
                      : index == m_marker - 1 ? Look::Current
                                              : Look::Done;
    if (texts.look == look) return;
    texts.look = look;
    // The items read their look from the line; asking for the row's place would lay the whole
    // list out at once, so the list is drawn again (a new line scrolls it anyway).
    m_view->viewport()->update();
}

QColor PhaseLog::UndoneColour(QPalette::ColorGroup group) const {
    // Greyed, as far as text on the log's background stays legible (4.5:1).
    const QPalette& palette = m_view->palette();
    const QColor base = palette.color(group, QPalette::Base);
    const QColor alternate = palette.color(group, QPalette::AlternateBase);
    return Legible(Mix(palette.color(group, QPalette::Text), base, 0.45), {base, alternate},
                   kTextContrast);
}

QTreeWidgetItem* PhaseLog::MakeItem(const Line& line) const {
    return new LineItem(line.texts);
}

void PhaseLog::ShowPending() {
    if (!m_pendingItem) {
        m_pendingItem = new QTreeWidgetItem();
        m_pendingItem->setFlags(Qt::ItemIsEnabled);
        m_view->addTopLevelItem(m_pendingItem);
    }
    const PhaseLogColumns texts = PhaseLogRunLine(m_pending.count, true, m_pending.clocked);
    m_pendingItem->setText(0, Q(texts[0]));
    m_pendingItem->setText(1, Q(texts[1]));
    ScrollToCurrent();
}

QString PhaseLog::LineText(int index) const {
    const Line& line = m_lines.at(static_cast<std::size_t>(index));
    Texts& texts = *line.texts;
    QString text = Q(PhaseLogLineText({texts.Column(0).toStdString(), texts.Column(1).toStdString(),
                                       texts.Column(2).toStdString()}));
    return text.trimmed();
}

QString PhaseLog::Text() const {
    const_cast<PhaseLog*>(this)->Materialise();
    QString text;
    for (int i = 0; i < static_cast<int>(m_lines.size()); ++i) {
        if (i == m_marker) text += QString(kPhaseLogUndoneDivider) + '\n';
        text += LineText(i) + '\n';
    }
    return text;
}

void PhaseLog::NameEntry(std::uint64_t entry, const QString& title) {
    // Titles of entries the log has read are of no more use.
    m_entryTitles.erase(m_entryTitles.begin(), m_entryTitles.lower_bound(m_next));
    m_entryTitles[entry] = title;
}

void PhaseLog::SetCounting(bool counting) {
    if (counting == m_counting) return;
    m_counting = counting;
    if (!counting) Materialise();
}

void PhaseLog::Clear() {
    Materialise();
    m_lines.clear();
    m_view->clear();
    m_marker = 0;
    m_next = m_machine.EntryEnd();
}

bool PhaseLog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_view && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        CopySelection();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void PhaseLog::CopySelection() {
    Materialise();
    QString text;
    for (int i = 0; i < static_cast<int>(m_lines.size()); ++i) {
        if (m_view->topLevelItem(i)->isSelected()) text += LineText(i) + '\n';
    }
    if (text.isEmpty()) text = Text();
    QApplication::clipboard()->setText(text);
}

}  // namespace tavio::views
