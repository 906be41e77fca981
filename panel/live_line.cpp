#include "panel/live_line.h"

#include <cstdio>

#include "core/listing.h"
#include "core/phase_text.h"

namespace tavio {

namespace {

std::string Hex2(unsigned value) {
    char text[4];
    std::snprintf(text, sizeof text, "%2.2X", value & 0xFFu);
    return text;
}

}  // namespace

std::string UndoneNote(const std::string& what) {
    std::string name = what;  // "P2", "P0-P2", "Reset", "All Reset"
    if (what == kEditEntry)
        name = "手入力";
    else if (what == kOpenEntry || what == kLoadEntry)
        name = "開く";
    return "取り消し: " + name;
}

std::string NothingToUndoNote() {
    return "これ以上戻れません";
}

std::string BreakStopNote(std::uint8_t at) {
    return "ブレークポイント " + Hex2(at) + " で停止";
}

std::string BreakBeforeNote(std::uint8_t pc) {
    return "ブレークポイント " + Hex2(pc) + " の前で停止";
}

std::string MalformedNote(const LoadResult& load) {
    const std::string& r = load.reason;
    std::string why = "書式が不正";
    if (r.rfind("line length over", 0) == 0)
        why = "行が長すぎる (2 か 5 文字)";
    else if (r.rfind("line length ", 0) == 0)
        why = "行の長さ " + r.substr(12, r.find(' ', 12) - 12) + " (2 か 5 文字)";
    else if (r == "negative address")
        why = "負のアドレス";
    else if (r.rfind("address", 0) == 0)
        why = "アドレスが 1FF を超える";
    else if (r.rfind("sequential section", 0) == 0)
        why = "1FF を超えて続く";
    return std::to_string(load.line) + " 行目で中断: " + why;
}

std::vector<std::string> LiveLineTexts(const Machine& machine, bool running,
                                       const std::string& note, bool thenState) {
    const CProcessor& p = machine.Processor();
    // What the next phase does is what a student reads the line for, so the instruction's
    // text goes first, then the note.
    std::vector<std::string> texts;
    if (!note.empty() && !thenState) {
        texts.push_back(note);
    } else if (running) {
        texts.push_back("実行中");
    } else if (p.m_halted) {
        texts.push_back("停止: HLT (PC " + Hex2(p.m_PC) + ")");
    } else {
        const CurrentInstruction c = machine.Current();
        const std::string instruction =
            Hex2(c.address) + ": " + InstructionText(c.opcode, c.operand);
        const std::string next = NextPhaseText(p);
        const std::string phase =
            next.empty() ? std::string() : "次 P" + std::to_string(p.m_phase) + ": " + next;
        texts.push_back(phase.empty() ? instruction : instruction + "  " + phase);
        if (!phase.empty()) texts.push_back(phase);
    }
    if (!note.empty() && thenState) {
        // The note before each, and at last the shortest without it.
        const std::string shortest = texts.back();
        for (std::string& text : texts)
            text = note + "  " + text;
        texts.push_back(shortest);
    }
    return texts;
}

}  // namespace tavio
