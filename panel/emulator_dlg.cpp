#include "panel/emulator_dlg.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <any>
#include <array>
#include <cstdio>
#include <string_view>
#include <utility>

#include "core/encoding.h"
#include "core/phase_text.h"
#include "core/processor.h"
#include "core/registers.h"
#include "core/text.h"
#include "panel/a11y/announce.h"
#include "panel/emulator_layout.h"
#include "panel/live_line.h"
#include "panel/number_text.h"
#include "panel/toolkit/cell_sheet.h"
#include "panel/views/source_window.h"

namespace {

// "%2.2X" of every byte, made once: the refresh writes these texts.
const CString& HexText(std::uint8_t value) {
    static const std::array<CString, 256> texts = [] {
        std::array<CString, 256> t;
        for (unsigned v = 0; v < 256; ++v)
            t[v] = tavio::HexText(v);
        return t;
    }();
    return texts[value];
}

constexpr UINT_PTR kClockTimer = 1;

// The panel's box or check box for each entry of the register table.
constexpr int ControlOf(std::string_view name) {
    constexpr std::pair<std::string_view, int> kControls[] = {
        {"PC", IDC_PC}, {"ACC", IDC_ACC}, {"IX", IDC_IX}, {"MAR", IDC_MAR}, {"IR", IDC_IR},
        {"CF", IDC_CF}, {"VF", IDC_VF},   {"NF", IDC_NF}, {"ZF", IDC_ZF},
    };
    for (const auto& [n, id] : kControls)
        if (n == name) return id;
    return 0;
}
constexpr std::array<int, tavio::kRegisters.size()> kRegisterControls = [] {
    std::array<int, tavio::kRegisters.size()> ids{};
    for (std::size_t i = 0; i < ids.size(); ++i)
        ids[i] = ControlOf(tavio::kRegisters[i].name);
    return ids;
}();
static_assert(std::find(kRegisterControls.begin(), kRegisterControls.end(), 0) ==
                  kRegisterControls.end(),
              "every register and flag of the table has a control on the panel");

// The cell of memory index i (0..511).
constexpr int CellId(int index) {
    return index < CProcessor::kDataArea ? IDC_PROGRAM_CELL0 + index
                                         : IDC_DATA_CELL0 + index - CProcessor::kDataArea;
}

// `text` as it fits `room` pixels in the font of `label`: cut at the right with an ellipsis
// when too long.
CString FitLabel(const CWnd* label, int room, const std::string& text) {
    const QString full = QString::fromStdString(text);
    const QFontMetrics metrics(label->GetWidget()->font());
    if (metrics.horizontalAdvance(full) <= room) return text;
    return metrics.elidedText(full, Qt::ElideRight, room).toStdString();
}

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
ON_BN_CLICKED(IDC_BREAK_ENABLE, &CEmulatorDlg::OnBreakpointEdited)
ON_EN_CHANGE(IDC_BREAK_ADDRESS, &CEmulatorDlg::OnBreakpointEdited)
END_MESSAGE_MAP()

CEmulatorDlg::CEmulatorDlg(CWnd* parent)
    : CDialog(tavio::EmulatorLayout(), parent), m_machine(theProcessor) {
    CWinApp* app = AfxGetApp();
    m_hIcon = app ? app->LoadIcon(IDR_MAINFRAME) : nullptr;
    m_machine.SetHistory(true);
    // The number boxes take what an input method types for a number as its ASCII form.
    tk::SetTypedCharRule(&tavio::NormalizeTypedChar);
}

bool CEmulatorDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetIcon(m_hIcon, true);
    SetIcon(m_hIcon, false);
    ResetPanel(1);
    // The opening reset is where the history starts: nothing before it to go back to.
    m_machine.SetHistory(false);
    m_machine.SetHistory(true);
    return true;  // the focus starts on the program cell for address 00
}

void CEmulatorDlg::RefreshPanel(int full) {
    const CProcessor& p = m_machine.Processor();
    const bool grids = full || IsDlgButtonChecked(IDC_FORCE_MAP_UPDATE);
    if (grids) {
        for (int a = 0; a < 256; ++a) {
            CWnd* program = GetDlgItem(IDC_PROGRAM_CELL0 + a);
            if (!program->GetModify()) program->SetWindowText(HexText(p.m_memory[a]));
            CWnd* data = GetDlgItem(IDC_DATA_CELL0 + a);
            if (!data->GetModify())
                data->SetWindowText(HexText(p.m_memory[CProcessor::kDataArea + a]));
        }
    }
    for (std::size_t i = 0; i < tavio::kRegisters.size(); ++i) {
        CWnd* box = GetDlgItem(kRegisterControls[i]);
        if (box->GetModify()) continue;
        const std::uint8_t value = p.*tavio::kRegisters[i].field;
        if (tavio::kRegisters[i].flag)
            box->SetCheck(value != 0);
        else
            box->SetWindowText(HexText(value));
    }
    ShowMarks(grids);
    if (!m_running) ShowLiveLine();
    NotifyViews();
}

void CEmulatorDlg::ReadPanel() {
    std::vector<std::pair<int, std::uint8_t>> bytes;  // memory index, value
    for (int i = 0; i < CProcessor::kMemorySize; ++i) {
        CWnd* cell = GetDlgItem(CellId(i));
        if (!cell->GetModify()) continue;
        bytes.emplace_back(i, tavio::ParseHexByte(cell->GetWindowText()));
        cell->SetModify(false);
    }
    std::vector<std::pair<RegisterSelector, int>> registers;
    for (std::size_t i = 0; i < tavio::kRegisters.size(); ++i) {
        CWnd* box = GetDlgItem(kRegisterControls[i]);
        if (!box->GetModify()) continue;
        registers.emplace_back(tavio::kRegisters[i].selector,
                               tavio::kRegisters[i].flag
                                   ? box->GetCheck()
                                   : tavio::ParseLong(box->GetWindowText(), 16));
        box->SetModify(false);
    }
    if (bytes.empty() && registers.empty()) return;
    m_typedSinceSave = true;
    m_machine.Change(tavio::ChangeKind::Edit, [&](CProcessor& p) {
        for (const auto& [index, value] : bytes)
            p.m_memory[index] = value;
        for (const auto& [selector, value] : registers)
            p.SetRegister(selector, value);
    });
}

bool CEmulatorDlg::HasUnreadEdits() const {
    for (int i = 0; i < CProcessor::kMemorySize; ++i)
        if (GetDlgItem(CellId(i))->GetModify()) return true;
    for (int id : kRegisterControls)
        if (GetDlgItem(id)->GetModify()) return true;
    return false;
}

void CEmulatorDlg::ShowMarks(bool grids) {
    for (std::size_t i = 0; i < tavio::kRegisters.size(); ++i)
        GetDlgItem(kRegisterControls[i])
            ->SetMark(m_stepDiff.registers[i] ? tk::Mark::Changed : tk::Mark::None);
    if (!grids) return;
    // Weakest first: what the step wrote shows over what it read, both over the instruction.
    std::array<tk::Mark, CProcessor::kMemorySize> next{};
    std::vector<int> marked;
    const auto mark = [&](int index, tk::Mark m) {
        next[static_cast<std::size_t>(index)] = m;
        marked.push_back(index);
    };
    // The source window's breakpoints, under everything else.
    if (m_sourceBreaks.any())
        for (int a = 0; a < CProcessor::kDataArea; ++a)
            if (m_sourceBreaks.test(static_cast<std::size_t>(a))) mark(a, tk::Mark::Breakpoint);
    // The panel's breakpoint over them: the cell whose address stops the clock, as the clock
    // reads the box (empty: 00; past FF: none).
    if (const int stop = PanelBreakAddress(); stop >= 0) mark(stop, tk::Mark::StopAddress);
    const tavio::CurrentInstruction current = m_machine.Current();
    mark(current.address, tk::Mark::Current);
    if (tavio::Describe(current.opcode).bytes == 2)
        mark(static_cast<std::uint8_t>(current.address + 1), tk::Mark::Current);
    for (std::uint16_t index : m_stepDiff.read)
        mark(index, tk::Mark::Read);
    for (std::uint16_t index : m_stepDiff.written)
        mark(index, tk::Mark::Written);
    const auto apply = [&](int index) {
        const auto i = static_cast<std::size_t>(index);
        if (m_cellMarks[i] == next[i]) return;
        m_cellMarks[i] = next[i];
        GetDlgItem(CellId(index))->SetMark(next[i]);
    };
    for (int index : m_markedCells)
        apply(index);
    for (int index : marked)
        apply(index);
    m_markedCells = std::move(marked);
}

void CEmulatorDlg::ShowLiveLine(const std::string& note, bool thenState) {
    // The texts the line may show, longest first: the first that fits is shown; only the last
    // is cut when even it is too long.
    const std::vector<std::string> texts =
        tavio::LiveLineTexts(m_machine, m_running != 0, note, thenState);
    CWnd* line = GetDlgItem(IDC_LIVE_LINE);
    // The label keeps the rectangle of its layout row (at any zoom), so that is the room.
    const int room = line->GetWidget()->contentsRect().width();
    const QFontMetrics metrics(line->GetWidget()->font());
    for (const std::string& text : texts) {
        if (metrics.horizontalAdvance(QString::fromStdString(text)) <= room)
            return line->SetWindowText(text);
    }
    line->SetWindowText(FitLabel(line, room, texts.back()));
}

void CEmulatorDlg::ShowPhase() {
    // One call per light; a phase outside 0..4 leaves them all off.
    for (int i = 0; i <= IDC_PHASE4 - IDC_PHASE0; ++i)
        CheckDlgButton(IDC_PHASE0 + i,
                       i == m_machine.Processor().m_phase ? BST_CHECKED : BST_UNCHECKED);
}

void CEmulatorDlg::StopClock() {
    KillTimer(kClockTimer);
    m_running = 0;
    RefreshPanel(1);
    ShowPhase();
}

void CEmulatorDlg::ResetPanel(int all) {
    ResetPanelAs(all, all ? tavio::ChangeKind::AllReset : tavio::ChangeKind::Reset);
}

void CEmulatorDlg::ResetPanelAs(int all, tavio::ChangeKind kind) {
    if (all) {
        // The edits that this reset overwrites unread become an entry of their own, so that
        // taking back the reset brings them back too.
        ReadPanel();
    }
    // All Reset and Open keep the settings they reset with their entry, for a step back.
    std::any settings;
    if (all)
        settings = Settings{GetDlgItemText(IDC_CLKFRQ), GetDlgItemText(IDC_BREAK_ADDRESS),
                            IsDlgButtonChecked(IDC_BREAK_ENABLE)};
    m_machine.Change(
        kind, [all](CProcessor& p) { p.Reset(all); }, true, std::move(settings));
    if (all) {
        m_typedSinceSave = false;  // what was typed is gone with memory
        SetDlgItemText(IDC_CLKFRQ, "10");
        SetDlgItemText(IDC_BREAK_ADDRESS, "");
        CheckDlgButton(IDC_BREAK_ENABLE, BST_UNCHECKED);
    }
    m_stepDiff = {};
    StopClock();
}

void CEmulatorDlg::StepFromPanel(int wholeInstruction) {
    if (m_machine.Processor().m_halted) return;
    CheckDlgButton(IDC_OP, BST_CHECKED);
    ReadPanel();
    m_machine.Step(wholeInstruction);
    m_stepDiff = m_machine.LastDiff();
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
    if (m_machine.Processor().m_halted || m_running == 1) {
        // Edits typed while the clock ran are read now, before the refresh would show the
        // processor's values in their place.
        ReadPanel();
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
    m_firstTick = true;
    ShowLiveLine();  // "実行中", left alone by the ticks
}

void CEmulatorDlg::OnTimer(UINT_PTR id) {
    CProcessor& p = m_machine.Processor();
    if (p.m_halted) {
        ReadPanel();
        StopClock();
        CheckDlgButton(IDC_OP, BST_UNCHECKED);
        CDialog::OnTimer(id);
        return;
    }
    // The source window's breakpoints stop before the instruction: no phase runs on this tick.
    const bool first = std::exchange(m_firstTick, false);
    if (!first && p.m_phase == 0 && m_sourceBreaks.test(p.m_PC)) {
        OnStartStop();
        ShowLiveLine(tavio::BreakBeforeNote(p.m_PC), true);
        CDialog::OnTimer(id);
        return;
    }
    // Tested before every phase; the whole parsed value must equal the PC, so 100 or -1 never
    // match.
    bool stopped = false;
    if (IsDlgButtonChecked(IDC_BREAK_ENABLE) &&
        tavio::ParseLong(GetDlgItemText(IDC_BREAK_ADDRESS), 16) == p.m_PC) {
        OnStartStop();
        stopped = m_running == 0;
    }
    const std::uint8_t at = p.m_PC;
    m_machine.Step(0);
    m_stepDiff = m_machine.LastDiff();
    // Within a burst nothing is painted between two ticks: only its last writes the panel.
    if (!MoreTicksPending()) {
        RefreshPanel(0);
        ShowPhase();
    }
    if (stopped) {
        ShowMarks(true);
        ShowLiveLine(tavio::BreakStopNote(at), false);
    }
    CDialog::OnTimer(id);
}

long long CEmulatorDlg::OnTimerAhead(UINT_PTR /*id*/, long long ahead) {
    // Ticks that neither stop nor show anything: each one phase. They run here until the next
    // tick would stop the clock (halted, the breakpoint at m_PC, or a source breakpoint before
    // its instruction); that tick goes to OnTimer. The breakpoint settings cannot change within
    // a burst, so they are read once.
    CProcessor& p = m_machine.Processor();
    if (p.m_halted || ahead <= 0) return 0;
    const auto n = static_cast<std::uint64_t>(ahead);
    const bool sourceBreaks = m_sourceBreaks.any();
    // Where OnTimer would stop before running a phase; the first tick of a started clock runs
    // the instruction under a source breakpoint.
    const auto atSourceBreak = [&] {
        return sourceBreaks && !m_firstTick && p.m_phase == 0 && m_sourceBreaks.test(p.m_PC);
    };
    std::uint64_t ran = 0;
    // The panel's breakpoint, tested before every phase. A value no PC can equal never stops.
    const long address = IsDlgButtonChecked(IDC_BREAK_ENABLE)
                             ? tavio::ParseLong(GetDlgItemText(IDC_BREAK_ADDRESS), 16)
                             : -1;
    if (address >= 0 && address <= 0xFF) return RunAheadToPc(n, static_cast<std::uint8_t>(address));
    // A clock started on a source breakpoint: its first phase runs here, one tick.
    if (m_firstTick) {
        m_firstTick = false;
        m_machine.Step(0);
        m_stepDiff = m_machine.LastDiff();
        ran = 1;
        if (p.m_halted || ran == n) return static_cast<long long>(ran);
    }
    // The rest in the batch runner, which tests the source breakpoints once per instruction;
    // the last of them through Step, so that the marks show that phase as a tick would.
    const std::uint64_t rest = n - ran;
    std::uint64_t batch = 0;
    if (rest > 1) batch = m_machine.RunPhases(rest - 1, sourceBreaks ? &m_sourceBreaks : nullptr);
    if (batch == rest - 1 && !p.m_halted && !atSourceBreak()) {
        m_machine.Step(0);
        ++batch;
        m_stepDiff = m_machine.LastDiff();
    } else if (batch > 0) {
        // Stopped inside the batch: the marks of its last phase, which the Machine re-executes.
        const std::vector<tavio::Entry> last = m_machine.BatchPhases(m_machine.EntryEnd() - 1, 1);
        m_stepDiff = last.empty() ? m_machine.LastDiff() : tavio::Machine::Diff(last.front());
    }
    return static_cast<long long>(ran + batch);
}

// The burst with the panel's breakpoint on: the ticks run until the one before whose phase PC
// equals `address` (OnTimer stops the clock on that one), as testing before every phase would
// find it. PC changes only by one, in P0 and in the operand fetch of a two-byte instruction
// (P2), and by a branch in its last phase; so it can equal the address inside an instruction
// only if that instruction starts at the address, one before it or two before it. The batch
// runner stops before those three (and the source breakpoints); their phases run one at a time
// with the test, and the batch goes on after them.
long long CEmulatorDlg::RunAheadToPc(std::uint64_t n, std::uint8_t address) {
    CProcessor& p = m_machine.Processor();
    const bool sourceBreaks = m_sourceBreaks.any();
    const auto atSourceBreak = [&] {
        return sourceBreaks && !m_firstTick && p.m_phase == 0 && m_sourceBreaks.test(p.m_PC);
    };
    const auto stops = [&] { return p.m_PC == address || p.m_halted || atSourceBreak(); };
    CProcessor::BreakpointSet near = m_sourceBreaks;
    for (int back = 0; back <= 2; ++back)
        near.set(static_cast<std::uint8_t>(address - back));
    std::uint64_t ran = 0;
    bool lastInBatch = false;
    std::uint64_t batch = 0;
    while (ran < n && !stops()) {
        if ((p.m_phase != 0 && p.m_phase <= 4) || near.test(p.m_PC) || m_firstTick ||
            n - ran == 1) {
            // Near the address, in mid-instruction, the first tick of a started clock or the
            // burst's last tick (whose marks show): phase by phase, to the instruction's end.
            do {
                m_machine.Step(0);
                m_firstTick = false;
                ++ran;
            } while (ran < n && p.m_phase != 0 && !stops());
            lastInBatch = false;
            continue;
        }
        // The batch keeps the last tick for Step, so that its marks show as a tick would.
        batch = m_machine.RunPhases(n - ran - 1, &near);
        ran += batch;
        lastInBatch = batch > 0;
        if (batch == 0) break;  // nothing could run (a phase above 4)
    }
    if (lastInBatch) {
        // The marks of the batch's last phase, which the Machine re-executes.
        const std::vector<tavio::Entry> last = m_machine.BatchPhases(m_machine.EntryEnd() - 1, 1);
        m_stepDiff = last.empty() ? m_machine.LastDiff() : tavio::Machine::Diff(last.front());
    } else if (ran > 0) {
        m_stepDiff = m_machine.LastDiff();
    }
    return static_cast<long long>(ran);
}

void CEmulatorDlg::OnReset() {
    ReadPanel();
    ResetPanel(0);
}

void CEmulatorDlg::OnAllReset() {
    ResetPanel(1);
}

void CEmulatorDlg::OnStepBackPhase() {
    StepBack(false);
}

void CEmulatorDlg::OnStepBackInstruction() {
    StepBack(true);
}

void CEmulatorDlg::StepBack(bool instruction) {
    if (m_running) OnStartStop();  // its stop branch: the edits typed meanwhile are read
    if (HasUnreadEdits()) {
        for (int i = 0; i < CProcessor::kMemorySize; ++i)
            GetDlgItem(CellId(i))->SetModify(false);
        for (int id : kRegisterControls)
            GetDlgItem(id)->SetModify(false);
        RefreshPanel(1);
        ShowLiveLine(tavio::UndoneEditsNote());
        return;
    }
    if (!(instruction ? m_machine.StepBackInstruction() : m_machine.StepBackPhase())) {
        ShowLiveLine(tavio::NothingToUndoNote());
        return;
    }
    std::string what = tavio::UndoneName(m_machine);
    tavio::StepDiff diff = m_machine.LastDiff();
    // An Open is two entries, its reset and its bytes; one step back takes both.
    const tavio::Entry taken = m_machine.EntryAt(m_machine.EntryEnd() - 1);
    if (taken.undidChange && taken.change == tavio::ChangeKind::Load && m_machine.StepBackPhase()) {
        what = tavio::UndoneName(m_machine);
        const tavio::StepDiff& reset = m_machine.LastDiff();
        for (std::size_t i = 0; i < diff.registers.size(); ++i)
            diff.registers[i] = diff.registers[i] || reset.registers[i];
        diff.written.insert(diff.written.end(), reset.written.begin(), reset.written.end());
    }
    if (const auto* s = std::any_cast<Settings>(&m_machine.LastUndoneExtra())) {
        SetDlgItemText(IDC_CLKFRQ, s->period);
        SetDlgItemText(IDC_BREAK_ADDRESS, s->breakAddress);
        CheckDlgButton(IDC_BREAK_ENABLE, s->breakEnabled);
    }
    m_stepDiff = std::move(diff);
    RefreshPanel(1);
    ShowPhase();
    ShowLiveLine(tavio::UndoneNote(what));
}

bool CEmulatorDlg::MoveBetweenCells(UINT key) {
    // The focused cell, if the focus is in a grid.
    const CWnd* focused = GetFocus();
    const int id = focused ? focused->GetDlgCtrlID() : tk::kNoId;
    int index = -1;
    if (id >= IDC_PROGRAM_CELL0 && id < IDC_PROGRAM_CELL0 + 256)
        index = id - IDC_PROGRAM_CELL0;
    else if (id >= IDC_DATA_CELL0 && id < IDC_DATA_CELL0 + 256)
        index = CProcessor::kDataArea + id - IDC_DATA_CELL0;
    if (index < 0) return false;
    const auto* edit = static_cast<const QLineEdit*>(focused->GetWidget());
    const int area = index & CProcessor::kDataArea, a = index & 0xFF;
    const int column = a % 16, row = a / 16;
    // Left and Right move the caret within the text first; a cell whose whole text is
    // selected (as after Tab or an arrow) is at both ends. Home and End put the caret at the
    // text's start or end first (a selection too), and only a caret already there moves on.
    const bool all = edit->hasSelectedText() && edit->selectedText() == edit->text();
    const bool caretAtStart = !edit->hasSelectedText() && edit->cursorPosition() == 0;
    const bool caretAtEnd =
        !edit->hasSelectedText() && edit->cursorPosition() == edit->text().size();
    int target = a;
    switch (key) {
        case VK_UP: target = row > 0 ? a - 16 : a; break;
        case VK_DOWN: target = row < 15 ? a + 16 : a; break;
        case VK_PRIOR: target = std::max(row - 8, 0) * 16 + column; break;
        case VK_NEXT: target = std::min(row + 8, 15) * 16 + column; break;
        case VK_LEFT:
            if (!all && !caretAtStart) return false;
            target = column > 0 ? a - 1 : a;
            break;
        case VK_RIGHT:
            if (!all && !caretAtEnd) return false;
            target = column < 15 ? a + 1 : a;
            break;
        case VK_HOME:
            if (!caretAtStart) return false;
            target = row * 16;
            break;
        case VK_END:
            if (!caretAtEnd) return false;
            target = row * 16 + 15;
            break;
        default: return false;
    }
    if (target != a) {
        QWidget* next = GetDlgItem(CellId(area + target))->GetWidget();
        next->setFocus(Qt::OtherFocusReason);
        static_cast<QLineEdit*>(next)->selectAll();  // typing replaces the byte
    }
    return true;  // at the grid's edge the key does nothing
}

void CEmulatorDlg::JumpBetweenAreas(bool next) {
    // Each area by the ids of its controls, in layout order; the focus goes to the cell the
    // grid's edit box stands on (the cell used there last), else to the area's first control.
    struct Area {
        int first, last, to;
    };
    const Area areas[] = {{IDC_PROGRAM_CELL0, IDC_PROGRAM_CELL0 + 255, IDC_PROGRAM_CELL0},
                          {IDC_DATA_CELL0, IDC_DATA_CELL0 + 255, IDC_DATA_CELL0},
                          {IDC_PC, IDC_ZF, IDC_PC},
                          {IDC_SP, IDC_FORCE_MAP_UPDATE, IDC_SP}};
    constexpr int kAreas = static_cast<int>(std::size(areas));
    const CWnd* focused = GetFocus();
    const int id = focused ? focused->GetDlgCtrlID() : tk::kNoId;
    int at = next ? -1 : kAreas;  // outside every area: from the start or the end
    for (int i = 0; i < kAreas; ++i)
        if (id >= areas[i].first && id <= areas[i].last) at = i;
    const Area& to = areas[((at + (next ? 1 : -1)) % kAreas + kAreas) % kAreas];
    int target = to.to;
    if (const auto* cell = dynamic_cast<const tk::CellWnd*>(GetDlgItem(to.first)))
        if (const tk::CellWnd* used = cell->Sheet()->EditorCell()) target = used->GetDlgCtrlID();
    QWidget* w = GetDlgItem(target)->GetWidget();
    w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->selectAll();  // as Tab leaves it
}

void CEmulatorDlg::SpeakState() {
    tavio::a11y::Announce(GetWidget(),
                          QString::fromStdString(tavio::StateText(m_machine, m_running != 0)));
}

bool CEmulatorDlg::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN && GetKeyState(VK_CONTROL) < 0) {
        // Ctrl+Tab and Ctrl+Shift+Tab: between the grids, the registers and the buttons.
        if (msg->wParam == VK_TAB) {
            JumpBetweenAreas(GetKeyState(VK_SHIFT) >= 0);
            return true;
        }
        // Ctrl+O, Ctrl+S and Ctrl+D: the file commands' buttons; Ctrl+I: the state spoken.
        if (GetKeyState(VK_SHIFT) >= 0) {
            switch (msg->wParam) {
                case 'O': OnOpen(); return true;
                case 'S': OnSave(); return true;
                case 'D': OnDisassemble(); return true;
                case 'I': SpeakState(); return true;
                default: break;
            }
        }
    }
    if (msg->message == WM_KEYDOWN) {
        switch (msg->wParam) {
            case VK_RETURN: return true;
            case VK_F1: OnReset(); return true;
            case VK_F2: OnAllReset(); return true;
            case VK_F5: OnStepPhase(); return true;
            case VK_F6: OnStepInstruction(); return true;
            case VK_F7: OnStartStop(); return true;
            case VK_F8: OnStepBackPhase(); return true;
            case VK_F9: OnStepBackInstruction(); return true;
            case VK_F12: ToggleSourceWindow(); return true;
            case VK_UP:
            case VK_DOWN:
            case VK_LEFT:
            case VK_RIGHT:
            case VK_PRIOR:
            case VK_NEXT:
                if (MoveBetweenCells(static_cast<UINT>(msg->wParam))) return true;
                break;
            case VK_HOME:
            case VK_END:
                // With Shift or Ctrl they keep their meaning in the text (selecting, Ctrl+End).
                if (GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_CONTROL) >= 0 &&
                    MoveBetweenCells(static_cast<UINT>(msg->wParam)))
                    return true;
                break;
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
