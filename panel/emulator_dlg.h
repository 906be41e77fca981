// The front panel: the one window of the program. It shows theProcessor (both memory areas as
// grids of hexadecimal cells, the registers, the flags and the phase light), reads hand edits
// back into it, and runs it one phase, one instruction, or on a clock.
//
// The panel keeps no copy of the processor: its controls are a view. RefreshPanel writes the
// processor into the controls, ReadPanel parses the controls back into the processor,
// ShowPhase lights the phase indicator and ResetPanel resets processor and panel together.
#pragma once

#include "panel/resource.h"
#include "panel/toolkit/toolkit.h"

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

    // The file commands (OnOpen, OnSave, OnDisassemble) and the virtual SerializeMemory join
    // the class here, SerializeMemory as its last virtual.

  protected:
    HICON m_hIcon;
    int m_running = 0;

    DECLARE_MESSAGE_MAP()
};
