// What the page's front panel needs of the module beyond the Machine: the panel's layout table
// (the rows the desktop panel is built from), its words (the live line, the notes, the boxes'
// texts), the strtol reading and the typed-character rule of its number boxes, and the panel's
// own ways of running a Machine (its read-back of edits as one entry, its breakpoint address
// tested before every phase). The C interface and the buffer conventions of bindings.cpp
// (bridge.h): text in through tavio_buffer(), text out valid until the next call.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/assembler.h"
#include "core/encoding.h"
#include "core/machine.h"
#include "core/registers.h"
#include "core/text.h"
#include "files/file.h"
#include "files/memory_map.h"
#include "panel/emulator_layout.h"
#include "panel/live_line.h"
#include "panel/number_text.h"
#include "panel/resource.h"
#include "web/module/bridge.h"
#include "web/module/json.h"

namespace {

using tavio::web::Input;
using tavio::web::Json;
using tavio::web::Output;

const char* KindName(tk::ControlKind kind) {
    switch (kind) {
        case tk::ControlKind::Frame: return "frame";
        case tk::ControlKind::Label: return "label";
        case tk::ControlKind::Edit: return "edit";
        case tk::ControlKind::CheckBox: return "check";
        case tk::ControlKind::Button: return "button";
        case tk::ControlKind::Light: return "light";
        case tk::ControlKind::Window: return "window";
    }
    return "label";
}

// The panel's control ids by the names the page's code uses for them.
constexpr std::pair<const char*, int> kControlIds[] = {
    {"programCell0", IDC_PROGRAM_CELL0},
    {"dataCell0", IDC_DATA_CELL0},
    {"PC", IDC_PC},
    {"ACC", IDC_ACC},
    {"IX", IDC_IX},
    {"MAR", IDC_MAR},
    {"IR", IDC_IR},
    {"CF", IDC_CF},
    {"VF", IDC_VF},
    {"NF", IDC_NF},
    {"ZF", IDC_ZF},
    {"SP", IDC_SP},
    {"SI", IDC_SI},
    {"SS", IDC_SS},
    {"reset", IDC_RESET},
    {"allReset", IDC_ALL_RESET},
    {"phase0", IDC_PHASE0},
    {"period", IDC_CLKFRQ},
    {"op", IDC_OP},
    {"open", IDC_OPEN},
    {"save", IDC_SAVE},
    {"hideDialogs", IDC_HIDE_DIALOGS},
    {"disassemble", IDC_DISASSEMBLE},
    {"breakEnable", IDC_BREAK_ENABLE},
    {"breakAddress", IDC_BREAK_ADDRESS},
    {"forceMapUpdate", IDC_FORCE_MAP_UPDATE},
    {"liveLine", IDC_LIVE_LINE},
};

std::vector<std::string> Strings(std::string_view list) {  // NUL-separated texts
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < list.size()) {
        const std::size_t end = std::min(list.find('\0', start), list.size());
        out.emplace_back(list.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace

extern "C" {

// The panel's layout: {"caption", "fontFamilies", "fixedFamilies", "pointSize", "cx", "cy",
// "cellHint", "ids": {name: id}, "registers": [[name, flag]...], "controls": [[kind, id,
// caption, x, y, cx, cy, style, name, tip, buddy]...]} in layout order.
EMSCRIPTEN_KEEPALIVE const char* tavio_panel_layout() {
    const tk::DialogTemplate& layout = tavio::EmulatorLayout();
    Json j;
    j.Object();
    j.Key("caption").String(layout.caption);
    j.Key("fontFamilies").Array();
    for (const std::string& f : layout.fontFamilies)
        j.String(f);
    j.End();
    j.Key("fixedFamilies").Array();
    for (const std::string& f : layout.fixedFamilies)
        j.String(f);
    j.End();
    j.Key("pointSize").Number(static_cast<std::uint64_t>(layout.pointSize));
    j.Key("cx").Number(static_cast<std::uint64_t>(layout.cx));
    j.Key("cy").Number(static_cast<std::uint64_t>(layout.cy));
    j.Key("cellHint").String(tavio::kCellHint);
    j.Key("ids").Object();
    for (const auto& [name, id] : kControlIds)
        j.Key(name).Number(static_cast<std::uint64_t>(id));
    j.End();
    j.Key("registers").Array();
    for (const tavio::RegisterInfo& r : tavio::kRegisters) {
        j.Array();
        j.String(r.name);
        j.Bool(r.flag);
        j.End();
    }
    j.End();
    j.Key("controls").Array();
    for (const tk::ControlDef& c : layout.controls) {
        j.Array();
        j.String(KindName(c.kind));
        j.Integer(c.id);
        j.String(c.caption);
        j.Integer(c.x).Integer(c.y).Integer(c.cx).Integer(c.cy);
        j.Number(c.style);
        j.String(c.name);
        j.String(c.tip);
        j.Integer(c.buddy);
        j.End();
    }
    j.End();
    j.End();
    return Output(j.Text());
}

// The boxes' texts and the notes that need no machine.
EMSCRIPTEN_KEEPALIVE const char* tavio_panel_texts() {
    Json j;
    j.Object();
    j.Key("caption").String(tavio::kMessageCaption);
    j.Key("malformed").String(tavio::kMalformedText);
    j.Key("loaded").String(tavio::kLoadedText);
    j.Key("saved").String(tavio::kSavedText);
    j.Key("disassembled").String(tavio::kDisassembledText);
    j.Key("nothingToUndo").String(tavio::NothingToUndoNote());
    j.Key("undoneEdits").String(tavio::UndoneEditsNote());
    j.End();
    return Output(j.Text());
}

// "ブレークポイント 0E で停止", or with `before` (a source breakpoint, before its
// instruction) "ブレークポイント 0E の前で停止".
EMSCRIPTEN_KEEPALIVE const char* tavio_panel_break_note(std::uint32_t at, int before) {
    const auto address = static_cast<std::uint8_t>(at);
    return Output(before ? tavio::BreakBeforeNote(address) : tavio::BreakStopNote(address));
}

// The notation's reserved words, for the editor's highlighting: {"mnemonics": [...],
// "registers": [...], "directives": [...]}, from the encoding's and the assembler's tables.
EMSCRIPTEN_KEEPALIVE const char* tavio_notation_words() {
    std::vector<std::string_view> mnemonics;
    for (unsigned op = 0; op < 256; ++op) {
        const std::string_view m = tavio::Describe(static_cast<std::uint8_t>(op)).mnemonic;
        if (!m.empty() && std::find(mnemonics.begin(), mnemonics.end(), m) == mnemonics.end())
            mnemonics.push_back(m);
    }
    Json j;
    j.Object();
    j.Key("mnemonics").Array();
    for (const std::string_view m : mnemonics)
        j.String(m);
    j.End();
    j.Key("registers").Array();
    for (const std::string_view r : tavio::kRegisterNames)
        j.String(r);
    j.End();
    j.Key("directives").Array();
    for (const std::string_view d : tavio::kDirectiveNames)
        j.String(d);
    j.End();
    j.End();
    return Output(j.Text());
}

// The `size` bytes of the buffer read as a cell or box reads them: strtol on a 32-bit long.
EMSCRIPTEN_KEEPALIVE int tavio_panel_parse_long(std::uint32_t size, int base) {
    return tavio::ParseLong(Input(size), base);
}

// The typed text in the buffer (UTF-8) with the full-width forms a number box reads as ASCII.
EMSCRIPTEN_KEEPALIVE const char* tavio_panel_normalize_typed(std::uint32_t size) {
    const std::string_view text = Input(size);
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const std::size_t length = tavio::DecodeCodePoint(text, i, c);
        const char32_t ascii =
            c <= 0xFFFF ? tavio::NormalizeTypedChar(static_cast<char16_t>(c)) : c;
        if (ascii < 0x80 && ascii != c)
            out += static_cast<char>(ascii);
        else
            out.append(text.substr(i, length));
        i += length;
    }
    return Output(out);
}

// The warning for a file the page could not read: `operation` 0 opening, 1 reading; the
// buffer holds the reason's name ("EFBIG", "EIO", "EACCES", "ENOENT"), a NUL, the file's name.
EMSCRIPTEN_KEEPALIVE const char* tavio_panel_file_error(int operation, std::uint32_t size) {
    const std::vector<std::string> parts = Strings(Input(size));
    const std::string reason = parts.empty() ? "" : parts[0];
    CFileException error;
    error.m_operation = operation == 0 ? CFileException::openRead : CFileException::reading;
    error.m_lOsError = reason == "EFBIG"    ? EFBIG
                       : reason == "EACCES" ? EACCES
                       : reason == "ENOENT" ? ENOENT
                                            : EIO;
    error.m_strFileName = parts.size() > 1 ? parts[1] : "";
    return Output(error.GetErrorMessage());
}

// 1 or 2: the bytes of the instruction `opcode` starts, as it executes.
EMSCRIPTEN_KEEPALIVE int tavio_panel_instruction_bytes(std::uint32_t opcode) {
    return static_cast<int>(tavio::Describe(static_cast<std::uint8_t>(opcode)).bytes);
}

// The panel's read-back: `count` pairs of little-endian uint16 (memory index, value) and then
// `registers` pairs of int32 (register table index, value as strtol read it; a flag's 0 or 1)
// from the buffer, as one Edit entry.
EMSCRIPTEN_KEEPALIVE void tavio_panel_edit(tavio::web::WebMachine* w, std::uint32_t count,
                                           std::uint32_t registers) {
    const std::string_view in = Input(4 * count + 8 * registers);
    const auto u8 = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(in[i]));
    };
    std::vector<std::pair<std::uint16_t, std::uint8_t>> bytes;
    for (std::uint32_t i = 0; i < count; ++i)
        bytes.emplace_back(static_cast<std::uint16_t>((u8(4 * i) | u8(4 * i + 1) << 8) & 0x1FF),
                           static_cast<std::uint8_t>(u8(4 * i + 2)));
    std::vector<std::pair<RegisterSelector, int>> values;
    for (std::uint32_t i = 0; i < registers; ++i) {
        const std::size_t at = 4 * count + 8 * i;
        const std::uint32_t index = u8(at) | u8(at + 1) << 8 | u8(at + 2) << 16;
        const auto value =
            static_cast<std::int32_t>(u8(at + 4) | u8(at + 5) << 8 | u8(at + 6) << 16 |
                                      static_cast<std::uint32_t>(u8(at + 7)) << 24);
        if (index < tavio::kRegisters.size())
            values.emplace_back(tavio::kRegisters[index].selector, value);
    }
    if (bytes.empty() && values.empty()) return;
    w->machine.Change(tavio::ChangeKind::Edit, [&](CProcessor& p) {
        for (const auto& [index, value] : bytes)
            p.m_memory[index] = value;
        for (const auto& [selector, value] : values)
            p.SetRegister(selector, value);
    });
}

// Up to n phases, one at a time, stopping before a phase that starts with PC == address (the
// panel's breakpoint, tested before every phase) or once halted. Returns the phases run.
EMSCRIPTEN_KEEPALIVE double tavio_panel_run_until(tavio::web::WebMachine* w, double n,
                                                  int address) {
    const auto count = static_cast<std::uint64_t>(n);
    const CProcessor& p = w->cpu;
    std::uint64_t ran = 0;
    while (ran < count && p.m_PC != address && !p.m_halted) {
        w->machine.Step(0);
        ++ran;
    }
    return static_cast<double>(ran);
}

// The live line's texts, longest first: a JSON array. The buffer holds the note (UTF-8).
EMSCRIPTEN_KEEPALIVE const char* tavio_panel_live_line(tavio::web::WebMachine* w, int running,
                                                       int thenState, std::uint32_t size) {
    const std::string note(Input(size));
    Json j;
    j.Array();
    for (const std::string& text :
         tavio::LiveLineTexts(w->machine, running != 0, note, thenState != 0))
        j.String(text);
    j.End();
    return Output(j.Text());
}

// What the last step back took back: {"note": "取り消し: ...", "change": the ChangeName of the
// change it took back, or ""}.
EMSCRIPTEN_KEEPALIVE const char* tavio_panel_undone(tavio::web::WebMachine* w) {
    const tavio::Entry taken = w->machine.EntryAt(w->machine.EntryEnd() - 1);
    Json j;
    j.Object();
    j.Key("note").String(tavio::UndoneNote(tavio::UndoneName(w->machine)));
    j.Key("change").String(taken.kind == tavio::EntryKind::TakeBack && taken.undidChange
                               ? tavio::ChangeName(taken.change)
                               : std::string_view());
    j.End();
    return Output(j.Text());
}

}  // extern "C"
