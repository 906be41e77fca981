// The open and save file choosers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "toolkit.h"

namespace tk {

// One entry of a chooser's filter list: the label shown and its patterns ("*.*", "*.map").
struct FilterEntry {
    std::string label;
    std::vector<std::string> patterns;

    bool operator==(const FilterEntry&) const = default;
};

// Parses a filter text "label|pattern|label|pattern||": pairs of a label and a pattern, each
// ended by a bar, the list ended by a second bar. Several patterns in one entry are separated
// by semicolons. A missing last bar ends the list as well; a label without a pattern is
// dropped.
std::vector<FilterEntry> ParseFilterText(std::string_view filter);

// Once per program, before the first chooser: loads Qt's own Japanese translation (the
// choosers, their buttons and questions) from Qt's translations folder whatever the locale,
// and points Qt's per-user settings at nowhere, so that no chooser keeps a history of folders
// (the program stores nothing). True when the translation is loaded.
bool PrepareQt();

}  // namespace tk

class CFileDialog {
  public:
    // openFileDialog: true for the open chooser, false for the save chooser. defaultExt and
    // fileName may be null. flags: OFN_ bits.
    CFileDialog(bool openFileDialog, const char* defaultExt = nullptr,
                const char* fileName = nullptr, UINT flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                const char* filter = nullptr, CWnd* parent = nullptr);

    // IDOK when the user confirmed a file, IDCANCEL otherwise. While a test answerer is
    // installed (test_seams.h) it decides and nothing is shown.
    int DoModal();
    // Full path of the chosen file (UTF-8), empty before a confirmed DoModal.
    CString GetPathName() const { return m_path; }

    bool IsOpenDialog() const { return m_open; }
    UINT Flags() const { return m_flags; }
    const std::vector<tk::FilterEntry>& Filters() const { return m_filters; }

  private:
    bool m_open;
    std::string m_defaultExt;
    std::string m_fileName;
    UINT m_flags;
    std::vector<tk::FilterEntry> m_filters;
    CWnd* m_parent;
    CString m_path;
};
