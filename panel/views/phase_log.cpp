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

#include "core/listing.h"
#include "core/phase_text.h"
#include "core/registers.h"
#include "core/text.h"

namespace tavio::views {

namespace {

// Lines searched above the marker for the state a step back returned to. One step back takes
// back at most one instruction (five phases) or one change; the margin covers steps back
// that were not each followed by an Update.
constexpr int kStepBackSearch = 64;
// Memory bytes a change line names before it counts the rest.
constexpr std::size_t kBytesNamed = 4;
// Phases a long run re-executes one by one before its tail, so that the tail knows the
// address of the instruction under way.
constexpr std::uint64_t kLeadIn = 8;

QString Hex(unsigned value) {
    return QString::fromLatin1(tavio::HexText(value & 0xFFu));
}

QString ByteName(std::uint16_t index) {
    return index >= CProcessor::kDataArea ? "(" + Hex(index) + ")" : "[" + Hex(index) + "]";
}

// "PC 06→07  CF 0→1  [20] 00→5B": every register, flag and byte whose value differs.
QString ChangesText(const MachineState& before, const MachineState& after) {
    QStringList parts;
    for (std::size_t i = 0; i < kRegisters.size(); ++i) {
        const std::uint8_t b = before.Register(i), a = after.Register(i);
        if (b == a) continue;
        const QString name = QString::fromUtf8(kRegisters[i].name.data(),
                                               static_cast<qsizetype>(kRegisters[i].name.size()));
        if (kRegisters[i].flag)
            parts << QString("%1 %2→%3").arg(name).arg(b).arg(a);
        else
            parts << QString("%1 %2→%3").arg(name, Hex(b), Hex(a));
    }
    if (before.halted != after.halted) parts << (after.halted ? "停止" : "停止解除");
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < before.memory.size(); ++i) {
        if (before.memory[i] == after.memory[i]) continue;
        if (++bytes <= kBytesNamed)
            parts << QString("%1 %2→%3")
                         .arg(ByteName(static_cast<std::uint16_t>(i)), Hex(before.memory[i]),
                              Hex(after.memory[i]));
    }
    if (bytes > kBytesNamed) parts << QString("ほか %1 バイト").arg(bytes - kBytesNamed);
    return parts.join("  ");
}

// The instruction a phase belongs to, as "06  SBC ACC, (IX+10)".
QString InstructionColumn(const MachineState& before, std::uint8_t address) {
    std::uint8_t op = before.IR;
    if (before.phase == 0) op = before.memory[before.PC];
    if (before.phase == 1) op = before.memory[before.MAR];
    const std::uint8_t operand = before.memory[static_cast<std::uint8_t>(address + 1)];
    return Hex(address) + "  " + QString::fromStdString(InstructionText(op, operand));
}

QString PadRight(const QString& text, int width) {
    return text.size() >= width ? text + "  " : text.leftJustified(width);
}

}  // namespace

struct PhaseLog::Texts {
    QString column[3];
    // A phase line not written out yet: the states before and after it, and the address of
    // its instruction.
    bool written = true;
    MachineState before, after;
    std::uint8_t address = 0;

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
            column[0] = InstructionColumn(before, address);
            column[1] = QString("P%1  %2")
                            .arg(before.phase)
                            .arg(QString::fromStdString(PhaseDoneText(before, after)));
            column[2] = ChangesText(before, after);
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
    m_view->setHeaderLabels({"命令", "動作", "変化"});
    m_view->setRootIsDecorated(false);
    m_view->setUniformRowHeights(true);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_view->header()->setStretchLastSection(true);
    m_view->setColumnWidth(0, 170);
    m_view->setColumnWidth(1, 230);
    m_view->setAccessibleName("フェーズの記録");
    m_view->setAccessibleDescription(
        "実行したフェーズを新しいものを下に並べます。ステップバックした位置より下は取り消した行で"
        "す");
    m_view->setContextMenuPolicy(Qt::ActionsContextMenu);

    m_copy = new QAction("コピー", m_view);
    m_copy->setShortcut(QKeySequence::Copy);
    m_copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_copy->setToolTip("選んだ行を (選んでいなければ記録全体を) テキストでコピー (Ctrl+C)");
    connect(m_copy, &QAction::triggered, this, &PhaseLog::CopySelection);
    m_view->addAction(m_copy);
    m_clear = new QAction("記録を消去", m_view);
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

    m_base = Now();
}

PhaseLog::Position PhaseLog::Now() const {
    return {MachineState::Of(m_machine.Processor()), m_machine.Phases(),
            m_machine.Current().address};
}

PhaseLog::Position PhaseLog::At(int marker) const {
    return marker == 0 ? m_base : m_lines[static_cast<std::size_t>(marker - 1)].after;
}

PhaseLog::Position PhaseLog::Current() const {
    return m_pending.active ? m_pending.end : At(m_marker);
}

// Turning a pending run into lines fills in what the log shows; it changes nothing that a
// reader of the log could see before, so the readers below do it.
int PhaseLog::LineCount() const {
    const_cast<PhaseLog*>(this)->Materialise();
    return static_cast<int>(m_lines.size());
}

MachineState PhaseLog::State() const {
    const_cast<PhaseLog*>(this)->Materialise();
    return Current().state;
}

int PhaseLog::Marker() const {
    const_cast<PhaseLog*>(this)->Materialise();
    return m_marker;
}

void PhaseLog::Update() {
    const Position now = Now();
    Position current = Current();
    if (now.Same(current)) return;
    if (now.phases > current.phases) {
        const std::uint64_t count = now.phases - current.phases;
        // Taking back a reset or a load can raise the count: a state among the lines first.
        if (count > kReplayAtOnce && !m_pending.active && !m_machine.LastUndone().empty() &&
            StepBackTo(now))
            return;
        if (count > kReplayAtOnce) {
            // A run: only its last stretch will be shown, so earlier stretches are counted.
            if (m_pending.active) {
                m_pending.skipped += m_pending.count;
                m_pending.start = m_pending.end;
            } else {
                DropBelowMarker();
                m_pending = Pending{true, current, {}, 0, 0, current.phases};
            }
            m_pending.count = count;
            m_pending.end = now;
            ShowPending();
            m_settle.start();
            return;
        }
        Materialise();
        current = Current();
        std::deque<Line> lines;
        if (now.phases > current.phases &&
            Replay(current, now.phases - current.phases, now, lines)) {
            Append(std::move(lines));
            return;
        }
        if (now.phases > current.phases &&
            ReplayAfterEdit(current, now.phases - current.phases, now))
            return;
    } else {
        Materialise();
        current = Current();
    }
    // Stepping back leaves LastUndone() set; it also stays set after later steps, so the
    // state found among the lines is what decides.
    if (!m_machine.LastUndone().empty() && StepBackTo(now)) return;
    if (!m_machine.LastUndone().empty() && m_marker == 0 && now.phases <= m_base.phases) {
        // Back before the first line: the log now starts here; its lines stay taken back.
        m_base = now;
        return;
    }
    std::deque<Line> lines;
    lines.push_back(
        ChangeLine(current, now,
                   now.phases > current.phases
                       ? QString("変更のあと %1 フェーズを実行").arg(now.phases - current.phases)
                       : QString("状態の変更")));
    Append(std::move(lines));
}

bool PhaseLog::Replay(const Position& from, std::uint64_t count, const Position& to,
                      std::deque<Line>& lines) {
    from.state.ApplyTo(m_scratch);
    Position at = from;
    // Only the last kMaxLines phases would stay in the log; the ones before are run alone.
    const std::uint64_t unseen = count > kMaxLines ? count - kMaxLines : 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (m_scratch.m_halted || m_scratch.m_phase > 4) return false;
        if (i < unseen) {
            if (m_scratch.m_phase == 0) at.address = m_scratch.m_PC;
            m_scratch.Step(0);
            continue;
        }
        const MachineState before = i == unseen ? MachineState::Of(m_scratch) : at.state;
        if (before.phase == 0) at.address = before.PC;
        m_scratch.Step(0);
        at.state = MachineState::Of(m_scratch);
        Line line;
        line.kind = Kind::Phase;
        line.texts = std::make_shared<Texts>();
        line.texts->written = false;
        line.texts->before = before;
        line.texts->after = at.state;
        line.texts->address = at.address;
        line.after = at;
        line.after.phases = from.phases + i + 1;
        line.phasesBefore = from.phases + i;
        lines.push_back(std::move(line));
    }
    at.state = MachineState::Of(m_scratch);
    return at.state == to.state;
}

bool PhaseLog::ReplayAfterEdit(const Position& from, std::uint64_t count, const Position& to) {
    // The panel reads its edits back just before it steps. What the step did not change holds
    // the edited value now; what it changed is taken as it was. This recovers the state the
    // phases started from whenever the edit touched nothing the phases then changed; else the
    // phases are reported as one change.
    const StepDiff& diff = m_machine.LastDiff();
    Position edited = from;
    CProcessor cpu;
    to.state.ApplyTo(cpu);
    from.state.ApplyTo(m_scratch);
    for (std::size_t i = 0; i < kRegisters.size(); ++i) {
        if (!diff.registers[i]) m_scratch.*kRegisters[i].field = cpu.*kRegisters[i].field;
    }
    if (!diff.phase) m_scratch.m_phase = cpu.m_phase;
    if (!diff.halted) m_scratch.m_halted = cpu.m_halted;
    if (!diff.shiftOut) m_scratch.m_shiftOut = cpu.m_shiftOut;
    for (std::size_t i = 0; i < to.state.memory.size(); ++i) {
        if (!std::binary_search(diff.written.begin(), diff.written.end(),
                                static_cast<std::uint16_t>(i)))
            m_scratch.m_memory[i] = cpu.m_memory[i];
    }
    edited.state = MachineState::Of(m_scratch);
    if (edited.state == from.state) return false;
    std::deque<Line> lines;
    if (!Replay(edited, count, to, lines)) return false;
    lines.push_front(ChangeLine(from, edited, "パネルでの変更"));
    Append(std::move(lines));
    return true;
}

bool PhaseLog::StepBackTo(const Position& to) {
    const int lowest = std::max(0, m_marker - kStepBackSearch);
    for (int i = m_marker; i >= lowest; --i) {
        if (i < m_marker && At(i).Same(to)) {
            SetMarker(i);
            return true;
        }
        // Into a run counted on one line: the line now counts the phases up to here.
        if (i > 0) {
            Line& run = m_lines[static_cast<std::size_t>(i - 1)];
            if (run.kind == Kind::Run && run.phasesBefore < to.phases &&
                to.phases < run.after.phases) {
                run = RunLine(run.phasesBefore, to);
                delete m_view->topLevelItem(i - 1);
                m_view->insertTopLevelItem(i - 1, MakeItem(run));
                SetMarker(i);
                return true;
            }
        }
    }
    return false;
}

PhaseLog::Line PhaseLog::ChangeLine(const Position& from, const Position& to,
                                    const QString& what) const {
    Line line;
    line.kind = Kind::Change;
    line.texts = Texts::Of("—", what, ChangesText(from.state, to.state));
    line.after = to;
    line.phasesBefore = from.phases;
    return line;
}

PhaseLog::Line PhaseLog::RunLine(std::uint64_t phasesBefore, const Position& after) const {
    Line line;
    line.kind = Kind::Run;
    line.texts =
        Texts::Of("…", QString("%1 フェーズを全速で実行").arg(after.phases - phasesBefore), {});
    line.after = after;
    line.phasesBefore = phasesBefore;
    return line;
}

void PhaseLog::Materialise() {
    if (!m_pending.active) return;
    m_settle.stop();
    const Pending run = m_pending;
    m_pending.active = false;
    delete m_pendingItem;
    m_pendingItem = nullptr;

    const std::uint64_t tail = std::min(run.count, kRunTail);
    const std::uint64_t lead = run.count - tail;
    run.start.state.ApplyTo(m_scratch);
    Position middle = run.start;
    const std::uint64_t bulk = lead > kLeadIn ? lead - kLeadIn : 0;
    std::uint64_t ran = m_scratch.RunPhases(bulk);
    for (std::uint64_t i = bulk; i < lead && ran == i; ++i) {
        if (m_scratch.m_phase == 0) middle.address = m_scratch.m_PC;
        if (m_scratch.RunPhases(1) == 1) ++ran;
    }
    middle.state = MachineState::Of(m_scratch);
    middle.phases = run.start.phases + ran;

    std::deque<Line> lines;
    if (ran != lead || !Replay(middle, tail, run.end, lines)) {
        // Something changed the state during the run: say how far it went.
        lines.clear();
        lines.push_back(RunLine(run.firstPhases, run.end));
    } else if (run.skipped + lead > 0) {
        lines.push_front(RunLine(run.firstPhases, middle));
    }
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
    if (dropNew > 0)
        m_base = lines[dropNew - 1].after;
    else if (dropOld > 0)
        m_base = m_lines[dropOld - 1].after;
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
    item->setToolTip(0, undone    ? "取り消した行 (次のステップで消えます)"
                        : current ? "現在の状態"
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
    m_pendingItem->setText(0, "…");
    m_pendingItem->setText(
        1, QString("%1 フェーズを全速で実行中").arg(m_pending.end.phases - m_pending.firstPhases));
    ScrollToCurrent();
}

QString PhaseLog::LineText(int index) const {
    const Line& line = m_lines.at(static_cast<std::size_t>(index));
    Texts& texts = *line.texts;
    QString text = PadRight(texts.Column(0), 22) + PadRight(texts.Column(1), 30) + texts.Column(2);
    return text.trimmed();
}

QString PhaseLog::Text() const {
    const_cast<PhaseLog*>(this)->Materialise();
    QString text;
    for (int i = 0; i < static_cast<int>(m_lines.size()); ++i) {
        if (i == m_marker) text += "── ここから下はステップバックで取り消した行 ──\n";
        text += LineText(i) + '\n';
    }
    return text;
}

void PhaseLog::Clear() {
    Materialise();
    m_lines.clear();
    m_view->clear();
    m_marker = 0;
    m_base = Now();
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
