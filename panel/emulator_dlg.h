// The front panel: the one window of the program. It shows theProcessor (both memory areas as
// grids of hexadecimal cells, the registers, the flags and the phase light), reads hand edits
// back into it, and runs it one phase, one instruction, or on a clock.
//
// The panel keeps no copy of the processor: its controls are a view. RefreshPanel writes the
// processor into the controls, ReadPanel parses the controls back into the processor,
// ShowPhase lights the phase indicator and ResetPanel resets processor and panel together.
#pragma once

#include "files/archive.h"
#include "panel/resource.h"
#include "panel/toolkit/toolkit.h"

class CFileException;

class CEmulatorDlg : public CDialog {
  public:
    explicit CEmulatorDlg(CWnd* parent = nullptr);

    // Processor to controls: the 512 cells when `full` is nonzero or IDC_FORCE_MAP_UPDATE is
    // ticked, then the register boxes and the flag boxes. Neither the phase lights nor any
    // setting.
    void RefreshPanel(int full);
    // Every cell, register box and flag box to the processor (hexadecimal, strtol rule on a
    // 32-bit long, low 8 bits). Never changes m_phase or m_halted.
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
    // One clock tick: the halted stop, the breakpoint test, one phase, a refresh.
    void OnTimer(UINT_PTR id) override;
    // F1, F2, F5, F6, F7 and Enter (which does nothing) are consumed whichever control has the
    // focus; everything else goes the dialog's usual way (Tab, Esc).
    bool PreTranslateMessage(MSG* msg) override;

    // 1 while the clock runs (timer 1 set).
    int Running() const { return m_running; }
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

  protected:
    // SP and SI: nothing while halted; otherwise OP on, read the panel, Step(wholeInstruction),
    // full refresh and phase light, OP off.
    void StepFromPanel(int wholeInstruction);
    // Save and Disassemble: the save chooser with `filter`, then SerializeMemory(kind) into the
    // chosen file and `doneText` with the path.
    void StoreFile(const char* filter, int kind, const char* doneText);
    // The warning box for a file that failed.
    void ReportFileError(const CFileException& error);

    HICON m_hIcon;
    int m_running = 0;

  private:
    // Kills the clock timer, clears m_running, full refresh and phase light.
    void StopClock();

    DECLARE_MESSAGE_MAP()
};
