#include "panel/emulator_dlg.h"

#include <array>
#include <cstdio>

#include "core/processor.h"
#include "panel/emulator_layout.h"
#include "panel/number_text.h"

namespace {

// "%2.2X" of every byte, made once: the refresh writes these texts.
const CString& HexText(std::uint8_t value) {
    static const std::array<CString, 256> texts = [] {
        std::array<CString, 256> t;
        for (unsigned v = 0; v < 256; ++v) {
            char text[4];
            std::snprintf(text, sizeof text, "%2.2X", v);
            t[v] = text;
        }
        return t;
    }();
    return texts[value];
}

constexpr UINT_PTR kClockTimer = 1;

}  // namespace

BEGIN_MESSAGE_MAP(CEmulatorDlg, CDialog)
ON_BN_CLICKED(IDC_RESET, &CEmulatorDlg::OnReset)
ON_BN_CLICKED(IDC_ALL_RESET, &CEmulatorDlg::OnAllReset)
ON_BN_CLICKED(IDC_SI, &CEmulatorDlg::OnStepInstruction)
ON_BN_CLICKED(IDC_SP, &CEmulatorDlg::OnStepPhase)
ON_BN_CLICKED(IDC_SS, &CEmulatorDlg::OnStartStop)
ON_BN_CLICKED(IDC_OPEN, &CEmulatorDlg::OnOpen)
ON_BN_CLICKED(IDC_SAVE, &CEmulatorDlg::OnSave)
ON_BN_CLICKED(IDC_DISASSEMBLE, &CEmulatorDlg::OnDisassemble)
END_MESSAGE_MAP()

CEmulatorDlg::CEmulatorDlg(CWnd* parent) : CDialog(tavio::EmulatorLayout(), parent) {
    CWinApp* app = AfxGetApp();
    m_hIcon = app ? app->LoadIcon(IDR_MAINFRAME) : nullptr;
}

bool CEmulatorDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetIcon(m_hIcon, true);
    SetIcon(m_hIcon, false);
    ResetPanel(1);
    return true;  // the focus starts on the program cell for address 00
}

void CEmulatorDlg::RefreshPanel(int full) {
    CProcessor& p = theProcessor;
    if (full || IsDlgButtonChecked(IDC_FORCE_MAP_UPDATE)) {
        for (int a = 0; a < 256; ++a) {
            SetDlgItemText(IDC_PROGRAM_CELL0 + a, HexText(p.m_memory[a]));
            SetDlgItemText(IDC_DATA_CELL0 + a, HexText(p.m_memory[CProcessor::kDataArea + a]));
        }
    }
    SetDlgItemText(IDC_ACC, HexText(p.m_ACC));
    SetDlgItemText(IDC_IR, HexText(p.m_IR));
    SetDlgItemText(IDC_IX, HexText(p.m_IX));
    SetDlgItemText(IDC_MAR, HexText(p.m_MAR));
    SetDlgItemText(IDC_PC, HexText(p.m_PC));
    CheckDlgButton(IDC_CF, p.m_CF);
    CheckDlgButton(IDC_NF, p.m_NF);
    CheckDlgButton(IDC_VF, p.m_VF);
    CheckDlgButton(IDC_ZF, p.m_ZF);
}

void CEmulatorDlg::ReadPanel() {
    CProcessor& p = theProcessor;
    for (int a = 0; a < 256; ++a) {
        p.m_memory[a] = tavio::ParseHexByte(GetDlgItemText(IDC_PROGRAM_CELL0 + a));
        p.m_memory[CProcessor::kDataArea + a] =
            tavio::ParseHexByte(GetDlgItemText(IDC_DATA_CELL0 + a));
    }
    const auto hex = [this](int id) { return tavio::ParseLong(GetDlgItemText(id), 16); };
    p.SetRegister(SelectACC, hex(IDC_ACC));
    p.SetRegister(SelectIR, hex(IDC_IR));
    p.SetRegister(SelectIX, hex(IDC_IX));
    p.SetRegister(SelectMAR, hex(IDC_MAR));
    p.SetRegister(SelectPC, hex(IDC_PC));
    p.SetRegister(SelectCF, static_cast<int>(IsDlgButtonChecked(IDC_CF)));
    p.SetRegister(SelectNF, static_cast<int>(IsDlgButtonChecked(IDC_NF)));
    p.SetRegister(SelectVF, static_cast<int>(IsDlgButtonChecked(IDC_VF)));
    p.SetRegister(SelectZF, static_cast<int>(IsDlgButtonChecked(IDC_ZF)));
}

void CEmulatorDlg::ShowPhase() {
    // One call per light; a phase outside 0..4 leaves them all off.
    for (int i = 0; i <= IDC_PHASE4 - IDC_PHASE0; ++i)
        CheckDlgButton(IDC_PHASE0 + i, i == theProcessor.m_phase ? BST_CHECKED : BST_UNCHECKED);
}

void CEmulatorDlg::StopClock() {
    KillTimer(kClockTimer);
    m_running = 0;
    RefreshPanel(1);
    ShowPhase();
}

void CEmulatorDlg::ResetPanel(int all) {
    theProcessor.Reset(all);
    if (all) {
        SetDlgItemText(IDC_CLKFRQ, "10");
        SetDlgItemText(IDC_BREAK_ADDRESS, "");
        CheckDlgButton(IDC_BREAK_ENABLE, BST_UNCHECKED);
    }
    StopClock();
}

void CEmulatorDlg::StepFromPanel(int wholeInstruction) {
    if (theProcessor.m_halted) return;
    CheckDlgButton(IDC_OP, BST_CHECKED);
    ReadPanel();
    theProcessor.Step(wholeInstruction);
    RefreshPanel(1);
    ShowPhase();
    CheckDlgButton(IDC_OP, BST_UNCHECKED);
}

void CEmulatorDlg::OnStepPhase() {
    StepFromPanel(0);
}

void CEmulatorDlg::OnStepInstruction() {
    StepFromPanel(1);
}

void CEmulatorDlg::OnStartStop() {
    if (theProcessor.m_halted || m_running == 1) {
        StopClock();
        CheckDlgButton(IDC_OP, BST_UNCHECKED);
        return;
    }
    ReadPanel();
    const CString period = GetDlgItemText(IDC_CLKFRQ);
    CheckDlgButton(IDC_OP, BST_CHECKED);
    // A period of 0 or less ticks as fast as the event loop allows (see SetTimer).
    SetTimer(kClockTimer, tavio::ParseLong(period, 10));
    m_running = 1;
}

void CEmulatorDlg::OnTimer(UINT_PTR id) {
    CProcessor& p = theProcessor;
    if (p.m_halted) {
        StopClock();
        CheckDlgButton(IDC_OP, BST_UNCHECKED);
        CDialog::OnTimer(id);
        return;
    }
    // Tested before every phase; the whole parsed value must equal the PC, so 100 or -1 never
    // match.
    if (IsDlgButtonChecked(IDC_BREAK_ENABLE) &&
        tavio::ParseLong(GetDlgItemText(IDC_BREAK_ADDRESS), 16) == p.m_PC)
        OnStartStop();
    p.Step(0);
    RefreshPanel(0);
    ShowPhase();
    CDialog::OnTimer(id);
}

void CEmulatorDlg::OnReset() {
    ReadPanel();
    ResetPanel(0);
}

void CEmulatorDlg::OnAllReset() {
    ResetPanel(1);
}

bool CEmulatorDlg::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN) {
        switch (msg->wParam) {
            case VK_RETURN: return true;
            case VK_F1: OnReset(); return true;
            case VK_F2: OnAllReset(); return true;
            case VK_F5: OnStepPhase(); return true;
            case VK_F6: OnStepInstruction(); return true;
            case VK_F7: OnStartStop(); return true;
            default: break;
        }
    }
    return CDialog::PreTranslateMessage(msg);
}

void CEmulatorDlg::OnPaint() {
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(&dc), 0);
    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    const int x = (rect.Width() - cxIcon + 1) / 2;
    const int y = (rect.Height() - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

HICON CEmulatorDlg::OnQueryDragIcon() {
    return m_hIcon;
}
