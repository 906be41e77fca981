#include "panel/views/phase_log.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QStringList>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "panel/views/phase_log_text.h"

namespace tavio::views {

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

struct PhaseLog::Texts {
    QString column[3];
    // A phase line not written out yet: its entry.
    bool written = true;
    Entry phase;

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
            const PhaseLogColumns texts = PhaseLogPhaseLine(phase);
            for (int i = 0; i < 3; ++i)
                column[i] = Q(texts[static_cast<std::size_t>(i)]);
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
        if ((role == Qt::DisplayRole || role == Qt::EditRole) && column >= 0 && column < 3)
            return m_texts->Column(column);
        return QTreeWidgetItem::data(column, role);
    }

  private:
    std::shared_ptr<PhaseLog::Texts> m_texts;
};

}  // namespace

PhaseLog::PhaseLog(tavio::Machine& machine, QWidget* parent) : QWidget(parent), m_machine(machine) {
    m_view = new QTreeWidget(this);
    m_view->setColumnCount(3);
    m_view->setHeaderLabels({kPhaseLogColumns[0], kPhaseLogColumns[1], kPhaseLogColumns[2]});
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
                Append({ChangeLine(entry)});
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
        if (count > kReplayAtOnce) {
            if (!m_pending.active) {
                DropBelowMarker();
                m_pending = Pending{true, i, j, 0};
            }
            m_pending.end = j;
            m_pending.count += count;
            ShowPending();
            m_settle.start();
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
        line = RunLine(line.phases - phases);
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

PhaseLog::Line PhaseLog::ChangeLine(const Entry& entry) const {
    Line line;
    line.kind = Kind::Change;
    const PhaseLogColumns texts = PhaseLogChangeLine(entry);
    line.texts = Texts::Of(Q(texts[0]), Q(texts[1]), Q(texts[2]));
    return line;
}

PhaseLog::Line PhaseLog::RunLine(std::uint64_t phases) {
    Line line;
    line.kind = Kind::Run;
    line.phases = phases;
    const PhaseLogColumns texts = PhaseLogRunLine(phases);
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
    if (run.count > shown) lines.push_front(RunLine(run.count - shown));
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
        if (item) m_view->scrollToItem(item);
    });
}

void PhaseLog::Restyle(int index) {
    QTreeWidgetItem* item = m_view->topLevelItem(index);
    if (!item) return;
    const bool undone = index >= m_marker;
    const bool current = index == m_marker - 1;
    QFont font = m_view->font();
    font.setItalic(undone);
    font.setBold(current);
    const QBrush brush = undone ? m_view->palette().brush(QPalette::Disabled, QPalette::Text)
                                : m_view->palette().brush(QPalette::Active, QPalette::Text);
    for (int c = 0; c < 3; ++c) {
        item->setFont(c, font);
        item->setForeground(c, brush);
    }
    item->setToolTip(0, undone    ? QString(kPhaseLogUndoneTip)
                        : current ? QString(kPhaseLogCurrentTip)
                                  : QString());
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
    const PhaseLogColumns texts = PhaseLogRunLine(m_pending.count, true);
    m_pendingItem->setText(0, Q(texts[0]));
    m_pendingItem->setText(1, Q(texts[1]));
    ScrollToCurrent();
}

QString PhaseLog::LineText(int index) const {
    const Line& line = m_lines.at(static_cast<std::size_t>(index));
    Texts& texts = *line.texts;
    return Q(PhaseLogLineText({texts.Column(0).toStdString(), texts.Column(1).toStdString(),
                               texts.Column(2).toStdString()}));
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
