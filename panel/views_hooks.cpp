// The panel's side of the source window: F12, the closing question, and what the window asks
// of the panel through tavio::views::PanelLink.
#include <algorithm>

#include <QLineEdit>

#include "core/processor.h"
#include "panel/emulator_dlg.h"
#include "panel/number_text.h"
#include "panel/views/source_window.h"

CEmulatorDlg::~CEmulatorDlg() = default;

void CEmulatorDlg::ToggleSourceWindow() {
    if (!m_source) {
        // A child of the panel's window: the panel runs modally, and a window of its own
        // would be blocked by it.
        m_source = std::make_unique<tavio::views::SourceWindow>(*this, GetWidget());
    }
    m_source->Toggle();
}

void CEmulatorDlg::NotifyViews() {
    if (m_source) m_source->MachineChanged();
}

void CEmulatorDlg::OnCancel() {
    using tavio::views::SourceWindow;
    const bool typed = HasUnsavedTyping();
    const bool source = m_source && m_source->HasUnsavedSource();
    if (!typed) {
        if (m_source && !m_source->MayClosePanel()) return;
        CDialog::OnCancel();
        return;
    }
    // Asked whatever "ダイアログ非表示" says: it hides the reports of finished commands, not
    // the loss of typed work.
    const QString question =
        source ? QStringLiteral(
                     "手入力したメモリ・レジスタ・フラグと, ソースが保存されていません. "
                     "パネルを閉じる前に両方を保存しますか?")
               : QStringLiteral(
                     "手入力したメモリ・レジスタ・フラグが保存されていません. "
                     "パネルを閉じる前に保存しますか?");
    switch (SourceWindow::Ask(GetWidget(), QStringLiteral("TAVIO Emulator"), question)) {
        case SourceWindow::Answer::Cancel: return;
        case SourceWindow::Answer::Discard: break;
        case SourceWindow::Answer::Save:
            // The memory map first (the panel's Save), then the source; a cancelled or failed
            // save keeps the panel open.
            if (!SaveMemoryMap()) return;
            if (source && !m_source->SaveSource()) return;
            break;
    }
    CDialog::OnCancel();
}

std::string CEmulatorDlg::LiveLine() const {
    return GetDlgItemText(IDC_LIVE_LINE);
}

QWidget* CEmulatorDlg::PanelWindow() {
    return GetWidget();
}

int CEmulatorDlg::PanelBreakAddress() const {
    if (!IsDlgButtonChecked(IDC_BREAK_ENABLE)) return -1;
    const long address = tavio::ParseLong(GetDlgItemText(IDC_BREAK_ADDRESS), 16);
    return address >= 0 && address <= 0xFF ? static_cast<int>(address) : -1;
}

void CEmulatorDlg::LoadImage(const std::array<std::uint8_t, CProcessor::kMemorySize>& image,
                             const std::string& note) {
    // The two entries of an Open: its reset, then the bytes; F8 takes both back at once.
    ResetPanelAs(1, tavio::ChangeKind::Open);
    m_machine.Change(
        tavio::ChangeKind::Load,
        [&](CProcessor& cpu) { std::copy(image.begin(), image.end(), cpu.m_memory); }, true);
    m_stepDiff = {};
    RefreshPanel(1);
    ShowPhase();
    ShowLiveLine(note);
}

void CEmulatorDlg::RunOnPanel(const std::function<void(tavio::Machine&)>& run,
                              const std::string& note) {
    if (m_running) OnStartStop();
    run(m_machine);
    m_stepDiff = {};
    RefreshPanel(1);
    ShowPhase();
    ShowLiveLine(note);
}

void CEmulatorDlg::SelectCells(int first, int count) {
    if (first < 0 || first >= CProcessor::kMemorySize) return;
    (void)count;
    // The focus of the panel's window moves to the cell without activating the panel, so the
    // typing in the source window goes on; the cell shows its text selected.
    const int id = first < CProcessor::kDataArea ? IDC_PROGRAM_CELL0 + first
                                                 : IDC_DATA_CELL0 + first - CProcessor::kDataArea;
    auto* cell = static_cast<QLineEdit*>(GetDlgItem(id)->GetWidget());
    cell->setFocus(Qt::OtherFocusReason);
    cell->selectAll();
}

void CEmulatorDlg::SetBreakpoints(const CProcessor::BreakpointSet& breaks) {
    m_sourceBreaks = breaks;
    ShowMarks(true);
}
