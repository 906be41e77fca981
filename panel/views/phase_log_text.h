// The phase log's words, Qt-free, so that the source window's log and the page's log (through
// the WebAssembly module) say the same: the three columns of a line for a phase, a change from
// outside and a long run, the line as text, and the fixed texts around them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/machine.h"

namespace tavio {

inline constexpr std::array<const char*, 3> kPhaseLogColumns = {"命令", "動作", "変化"};
inline constexpr const char* kPhaseLogName = "フェーズの記録";
inline constexpr const char* kPhaseLogDescription =
    "実行したフェーズを新しいものを下に並べます。ステップバックした位置より下は取り消した行です";
// Between the lines kept and the lines a step back took back, in the log as text.
inline constexpr const char* kPhaseLogUndoneDivider =
    "── ここから下はステップバックで取り消した行 ──";
inline constexpr const char* kPhaseLogUndoneTip = "取り消した行 (次のステップで消えます)";
inline constexpr const char* kPhaseLogCurrentTip = "現在の状態";
inline constexpr const char* kPhaseLogCopy = "コピー";
inline constexpr const char* kPhaseLogCopyTip =
    "選んだ行を (選んでいなければ記録全体を) テキストでコピー (Ctrl+C)";
inline constexpr const char* kPhaseLogClear = "記録を消去";

// The columns of one line: the instruction, the action, what changed.
using PhaseLogColumns = std::array<std::string, 3>;

// "PC 06→07  CF 0→1  [20] 00→5B": every register, flag and byte whose value differs (the
// first four bytes named, the rest counted).
std::string PhaseLogChanges(const MachineRegisters& before, const MachineRegisters& after,
                            const std::vector<ByteChange>& bytes);
// How a change from outside reads in the log ("開く: All Reset", "パネルでの変更").
std::string PhaseLogChangeTitle(ChangeKind kind);

// A phase entry: "06  SBC ACC, (IX+10)", "P3  MAR ← IX + 10 = 90", "MAR 07→90".
PhaseLogColumns PhaseLogPhaseLine(const Entry& phase);
// A change entry: "—", its title, what it changed.
PhaseLogColumns PhaseLogChangeLine(const Entry& change);
// A long run's phases before its last ones: "…", "N フェーズを全速で実行" (or "…実行中" while
// it runs; "クロックで" for a run of the clock's ticks).
PhaseLogColumns PhaseLogRunLine(std::uint64_t phases, bool running = false, bool clocked = false);

// One line as the log's text writes it: the columns padded to 22 and 30 characters.
std::string PhaseLogLineText(const PhaseLogColumns& columns);

}  // namespace tavio
