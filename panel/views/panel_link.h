// What the windows beyond the panel ask of the front panel: the one Machine, its run control,
// and a few ways to show things on the panel. The panel implements it; a view never sees the
// panel's own classes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "core/machine.h"
#include "core/processor.h"

class QWidget;

namespace tavio::views {

class PanelLink {
  public:
    virtual ~PanelLink() = default;

    // The panel's Machine, with its history on: every step and change of a view goes here.
    virtual tavio::Machine& Machine() = 0;
    // The panel's top-level window, for placing a view beside it.
    virtual QWidget* PanelWindow() = 0;

    // Run control as the panel's keys do it: F5, F6, F7, F8, F9.
    virtual void StepPhase() = 0;
    virtual void StepInstruction() = 0;
    virtual void StartStop() = 0;
    virtual void StepBackPhase() = 0;
    virtual void StepBackInstruction() = 0;
    virtual bool IsRunning() const = 0;
    // The address in the panel's own breakpoint box while it is ticked (it stops the clock
    // on the tick where PC equals it), or -1.
    virtual int PanelBreakAddress() const = 0;

    // Loads an image the way Open loads a memory map (everything reset, default clock
    // settings, then the bytes, as one step back), redraws the panel and puts `note` on its
    // live line.
    virtual void LoadImage(const std::array<std::uint8_t, CProcessor::kMemorySize>& image,
                           const std::string& note) = 0;
    // Puts the keyboard focus on memory index `first` (000-1FF) and marks `count` cells from
    // it as the selection.
    virtual void SelectCells(int first, int count) = 0;
    // The program-area addresses at which the clock stops before an instruction executes; the
    // panel marks their cells.
    virtual void SetBreakpoints(const CProcessor::BreakpointSet& breaks) = 0;
    // A note on the panel's live line, followed by the state as usual.
    virtual void ShowNote(const std::string& note) = 0;
    // The text of the panel's live line (the line under the buttons) as it is now.
    virtual std::string LiveLine() const = 0;
    // Runs `run` on the panel's Machine (the clock stopped first), then redraws the panel as
    // after a step, with `note` on its live line: a view that replays a case with the history
    // on, so that F8 and F9 step back through it.
    virtual void RunOnPanel(const std::function<void(tavio::Machine&)>& run,
                            const std::string& note) = 0;
};

// What the panel tells a view.
class PanelObserver {
  public:
    virtual ~PanelObserver() = default;
    // After every step, tick, change or step back the panel made, once it has redrawn. Cheap:
    // a view draws on its own frame timer.
    virtual void MachineChanged() = 0;
};

}  // namespace tavio::views
