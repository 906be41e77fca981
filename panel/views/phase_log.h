// The phase log of the source window: the last phases the processor ran, newest at the bottom,
// each in register-transfer words with what it changed ("P3  MAR ← IX + 7F = 83", "MAR 08→83").
//
// The log follows the Machine's entries and nothing else: Update() reads the entries since the
// last one it read and appends a line for each phase and each change from outside (a Reset, an
// edit, a load: its kind with the old and new values), and moves its marker up on a step back
// by exactly what the step back took back (phases, or one change). The lines below the marker
// are shown as taken back until the next step drops them. A batch brings a line per phase when
// it is short; a long run is shown by its last phases under one line that counts the others,
// and those phases are re-executed by the Machine only once the run has settled (or when the
// text is asked for), so a full-speed run is not slowed by it.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include "core/machine.h"
#include "core/processor.h"

class QAction;
class QTreeWidget;
class QTreeWidgetItem;

namespace tavio::views {

class PhaseLog : public QWidget {
  public:
    // The most lines kept; the oldest go first.
    static constexpr std::uint64_t kMaxLines = 1000;
    // Phases of a long run that get a line each; the ones before are counted on one line.
    static constexpr std::uint64_t kRunTail = 200;
    // Up to this many phases since the last Update get their lines at once; more are a run
    // whose lines wait until it settles.
    static constexpr std::uint64_t kReplayAtOnce = kMaxLines;

    explicit PhaseLog(tavio::Machine& machine, QWidget* parent = nullptr);

    // The three columns of a line; those of a phase are written out from its entry only when
    // first read (shown, copied), so a clocked run does not pay for the lines that scroll past
    // unseen.
    struct Texts;
    enum class Look : std::uint8_t { Done, Current, Undone };
    // The colour of the lines taken back: greyed, at 4.5:1 against the log's background.
    QColor UndoneColour(QPalette::ColorGroup group) const;

    // Brings the log up to the Machine's entries: call after every step, run, load, reset,
    // edit or step back. Calls with nothing new cost a comparison of two numbers.
    void Update();
    // The log as text, one line per entry; the lines taken back follow a line that says so.
    QString Text() const;
    // While set, the phases that come are counted on one line, as a long run is, and become
    // lines (the last kRunTail of them) once it is cleared: for a clock that ticks faster
    // than lines can be read, whose every line would cost a layout and a paint unseen.
    void SetCounting(bool counting);
    bool Counting() const { return m_counting; }
    // The change that will be (or is) the Machine's entry number `entry` is titled `title` in
    // the log, in place of its kind's name: a case's load is named after the case.
    void NameEntry(std::uint64_t entry, const QString& title);
    // Empties the log; it goes on from the Machine's next entry.
    void Clear();

    // Lines held, and how many of them are not taken back (the marker stands below them).
    int LineCount() const;
    int Marker() const;
    // One line as Text() writes it.
    QString LineText(int index) const;

  protected:
    // Ctrl+C on the list copies, also where the action's shortcut does not reach (a window
    // that is not active).
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    enum class Kind { Phase, Run, Change };
    struct Line {
        Kind kind = Kind::Phase;
        std::shared_ptr<Texts> texts;
        std::uint64_t phases = 0;  // the phases it stands for: 1, a run's count, 0 for a change
        bool clocked = false;      // a run: counted while a clock ran (not at full speed)
    };
    // A long run not yet turned into lines: the entries from `first` to `end` (phases and
    // batches), `count` phases in all.
    struct Pending {
        bool active = false;
        std::uint64_t first = 0, end = 0;
        std::uint64_t count = 0;
        bool clocked = false;  // counted while SetCounting was on
    };

    // Turns a pending run into lines.
    void Materialise();
    // The lines of the phases and batches from entry `first` to `end`, a line per phase.
    std::deque<Line> PhaseLines(std::uint64_t first, std::uint64_t end) const;
    // A step back: the marker moves up by what it took back.
    void TakeBack(const Entry& entry);
    Line ChangeLine(const Entry& entry, std::uint64_t index) const;
    static Line PhaseLine(const Entry& entry);
    static Line RunLine(std::uint64_t phases, bool clocked);
    void Append(std::deque<Line> lines);
    void DropBelowMarker();
    void SetMarker(int marker);
    void ShowPending();
    void Restyle(int index);
    void ScrollToCurrent();
    QTreeWidgetItem* MakeItem(const Line& line) const;
    void CopySelection();

    tavio::Machine& m_machine;
    std::uint64_t m_next = 0;  // the number of the first entry not read yet
    std::deque<Line> m_lines;
    int m_marker = 0;
    Pending m_pending;
    QTimer m_settle;  // materialises a run once Update has not been called for a moment
    QTreeWidget* m_view = nullptr;
    QTreeWidgetItem* m_pendingItem = nullptr;
    QAction* m_copy = nullptr;
    QAction* m_clear = nullptr;
    bool m_scrollQueued = false;
    bool m_counting = false;
    std::map<std::uint64_t, QString> m_entryTitles;
};

}  // namespace tavio::views
