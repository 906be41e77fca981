// The phase log of the source window: the last phases the processor ran, newest at the bottom,
// each in register-transfer words with what it changed ("P3  MAR ← IX + 7F = 83", "MAR 08→83").
//
// The log reads nothing but the Machine. Update() compares the state with the one the log ends
// at: phases that ran since are re-executed on a scratch processor with Step(0) from that
// state, which is exact and cheap, and become one line each; a long run is shown by its last
// phases under one line that counts the others, and is re-executed only once the run has
// settled (or when the text is asked for), so a full-speed run is not slowed by it. A step back
// of the Machine finds the state it returned to among the lines and moves the marker up to it;
// the lines below the marker are shown as taken back until the next step drops them. Any other
// change of state (a load, a reset, an edit on the panel) is one line with its old and new
// values.
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <deque>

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
    // Up to this many phases since the last Update are re-executed at once; more are a run
    // whose lines wait until it settles.
    static constexpr std::uint64_t kReplayAtOnce = kMaxLines;

    explicit PhaseLog(tavio::Machine& machine, QWidget* parent = nullptr);

    // Brings the log up to the Machine's state: call after every step, run, load, reset, edit
    // or step back. Calls with nothing new cost a comparison of states.
    void Update();
    // The log as text, one line per entry; the lines taken back follow a line that says so.
    QString Text() const;
    // Empties the log; it goes on from the state as it is now.
    void Clear();

    // Lines held, and how many of them are not taken back (the marker stands below them).
    int LineCount() const;
    int Marker() const;
    // One line as Text() writes it.
    QString LineText(int index) const;
    // The state the marker stands at: after Update, the Machine's state, whatever happened.
    MachineState State() const;

  protected:
    // Ctrl+C on the list copies, also where the action's shortcut does not reach (a window
    // that is not active).
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    enum class Kind { Phase, Run, Change };
    // A state of the Machine as the log tracks it.
    struct Position {
        MachineState state;
        std::uint64_t phases = 0;  // Machine::Phases()
        std::uint8_t address = 0;  // the address of the instruction under way
        bool Same(const Position& other) const {
            return phases == other.phases && state == other.state;
        }
    };
    struct Line {
        Kind kind = Kind::Phase;
        QString instruction, action, changes;
        Position after;                  // the state the line ends at
        std::uint64_t phasesBefore = 0;  // for a run: Phases() where it started
    };
    // A long run not yet turned into lines: its last stretch, from `start` to `end`.
    struct Pending {
        bool active = false;
        Position start, end;
        std::uint64_t count = 0;    // phases from start to end
        std::uint64_t skipped = 0;  // phases of earlier stretches of the same run
        std::uint64_t firstPhases = 0;
    };

    Position Now() const;
    // The position the log ends at: the pending run's end, else the state at the marker.
    Position Current() const;
    Position At(int marker) const;
    // Turns a pending run into lines.
    void Materialise();
    // The phase lines of `count` phases from `from`; false unless they end at `to`.
    bool Replay(const Position& from, std::uint64_t count, const Position& to,
                std::deque<Line>& lines);
    // Phases from the last position that an edit not reported before them explains.
    bool ReplayAfterEdit(const Position& from, std::uint64_t count, const Position& to);
    // A step back: the marker moves to the line whose state is `to`.
    bool StepBackTo(const Position& to);
    Line ChangeLine(const Position& from, const Position& to, const QString& what) const;
    Line RunLine(std::uint64_t phasesBefore, const Position& after) const;
    void Append(std::deque<Line> lines);
    void DropBelowMarker();
    void SetMarker(int marker);
    void ShowPending();
    void Restyle(int index);
    void ScrollToCurrent();
    QTreeWidgetItem* MakeItem(const Line& line) const;
    void CopySelection();

    tavio::Machine& m_machine;
    CProcessor m_scratch;
    Position m_base;  // the state before the first line
    std::deque<Line> m_lines;
    int m_marker = 0;
    Pending m_pending;
    QTimer m_settle;  // materialises a run once Update has not been called for a moment
    QTreeWidget* m_view = nullptr;
    QTreeWidgetItem* m_pendingItem = nullptr;
    QAction* m_copy = nullptr;
    QAction* m_clear = nullptr;
    bool m_scrollQueued = false;
};

}  // namespace tavio::views
