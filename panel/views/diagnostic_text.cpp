#include "panel/views/diagnostic_text.h"

#include <string>
#include <vector>

namespace tavio::views {

QString DiagnosticMessage(const tavio::Diagnostic& d) {
    return QString::fromStdString(tavio::DiagnosticText(d, tavio::Language::Japanese));
}

QString DiagnosticLine(const tavio::Diagnostic& d) {
    using tavio::Language;
    const bool error = tavio::SeverityOf(d.code) == tavio::Severity::Error;
    return QString::fromStdString(
        tavio::Render(tavio::Phrase::DiagnosticLine,
                      {std::to_string(d.line), std::to_string(d.column),
                       tavio::Render(error ? tavio::Phrase::Error : tavio::Phrase::Warning, {},
                                     Language::Japanese),
                       tavio::DiagnosticText(d, Language::Japanese)},
                      Language::Japanese));
}

}  // namespace tavio::views
