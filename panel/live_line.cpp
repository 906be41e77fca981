#include "panel/live_line.h"

#include <cstdio>

#include "core/catalogue.h"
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

std::string UndoneName(const Machine& machine) {
    const Entry taken = machine.EntryAt(machine.EntryEnd() - 1);
    if (!taken.undidChange) return machine.LastUndone();
    switch (taken.change) {
        case ChangeKind::Edit:
        case ChangeKind::Unrecorded: return "手入力";
        case ChangeKind::Open:
        case ChangeKind::Load: return "開く";
        case ChangeKind::ReadBack: return "読み込みエラー";
        case ChangeKind::Reset:
        case ChangeKind::AllReset:
        case ChangeKind::Set:
        case ChangeKind::Poke: break;
    }
    return std::string(ChangeName(taken.change));
}

std::string StateText(const Machine& machine, bool running) {
    const CProcessor& p = machine.Processor();
    struct Shown {
        const char* name;
        std::uint8_t value;
        bool flag;
    };
    const Shown shown[] = {{"PC", p.m_PC, false},   {"ACC", p.m_ACC, false}, {"IX", p.m_IX, false},
                           {"MAR", p.m_MAR, false}, {"IR", p.m_IR, false},   {"CF", p.m_CF, true},
                           {"VF", p.m_VF, true},    {"NF", p.m_NF, true},    {"ZF", p.m_ZF, true}};
    std::string text;
    for (const Shown& s : shown) {
        if (!text.empty()) text += "、";
        text += s.name;
        text += ' ';
        text += s.flag ? std::string(s.value ? "1" : "0") : Hex2(s.value);
    }
    text += "、フェーズ " + std::to_string(static_cast<unsigned>(p.m_phase));
    if (p.m_halted) text += "、HLT で停止中";
    if (running) text += "、実行中";
    return text;
}

std::string UndoneNote(const std::string& name) {
    return "取り消し: " + name;
}

std::string UndoneEditsNote() {
    return UndoneNote("手入力");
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
    return Render(Phrase::MapStopped,
                  {std::to_string(load.line), ReasonText(load, Language::Japanese)},
                  Language::Japanese);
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
        const std::string instruction = Hex2(c.address) + ": " + ExecutionText(c.opcode, c.operand);
        const std::string next = NextPhaseText(p);
        const std::string phase =
            next.empty() ? std::string() : "次 P" + std::to_string(p.m_phase) + ": " + next;
        texts.push_back(phase.empty() ? instruction : instruction + "  " + phase);
        if (!phase.empty()) texts.push_back(phase);
    }
    if (!note.empty() && thenState) {
        // The note before each, then the note alone (what just happened matters more than
        // the words of the next phase), and at last the shortest without it.
        const std::string shortest = texts.back();
        for (std::string& text : texts)
            text = note + "  " + text;
        texts.push_back(note);
        texts.push_back(shortest);
    }
    return texts;
}

}  // namespace tavio
