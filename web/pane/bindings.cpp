// What the page's source pane needs of the module: the phase log's lines for the Machine's
// entries (the words of the source window's log, panel/views/phase_log_text.h), the
// instruction reference's table (panel/views/reference_text.h) and the exercise pane's words
// (panel/views/exercise_text.h). The C interface and buffer
// conventions of web/module/bindings.cpp (bridge.h): bytes in through tavio_buffer(), text out
// valid until the next call.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/machine.h"
#include "core/registers.h"
#include "panel/views/exercise_text.h"
#include "panel/views/phase_log_text.h"
#include "panel/views/reference_text.h"
#include "web/module/bridge.h"
#include "web/module/json.h"

namespace {

using tavio::web::Input;
using tavio::web::Json;
using tavio::web::Output;

// An entry as the page sends it back (web/src/words.ts writes it): kind, change ordinal, the
// state before and after (the register table's values, phase, halted, latch: 12 bytes each),
// the instruction (address, opcode, operand), the byte read and the byte written (index as
// 16 bits little-endian, 0xFFFF for none; before; after), the count of bytes, then those bytes.
constexpr std::size_t kStateBytes = tavio::kRegisters.size() + 3;
constexpr std::size_t kFixedBytes = 2 + 2 * kStateBytes + 3 + 4 + 4 + 2;

void SetRegister(tavio::MachineRegisters& r, std::size_t index, std::uint8_t value) {
    const std::string_view name = tavio::kRegisters[index].name;
    std::uint8_t* const fields[] = {&r.IR, &r.MAR, &r.PC, &r.IX, &r.ACC,
                                    &r.ZF, &r.NF,  &r.VF, &r.CF};
    const std::string_view names[] = {"IR", "MAR", "PC", "IX", "ACC", "ZF", "NF", "VF", "CF"};
    for (std::size_t i = 0; i < std::size(names); ++i)
        if (names[i] == name) *fields[i] = value;
}

struct Reader {
    std::string_view in;
    std::size_t at = 0;
    bool Has(std::size_t n) const { return at + n <= in.size(); }
    std::uint8_t Byte() { return static_cast<std::uint8_t>(in[at++]); }
    std::uint16_t Word() {
        const std::uint16_t low = Byte();
        return static_cast<std::uint16_t>(low | (Byte() << 8));
    }
    tavio::MachineRegisters State() {
        tavio::MachineRegisters r;
        for (std::size_t i = 0; i < tavio::kRegisters.size(); ++i)
            SetRegister(r, i, Byte());
        r.phase = Byte();
        r.halted = Byte() != 0 ? 1 : 0;
        r.shiftOut = Byte();
        return r;
    }
    tavio::ByteChange Change() {
        tavio::ByteChange b;
        b.index = Word();
        b.before = Byte();
        b.after = Byte();
        return b;
    }
};

void Columns(Json& j, const tavio::PhaseLogColumns& columns) {
    j.Array();
    for (const std::string& c : columns)
        j.String(c);
    j.String(tavio::PhaseLogLineText(columns));
    j.End();
}

}  // namespace

extern "C" {

// The log's lines of `count` entries in the buffer: a JSON array with, for each, [instruction,
// action, changes, the line as text] for a phase or a change, [] for any other kind.
EMSCRIPTEN_KEEPALIVE const char* tavio_pane_log_lines(std::uint32_t count, std::uint32_t size) {
    Reader r{Input(size)};
    Json j;
    j.Array();
    for (std::uint32_t n = 0; n < count && r.Has(kFixedBytes); ++n) {
        tavio::Entry e;
        const std::uint8_t kind = r.Byte();
        e.kind = kind <= 3 ? static_cast<tavio::EntryKind>(kind) : tavio::EntryKind::Batch;
        const std::uint8_t change = r.Byte();
        e.change = change < tavio::kChangeNames.size() ? static_cast<tavio::ChangeKind>(change)
                                                       : tavio::ChangeKind::Unrecorded;
        e.before = r.State();
        e.after = r.State();
        e.instruction.address = r.Byte();
        e.instruction.opcode = r.Byte();
        e.instruction.operand = r.Byte();
        e.read = r.Change();
        e.written = r.Change();
        const std::uint16_t bytes = r.Word();
        for (std::uint16_t b = 0; b < bytes && r.Has(4); ++b)
            e.bytes.push_back(r.Change());
        if (e.kind == tavio::EntryKind::Phase)
            Columns(j, tavio::PhaseLogPhaseLine(e));
        else if (e.kind == tavio::EntryKind::Change)
            Columns(j, tavio::PhaseLogChangeLine(e));
        else
            j.Array().End();
    }
    j.End();
    return Output(j.Text());
}

// The line of a long run's phases before its last ones (or of a run still going).
EMSCRIPTEN_KEEPALIVE const char* tavio_pane_run_line(double phases, int running) {
    Json j;
    Columns(j, tavio::PhaseLogRunLine(static_cast<std::uint64_t>(phases), running != 0));
    return Output(j.Text());
}

// The log's fixed texts.
EMSCRIPTEN_KEEPALIVE const char* tavio_pane_log_words() {
    Json j;
    j.Object();
    j.Key("columns").Array();
    for (const char* c : tavio::kPhaseLogColumns)
        j.String(c);
    j.End();
    j.Key("name").String(tavio::kPhaseLogName);
    j.Key("description").String(tavio::kPhaseLogDescription);
    j.Key("divider").String(tavio::kPhaseLogUndoneDivider);
    j.Key("undoneTip").String(tavio::kPhaseLogUndoneTip);
    j.Key("currentTip").String(tavio::kPhaseLogCurrentTip);
    j.Key("copy").String(tavio::kPhaseLogCopy);
    j.Key("copyTip").String(tavio::kPhaseLogCopyTip);
    j.Key("clear").String(tavio::kPhaseLogClear);
    j.End();
    return Output(j.Text());
}

// The instruction reference: its words and its entries.
EMSCRIPTEN_KEEPALIVE const char* tavio_pane_reference() {
    Json j;
    j.Object();
    j.Key("title").String(tavio::kReferenceTitle);
    j.Key("name").String(tavio::kReferenceName);
    j.Key("columns").Array();
    for (const char* c : tavio::kReferenceColumns)
        j.String(c);
    j.End();
    j.Key("listName").String(tavio::kReferenceListName);
    j.Key("listDescription").String(tavio::kReferenceListDescription);
    j.Key("searchName").String(tavio::kReferenceSearchName);
    j.Key("searchHint").String(tavio::kReferenceSearchHint);
    j.Key("searchTip").String(tavio::kReferenceSearchTip);
    j.Key("countName").String(tavio::kReferenceCountName);
    j.Key("entries").Array();
    for (const tavio::ReferenceEntry& e : tavio::ReferenceEntries()) {
        j.Object();
        j.Key("form").String(e.form);
        j.Key("opcodes").String(e.opcodes);
        j.Key("bytes").Number(e.bytes);
        j.Key("phases").String(e.phases);
        j.Key("flags").String(e.flags);
        j.Key("lines").Array();
        for (const std::string& line : e.lines)
            j.String(line);
        j.End();
        j.End();
    }
    j.End();
    j.End();
    return Output(j.Text());
}

// "12 件".
EMSCRIPTEN_KEEPALIVE const char* tavio_pane_reference_count(std::uint32_t shown) {
    return Output(tavio::ReferenceCountText(static_cast<int>(shown)));
}

// The exercise pane's fixed words.
EMSCRIPTEN_KEEPALIVE const char* tavio_pane_exercise_words() {
    Json j;
    j.Object();
    j.Key("title").String(tavio::kExerciseTitle);
    j.Key("taskName").String(tavio::kExerciseTaskName);
    j.Key("grade").String(tavio::kExerciseGrade);
    j.Key("gradeTip").String(tavio::kExerciseGradeTip);
    j.Key("resultsName").String(tavio::kExerciseResultsName);
    j.Key("hiddenName").String(tavio::kExerciseHiddenName);
    j.Key("caseTip").String(tavio::kExerciseCaseTip);
    j.Key("notExercise").String(tavio::kExerciseNotExercise);
    j.End();
    return Output(j.Text());
}

// One of the exercise pane's texts: `kind` 0 a case's line (n: passed; the strings: name,
// reason, hints...), 1 the hidden cases (n), 2 a source that does not assemble (n errors), 3 the
// note after a check (n passed of m), 4 the note after a case chosen (n: passed; name,
// reason), 5 the title (its text); the strings NUL-separated in the buffer.
EMSCRIPTEN_KEEPALIVE const char* tavio_pane_exercise_text(std::uint32_t kind, double n, double m,
                                                          std::uint32_t size) {
    std::vector<std::string> strings;
    const std::string_view in = Input(size);
    for (std::size_t start = 0; start < in.size();) {
        const std::size_t end = std::min(in.find('\0', start), in.size());
        strings.emplace_back(in.substr(start, end - start));
        start = end + 1;
    }
    const auto at = [&](std::size_t i) { return i < strings.size() ? strings[i] : std::string(); };
    const auto count = static_cast<std::size_t>(n);
    switch (kind) {
        case 0: {
            std::vector<std::string> hints;
            for (std::size_t i = 2; i < strings.size(); ++i)
                hints.push_back(strings[i]);
            return Output(tavio::ExerciseResultLine(n != 0, at(0), at(1), hints));
        }
        case 1: return Output(tavio::ExerciseHiddenText(count));
        case 2: return Output(tavio::ExerciseCannotAssemble(count));
        case 3: return Output(tavio::ExerciseGradeNote(count, static_cast<std::size_t>(m)));
        case 4: return Output(tavio::ExerciseCaseNote(at(0), n != 0, at(1)));
        case 5: return Output(tavio::ExerciseTitle(at(0)));
        default: return Output({});
    }
}

}  // extern "C"
