// Assembler source wherever a command reads a memory map: `run`, `disasm`, `normalize` and a
// script's `load` read a file whose name ends in .tas or .asm as source, unless --map (or
// `load map PATH`) says otherwise; --source (or `load source PATH`) reads any file as source.
// A source with errors prints its diagnostics and loads nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/assembler.h"
#include "core/machine.h"
#include "core/processor.h"
#include "grade/out_buffer.h"
#include "grade/session.h"

namespace tavio::grade {

enum class FileKind { Auto, Map, Source };

// A name ending in .tas or .asm (in any case).
bool IsSourceName(std::string_view path);

// --source or --map: sets kind and returns true; any other argument returns false.
bool ParseFileKindOption(std::string_view arg, FileKind& kind);

// The rest of a script's load line: "source PATH", "map PATH" or PATH alone.
struct LoadOperand {
    FileKind kind = FileKind::Auto;
    std::string path;
};
LoadOperand ParseLoadOperand(std::string_view rest);

// The source of path ("-" is standard input) read and assembled.
struct SourceResult {
    enum class Outcome {
        Assembled,   // no errors (warnings allowed)
        Errors,      // errors in the source
        Unreadable,  // could not be opened or read: message says why
    };
    Outcome outcome = Outcome::Assembled;
    Assembly assembly;
    std::string name;     // the file's name for messages
    std::string message;  // Unreadable: "NAME: reason"
    bool empty = false;   // the file held no byte (but a byte-order mark)
};

// Reads and assembles path, printing every diagnostic on err as
//   tavio: NAME:LINE:COLUMN: error: message
//   the source line
//      ^~~~
// (warning: in place of error: for a warning). out, when given, is flushed first so that the
// two streams keep their order.
SourceResult AssembleFile(const std::string& path, OutBuffer& err, OutBuffer* out = nullptr);

// With --json, AssembleFile prints each diagnostic as one JSON object on a line:
//   {"type":"error","file":NAME,"line":L,"column":C,"message":TEXT} ("warning" for a warning).
void SetJsonDiagnostics(bool json);
bool JsonDiagnostics();

// One diagnostic as AssembleFile prints it, with its line end; line is the source line
// without its line end, shown under the message unless withLine is false.
std::string FormatDiagnostic(std::string_view name, std::string_view line,
                             const Diagnostic& diagnostic, bool withLine = true);

// Reads path as its kind says (Auto: by its name) into `memory` (zeroed first). A memory map
// reads as ReadMap does. A source is opened (report.opened false when it cannot be) and
// assembled; a source with errors prints them, leaves memory zero and is Malformed; an empty
// source is Empty, as an empty map is.
// `diagnostics`, when given, receives a source's diagnostics.
LoadReport ReadProgram(const std::string& path, FileKind kind,
                       std::array<std::uint8_t, CProcessor::kMemorySize>& memory, OutBuffer& err,
                       OutBuffer* out = nullptr, std::vector<Diagnostic>* diagnostics = nullptr);

// ReadProgram, then, when the file opened, a full reset and its memory through the machine.
LoadReport LoadProgram(Machine& machine, const std::string& path, FileKind kind, OutBuffer& err,
                       OutBuffer* out = nullptr);

}  // namespace tavio::grade
