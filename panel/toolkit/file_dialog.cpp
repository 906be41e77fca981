#include "file_dialog.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QSettings>
#include <QStringList>
#include <QTranslator>

#include "qt_support.h"
#include "test_seams.h"

namespace tk {

std::vector<FilterEntry> ParseFilterText(std::string_view filter) {
    std::vector<FilterEntry> entries;
    std::vector<std::string_view> parts;
    while (!filter.empty()) {
        const std::size_t bar = filter.find('|');
        parts.push_back(filter.substr(0, bar));
        if (bar == std::string_view::npos) break;
        filter.remove_prefix(bar + 1);
    }
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty()) break;  // the second bar that ends the list
        FilterEntry entry;
        entry.label = std::string(parts[i]);
        std::string_view patterns = parts[i + 1];
        while (!patterns.empty()) {
            const std::size_t semicolon = patterns.find(';');
            if (const std::string_view one = patterns.substr(0, semicolon); !one.empty())
                entry.patterns.emplace_back(one);
            if (semicolon == std::string_view::npos) break;
            patterns.remove_prefix(semicolon + 1);
        }
        if (!entry.patterns.empty()) entries.push_back(std::move(entry));
    }
    return entries;
}

bool PrepareQt() {
    static const bool loaded = [] {
        // A folder that cannot exist: whatever Qt would store per user is never written.
        for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (!translator->load(QStringLiteral("qtbase_ja"),
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            delete translator;
            return false;
        }
        QCoreApplication::installTranslator(translator);
        return true;
    }();
    return loaded;
}

}  // namespace tk

namespace {

// A Qt name filter for one entry. "*.*" means every file, also names without a dot.
QString NameFilter(const tk::FilterEntry& entry) {
    QStringList patterns;
    for (const std::string& pattern : entry.patterns)
        patterns << (pattern == "*.*" ? QStringLiteral("*") : tk::ToQt(pattern));
    return tk::ToQt(entry.label) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
           QLatin1Char(')');
}

}  // namespace

CFileDialog::CFileDialog(bool openFileDialog, const char* defaultExt, const char* fileName,
                         UINT flags, const char* filter, CWnd* parent)
    : m_open(openFileDialog),
      m_defaultExt(defaultExt ? defaultExt : ""),
      m_fileName(fileName ? fileName : ""),
      m_flags(flags),
      m_filters(filter ? tk::ParseFilterText(filter) : std::vector<tk::FilterEntry>{}),
      m_parent(parent) {}

int CFileDialog::DoModal() {
    m_path.clear();
    if (auto* answerer = tk::testing::CurrentFileDialogAnswerer()) {
        auto answer = answerer->Ask({m_open, m_flags, m_filters, m_defaultExt, m_fileName});
        if (!answer) return IDCANCEL;
        m_path = *answer;
        return IDOK;
    }
    tk::PrepareQt();
    QFileDialog chooser(m_parent && m_parent->GetWidget() ? m_parent->GetWidget()->window()
                                                          : nullptr);
    // Qt's own chooser: a desktop's chooser would keep its own history of recent files.
    chooser.setOption(QFileDialog::DontUseNativeDialog, true);
    chooser.setAcceptMode(m_open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // The must-exist option concerns choosing a file to read; a save chooser may name a new one.
    chooser.setFileMode(m_open && (m_flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile
                                                                : QFileDialog::AnyFile);
    chooser.setOption(QFileDialog::DontConfirmOverwrite, !(m_flags & OFN_OVERWRITEPROMPT));
    // Labels already name their patterns ("(*.*)"); the chooser shows them as they are.
    chooser.setOption(QFileDialog::HideNameFilterDetails, true);
    QStringList filters;
    for (const tk::FilterEntry& entry : m_filters)
        filters << NameFilter(entry);
    if (!filters.isEmpty()) chooser.setNameFilters(filters);
    if (!m_defaultExt.empty()) chooser.setDefaultSuffix(tk::ToQt(m_defaultExt));
    if (!m_fileName.empty()) chooser.selectFile(tk::ToQt(m_fileName));
    if (chooser.exec() != QDialog::Accepted) return IDCANCEL;
    const QStringList chosen = chooser.selectedFiles();
    if (chosen.isEmpty()) return IDCANCEL;
    m_path = tk::FromQt(QFileInfo(chosen.first()).absoluteFilePath());
    return IDOK;
}
