// The panel's own words, apart from its layout: the live line under the buttons and the texts
// of the file commands' boxes. Qt-free, so that the browser edition says the same through the
// WebAssembly module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/machine.h"
#include "files/memory_map.h"

namespace tavio {

// The file commands' boxes: caption and texts (the loaded, saved and disassembled texts are
// followed by the path).
inline constexpr const char* kMessageCaption = "TAVIO Emulator";
inline constexpr const char* kMalformedText = "メモリマップの書式が不正です. 読み込みを中断します.";
inline constexpr const char* kLoadedText = "メモリマップを読み込みました.\n\n";
inline constexpr const char* kSavedText = "メモリマップを保存しました.\n\n";
inline constexpr const char* kDisassembledText = "逆アセンブル結果を保存しました.\n\n";

// How the live line names what the machine's last step back took back: the phases ("P2",
// "P0-P2") or the change ("手入力", "開く", "Reset", "All Reset").
std::string UndoneName(const Machine& machine);
// "取り消し: " and a name: what a step back took back ("取り消し: P2", "取り消し: 開く").
std::string UndoneNote(const std::string& name);
// Edits typed and not yet read, taken back before anything of the history.
std::string UndoneEditsNote();
// A step back with nothing left to take back.
std::string NothingToUndoNote();
// The clock stopped by the breakpoint address `at` ("ブレークポイント 0E で停止").
std::string BreakStopNote(std::uint8_t at);
// The clock stopped before the instruction at `pc`, a source breakpoint.
std::string BreakBeforeNote(std::uint8_t pc);

// The whole state in one line, for a screen reader: the registers in the panel's order, the
// flags and the phase, then "HLT で停止中" when halted and "実行中" while `running`
// ("PC 01、ACC 2A、IX 00、MAR 01、IR 62、CF 0、VF 0、NF 0、ZF 1、フェーズ 1").
std::string StateText(const Machine& machine, bool running);

// Where a malformed memory map stopped, and why: "3 行目で中断: 行の長さ 3 (2 か 5 文字)".
std::string MalformedNote(const LoadResult& load);

// The texts the live line may show, longest first; the panel shows the first that fits its
// width and cuts the last with "…" when none does. `note` comes first when given; with
// `thenState` it is followed by what comes next: "実行中" while `running`, the halted state, or
// the current instruction and what its next phase does ("04: LD IX, 03  次 P2: MAR ← PC").
std::vector<std::string> LiveLineTexts(const Machine& machine, bool running,
                                       const std::string& note = {}, bool thenState = true);

}  // namespace tavio
