// Diagnostics of the assembler in the window's words (Japanese).
#pragma once

#include <QString>

#include "core/assembler.h"

namespace tavio::views {

// The message without position: "未定義の名前 LOOP".
QString DiagnosticMessage(const tavio::Diagnostic& diagnostic);
// With line, column and severity, for the list: "12 行 5 桁  エラー: 未定義の名前 LOOP".
QString DiagnosticLine(const tavio::Diagnostic& diagnostic);

}  // namespace tavio::views
