#include "panel/views/phase_log_text.h"

#include <cstddef>
#include <string_view>

#include "core/phase_text.h"
#include "core/processor.h"
#include "core/registers.h"
#include "core/text.h"

namespace tavio {

namespace {

// Memory bytes a change line names before it counts the rest.
constexpr std::size_t kBytesNamed = 4;

std::string ByteName(std::uint16_t index) {
    return index >= CProcessor::kDataArea ? "(" + HexText(index & 0xFFu) + ")"
                                          : "[" + HexText(index & 0xFFu) + "]";
}

std::string Arrow(const std::string& before, const std::string& after) {
    return before + "→" + after;
}

// The width of a text as the desktop's list counts it: UTF-16 code units.
std::size_t Width(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        i += DecodeCodePoint(text, i, cp);
        width += cp != kInvalidCodePoint && cp > 0xFFFF ? 2 : 1;
    }
    return width;
}

std::string PadRight(const std::string& text, std::size_t width) {
    const std::size_t w = Width(text);
    return w >= width ? text + "  " : text + std::string(width - w, ' ');
}

}  // namespace

std::string PhaseLogChanges(const MachineRegisters& before, const MachineRegisters& after,
                            const std::vector<ByteChange>& bytes) {
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < kRegisters.size(); ++i) {
        const std::uint8_t b = before.Register(i), a = after.Register(i);
        if (b == a) continue;
        const std::string name(kRegisters[i].name);
        if (kRegisters[i].flag)
            parts.push_back(name + " " + Arrow(std::to_string(b), std::to_string(a)));
        else
            parts.push_back(name + " " + Arrow(HexText(b), HexText(a)));
    }
    // The latch a shift's P2 writes and its P3 copies into CF: the bit pushed out.
    if ((before.shiftOut != 0) != (after.shiftOut != 0))
        parts.push_back("シフト出力 " + Arrow(std::to_string(before.shiftOut != 0),
                                              std::to_string(after.shiftOut != 0)));
    if (before.halted != after.halted) parts.push_back(after.halted ? "停止" : "停止解除");
    std::size_t named = 0;
    for (const ByteChange& byte : bytes) {
        if (byte.before == byte.after) continue;
        if (++named <= kBytesNamed)
            parts.push_back(ByteName(byte.index) + " " +
                            Arrow(HexText(byte.before), HexText(byte.after)));
    }
    if (named > kBytesNamed)
        parts.push_back("ほか " + std::to_string(named - kBytesNamed) + " バイト");
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : "  ") + part;
    return text;
}

std::string PhaseLogChangeTitle(ChangeKind kind) {
    switch (kind) {
        case ChangeKind::Reset: return "Reset";
        case ChangeKind::AllReset: return "All Reset";
        case ChangeKind::Open: return "開く: All Reset";
        case ChangeKind::Load: return "メモリへ読み込み";
        case ChangeKind::Edit: return "パネルでの変更";
        case ChangeKind::Set: return "set";
        case ChangeKind::Poke: return "poke";
        case ChangeKind::ReadBack: return "読み込みエラー: メモリを表示のとおりに";
        case ChangeKind::Unrecorded: break;
    }
    return "記録のない変更";
}

PhaseLogColumns PhaseLogPhaseLine(const Entry& phase) {
    std::vector<ByteChange> bytes;
    if (phase.written.index != ByteChange::kNone) bytes.push_back(phase.written);
    return {InstructionColumnText(phase.instruction), PhaseColumnText(phase),
            PhaseLogChanges(phase.before, phase.after, bytes)};
}

PhaseLogColumns PhaseLogChangeLine(const Entry& change) {
    return {"—", PhaseLogChangeTitle(change.change),
            PhaseLogChanges(change.before, change.after, change.bytes)};
}

PhaseLogColumns PhaseLogRunLine(std::uint64_t phases, bool running, bool clocked) {
    return {"…",
            std::to_string(phases) +
                (clocked ? " フェーズをクロックで実行" : " フェーズを全速で実行") +
                (running ? "中" : ""),
            ""};
}

std::string PhaseLogLineText(const PhaseLogColumns& columns) {
    std::string text = PadRight(columns[0], 22) + PadRight(columns[1], 30) + columns[2];
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace tavio
