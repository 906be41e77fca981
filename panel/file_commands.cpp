// The file commands of the front panel: "開く", "保存" and "逆アセンブル", and SerializeMemory,
// through which they load and store memory.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <istream>
#include <ostream>
#include <string>

#include "core/processor.h"
#include "files/file.h"
#include "files/memory_map.h"
#include "panel/emulator_dlg.h"
#include "panel/live_line.h"
#include "panel/toolkit/file_dialog.h"

namespace {

constexpr const char* kCaption = tavio::kMessageCaption;
constexpr const char* kMapFilter = "TAVIO Emulator メモリマップファイル(*.*)|*.*||";
constexpr const char* kAssembleFilter = "TAVIO Emulator アセンブル(*.*)|*.*||";
// Every chooser: no read-only box, ask before overwriting, only names of existing files.
constexpr UINT kChooserOptions = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_FILEMUSTEXIST;
static_assert(kChooserOptions == 4102);

// Far more than any memory map, typed or written: 512 short lines and a long address section.
constexpr unsigned long long kOpenLimit = 16ull << 20;
// A FIFO, a terminal or a device that sends nothing for this long ends the load: it runs
// without giving the event loop a turn, so the panel would not answer meanwhile.
constexpr int kOpenDataTimeoutMs = 3000;

using tavio::kDisassembledText;
using tavio::kLoadedText;
using tavio::kMalformedText;
using tavio::kSavedText;
using tavio::MalformedNote;

}  // namespace

bool CEmulatorDlg::SerializeMemory(CArchive& archive, int kind) {
    const CProcessor& p = m_machine.Processor();
    if (archive.IsStoring()) {
        ReadPanel();
        // Grids the clock left stale show memory now, so the file and the screen agree.
        RefreshPanel(1);
        if (kind == 1)
            archive.WriteString(p.Disassemble());
        else
            archive.WriteString(tavio::FormatMemoryMap(p.m_memory));
        return true;
    }
    ResetPanelAs(1, tavio::ChangeKind::Open);
    m_machine.Change(
        tavio::ChangeKind::Load,
        [&](CProcessor& cpu) { m_lastLoad = tavio::LoadMemoryMap(archive, cpu.m_memory); }, true);
    return m_lastLoad.status != tavio::LoadStatus::Malformed;
}

void CEmulatorDlg::ReportFileError(const CFileException& error) {
    MessageBox(error.GetErrorMessage(), kCaption, MB_OK | MB_ICONWARNING);
}

void CEmulatorDlg::OnOpen() {
    CFileDialog chooser(true, nullptr, nullptr, kChooserOptions, kMapFilter, this);
    if (chooser.DoModal() != IDOK) return;
    const CString path = chooser.GetPathName();

    CFile file;
    CFileException error;
    file.SetDataTimeout(kOpenDataTimeoutMs);
    if (!file.Open(path, CFile::modeRead | CFile::modeNoWait, &error)) {
        ReportFileError(error);
        return;
    }
    file.SetReadLimit(kOpenLimit);
    bool wellFormed = false;
    {
        CFileStreamBuf buffer(file);
        std::istream stream(&buffer);
        CArchive archive(stream);
        wellFormed = SerializeMemory(archive, 0);
    }
    // A read error ends the load like the end of the file would; the reset has happened, the
    // panel shows it, and the bytes read before the error are not put on display. Memory is
    // made what the cells show, as an entry of its own, so that the next step runs what the
    // screen says and a step back still brings the bytes read.
    if (!file.Close()) {
        ReportFileError(file.Error());
        std::array<std::uint8_t, CProcessor::kMemorySize> shown{};
        for (int i = 0; i < CProcessor::kMemorySize; ++i) {
            const int id = i < CProcessor::kDataArea ? IDC_PROGRAM_CELL0 + i
                                                     : IDC_DATA_CELL0 + i - CProcessor::kDataArea;
            shown[static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(std::strtoul(GetDlgItemText(id).c_str(), nullptr, 16));
        }
        m_machine.Change(tavio::ChangeKind::ReadBack, [&](CProcessor& cpu) {
            std::copy(shown.begin(), shown.end(), cpu.m_memory);
        });
        return;
    }
    if (!wellFormed)
        MessageBox(kMalformedText, kCaption, MB_OK | MB_ICONWARNING);
    else if (!IsDlgButtonChecked(IDC_HIDE_DIALOGS))
        MessageBox(kLoadedText + path, kCaption, MB_OK | MB_ICONINFORMATION);
    RefreshPanel(1);
    if (!wellFormed) ShowLiveLine(MalformedNote(m_lastLoad), false);
}

bool CEmulatorDlg::StoreFile(const char* filter, int kind, const char* doneText) {
    CFileDialog chooser(false, nullptr, nullptr, kChooserOptions, filter, this);
    if (chooser.DoModal() != IDOK) return false;
    const CString path = chooser.GetPathName();

    // The clock goes on: the image stored is what ReadPanel finds on the panel now.
    CFile file;
    CFileException error;
    if (!file.Open(path, CFile::modeCreate | CFile::modeWrite, &error)) {
        ReportFileError(error);
        return false;
    }
    {
        CFileStreamBuf buffer(file);
        std::ostream stream(&buffer);
        CArchive archive(stream);
        SerializeMemory(archive, kind);
    }
    // Only a file that is complete on the disk replaces the old one, and only then is it
    // reported as saved.
    if (!file.Close()) {
        ReportFileError(file.Error());
        return false;
    }
    if (kind == 0) m_typedSinceSave = false;  // the map holds all that was typed in memory
    if (!IsDlgButtonChecked(IDC_HIDE_DIALOGS))
        MessageBox(doneText + path, kCaption, MB_OK | MB_ICONINFORMATION);
    return true;
}

void CEmulatorDlg::OnSave() {
    SaveMemoryMap();
}

bool CEmulatorDlg::SaveMemoryMap() {
    return StoreFile(kMapFilter, 0, kSavedText);
}

void CEmulatorDlg::OnDisassemble() {
    StoreFile(kAssembleFilter, 1, kDisassembledText);
}
