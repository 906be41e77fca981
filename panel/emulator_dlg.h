// The front panel: the one window of the program. It shows theProcessor (both memory areas as
// grids of hexadecimal cells, the registers, the flags and the phase light), reads hand edits
// back into it, and runs it one phase, one instruction, or on a clock.
//
// The panel keeps no copy of the processor: its controls are a view. RefreshPanel writes the
// processor into the controls, ReadPanel parses the controls back into the processor,
// ShowPhase lights the phase indicator and ResetPanel resets processor and panel together.
// Every step and every change from outside goes through one tavio::Machine with its history
// on, so F8 and F9 can take back phases, instructions, resets, loads and read-backs.
//
// Only what the user edited is read back, and a refresh leaves a field alone while it holds an
// edit not yet read: nothing typed is lost, and a running program's stores are not undone by a
// read-back of grids the clock left stale.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/machine.h"
#include "files/archive.h"
#include "files/memory_map.h"
#include "panel/resource.h"
#include "panel/toolkit/toolkit.h"
#include "panel/views/panel_link.h"

class CFileException;
namespace tavio::views {
class SourceWindow;
}

class CEmulatorDlg : public CDialog, public tavio::views::PanelLink {
  public:
    explicit CEmulatorDlg(CWnd* parent = nullptr);
    ~CEmulatorDlg() override;

    // Processor to controls: the 512 cells when `full` is nonzero or IDC_FORCE_MAP_UPDATE is
    // ticked, then the register boxes and the flag boxes; a field holding an edit not yet read
    // keeps it. Then the marks of the last step on what was written and, while the clock is
    // off, the live line. Neither the phase lights nor any setting.
    void RefreshPanel(int full);
    // Every cell, register box and flag box the user edited since the panel last wrote it, to
    // the processor (hexadecimal, strtol rule on a 32-bit long, low 8 bits), as one change of
    // the history; other fields keep the processor's value. Never changes m_phase or m_halted.
    void ReadPanel();
    // Exactly the light of m_phase on.
    void ShowPhase();
    // Resets the processor (memory too with `all`), with `all` the clock period "10" and the
    // breakpoint cleared, stops the clock, refreshes everything. The OP light stays as it is.
    void ResetPanel(int all);

    // Run control, from the buttons and the function keys.
    void OnStepPhase();        // SP, F5: one phase
    void OnStepInstruction();  // SI, F6: the rest of the current instruction
    void OnStartStop();        // SS, F7: start or stop the clock
    void OnReset();            // Reset, F1: read the panel, then zero registers, flags, phase
    void OnAllReset();         // All Reset, F2: zero everything, default settings
    // F8 and F9: stop a running clock (as SS does), then take back the edits not yet read, or
    // else one phase (F8) or back to the P0 of this instruction or the previous one (F9); a
    // reset, a load or a read-back counts as one step. Taking back All Reset or Open also
    // restores the period and the breakpoint controls; taking back HLT clears the halted state.
    void OnStepBackPhase();
    void OnStepBackInstruction();
    // One clock tick: the halted stop, the breakpoint test, one phase, a refresh.
    void OnTimer(UINT_PTR id) override;
    // The ticks of a burst before its last, run together through the Machine's batch run, which
    // stops where a tick would stop the clock (the breakpoints, a halt).
    long long OnTimerAhead(UINT_PTR id, long long ahead) override;
    // OnTimerAhead with the panel's breakpoint at `address`.
    long long RunAheadToPc(std::uint64_t n, std::uint8_t address);
    // F1, F2, F5 to F9 and Enter (which does nothing) are consumed whichever control has the
    // focus, so are Ctrl+Tab, Ctrl+Shift+Tab and Ctrl+I; the arrow keys, Home, End, Page Up and
    // Page Down move between the cells of a grid; everything else goes the dialog's usual way
    // (Tab, Esc).
    bool PreTranslateMessage(MSG* msg) override;

    // 1 while the clock runs (timer 1 set).
    int Running() const { return m_running; }
    // The one way the panel runs and changes the processor; other views use it too.
    tavio::Machine& Machine() override { return m_machine; }
    HICON Icon() const { return m_hIcon; }

    bool OnInitDialog() override;
    void OnPaint() override;
    HICON OnQueryDragIcon() override;

    // The file commands of the "メモリマップデータ" frame. Each asks for a file with the file
    // chooser, hands a text stream over it to SerializeMemory and reports the outcome in a box
    // captioned "TAVIO Emulator"; a file that cannot be opened, created, read or written gets a
    // warning naming the path and the system's reason, and the command ends there.
    void OnOpen();  // "開く": load a memory map (ResetPanel(1) first, then RefreshPanel(1))
    void OnSave();  // "保存": write the memory map as the panel shows it
    void OnDisassemble();  // "逆アセンブル": write the listing of memory as the panel shows it

    // Loading: ResetPanel(1), then the memory map from `archive`; false when it stopped at a
    // malformed line (the bytes before it stay). Storing: ReadPanel(), then the memory map
    // (`kind` other than 1) or the disassembly listing (`kind` 1); true. Shows nothing and
    // closes neither the stream nor the file.
    virtual bool SerializeMemory(CArchive& archive, int kind);

    // The source window (views_hooks.cpp): F12 shows or hides it, made on first use.
    void ToggleSourceWindow();
    tavio::views::SourceWindow* SourceWindow() const { return m_source.get(); }
    // What the source window asks of the panel (tavio::views::PanelLink).
    QWidget* PanelWindow() override;
    void StepPhase() override { OnStepPhase(); }
    void StepInstruction() override { OnStepInstruction(); }
    void StartStop() override { OnStartStop(); }
    void StepBackPhase() override { OnStepBackPhase(); }
    void StepBackInstruction() override { OnStepBackInstruction(); }
    bool IsRunning() const override { return m_running != 0; }
    int PanelBreakAddress() const override;
    void LoadImage(const std::array<std::uint8_t, CProcessor::kMemorySize>& image,
                   const std::string& note) override;
    void SelectCells(int first, int count) override;
    void SetBreakpoints(const CProcessor::BreakpointSet& breaks) override;
    void ShowNote(const std::string& note) override { ShowLiveLine(note); }
    std::string LiveLine() const override;
    QRect CoverableArea() const override;
    void Zoom(int direction) override;
    void RunOnPanel(const std::function<void(tavio::Machine&)>& run,
                    const std::string& note) override;

  protected:
    // Esc and the close box: while hand-typed memory, registers or flags are unsaved, or the
    // source window holds unsaved source, asks first (one question for both).
    void OnCancel() override;
    // The source window is placed again for the panel's new size.
    void OnZoomed() override;
    // SP and SI: nothing while halted; otherwise OP on, read the panel, Step(wholeInstruction),
    // full refresh and phase light, OP off.
    void StepFromPanel(int wholeInstruction);
    // Save and Disassemble: the save chooser with `filter`, then SerializeMemory(kind) into the
    // chosen file and `doneText` with the path.
    // "保存" (the panel's Save); true when the file was written.
    bool SaveMemoryMap();
    // True when the file was written.
    bool StoreFile(const char* filter, int kind, const char* doneText);
    // The warning box for a file that failed.
    void ReportFileError(const CFileException& error);

    HICON m_hIcon;
    int m_running = 0;

  private:
    // The clock settings that All Reset and Open set back to their defaults.
    struct Settings {
        CString period, breakAddress;
        UINT breakEnabled = BST_UNCHECKED;
    };

    // Kills the clock timer, clears m_running, full refresh and phase light.
    void StopClock();
    // ResetPanel, recorded in the history as `what` ("Reset", "All Reset", "Open").
    void ResetPanelAs(int all, tavio::ChangeKind kind);
    // Back one phase or one instruction; the body of F8 and F9.
    void StepBack(bool instruction);
    // True when a cell, register box or flag box holds an edit not yet read.
    bool HasUnreadEdits() const;

  public:
    // Whether memory, registers or flags were typed by hand since the last Open, Save or All
    // Reset (read or not yet read).
    bool HasUnsavedTyping() const { return m_typedSinceSave || HasUnreadEdits(); }

  private:
    // Marks on the registers, flags and (with `grids`) the cells, from m_stepDiff and the
    // current instruction.
    void ShowMarks(bool grids);
    // The live line: `note` first when given, then (with `thenState`) what comes next ("実行中"
    // while the clock runs, the halted state, or the current instruction and its next phase),
    // cut to the label's width.
    void ShowLiveLine(const std::string& note = {}, bool thenState = true);
    // Up, Down, Left, Right, Home, End, Page Up and Page Down in a cell; true when the key
    // moved the focus (or stopped at the grid's edge).
    bool MoveBetweenCells(UINT key);
    // Ctrl+Tab and Ctrl+Shift+Tab: the focus to the next or previous of the four areas (the
    // program grid, the data grid, the registers and flags, the buttons and settings below).
    void JumpBetweenAreas(bool next);
    // Ctrl+I: the whole state (registers, flags, phase) told to a screen reader; the focus
    // stays where it is.
    void SpeakState();
    // Tells the source window, if there is one, that the panel redrew.
    void NotifyViews();
    // 有効 clicked or the breakpoint address edited: the mark moves with them.
    void OnBreakpointEdited() { ShowMarks(true); }

    tavio::Machine m_machine;
    tavio::StepDiff m_stepDiff;  // what the last step, tick or step back changed and read
    std::array<tk::Mark, 512> m_cellMarks{};  // the mark each cell has now
    std::vector<int> m_markedCells;           // memory indices with a mark other than None
    tavio::LoadResult m_lastLoad;             // how the last Open's load ended
    // The source window's breakpoints: the clock stops at phase 0 with PC on one of them,
    // before the instruction; the first tick of a clock started there runs it.
    CProcessor::BreakpointSet m_sourceBreaks;
    bool m_firstTick = false;
    bool m_typedSinceSave = false;  // an edit was read since the last Open, Save or All Reset
    std::unique_ptr<tavio::views::SourceWindow> m_source;

    DECLARE_MESSAGE_MAP()
};
