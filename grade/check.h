// `tavio check`: a lint for hand-typed memory maps. It reports what loads but is probably not
// what the student meant (a byte-order mark, a trailing blank, a lone CR, an empty line, a
// 2- or 5-character line that is not hexadecimal, a `#` comment that starts the address
// section, no HLT on the listing walk) and what does not load (a malformed map, an empty file).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "grade/out_buffer.h"
#include "grade/source_load.h"

namespace tavio::grade {

struct CheckNote {
    unsigned long long line = 0;  // 0 for the file as a whole
    bool error = false;           // the map is malformed or empty (else a warning)
    std::string message;          // the line's text, as EscapeText shows it, and what it means
    std::uint32_t column = 0;     // a source's diagnostic: its column; 0 for a map's note
};

struct CheckResult {
    bool readable = true;
    std::string unreadable;  // "PATH: system reason" when not readable
    std::vector<CheckNote> notes;
    bool HasError() const;
    bool HasWarning() const;
};

// Reads the whole of path ("-" is standard input; at most 16 MiB of it, all a map can need)
// into bytes; false with the message in `error` when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error);
// Reads path ("-" is standard input) and checks it: as a memory map, or as assembler source
// (kind Source, or Auto and a name in .tas or .asm), whose diagnostics are its notes (an empty
// source is an error, as an empty map is).
CheckResult CheckFile(const std::string& path, FileKind kind = FileKind::Auto);
// Checks the bytes of a map.
std::vector<CheckNote> CheckMapText(const std::string& bytes);
// An assembler diagnostic as a note, with its line and column.
CheckNote NoteOf(const Diagnostic& diagnostic);
// The same, each note handed to `sink` as it is found, in order; nothing is kept.
using NoteSink = std::function<void(const CheckNote&)>;
void CheckMapText(const std::string& bytes, const NoteSink& sink);
// CheckFile, the notes handed to `sink` as they are found. False, with `unreadable` set, when
// the file cannot be read.
bool CheckFile(const std::string& path, FileKind kind, const NoteSink& sink,
               std::string& unreadable);

// `tavio check [--strict] FILE...`: the notes on standard output, one a line, each written as
// it is found (a map of a million warned lines takes a few MB). Returns the
// exit status: 0 clean (or warnings without strict), 1 warnings with strict, 2 a file that
// cannot be read, 3 a malformed or empty map or a source with errors (the highest that
// applies).
int RunCheck(const std::vector<std::string>& files, bool strict, bool json, OutBuffer& out,
             OutBuffer& err, FileKind kind = FileKind::Auto);

// "PATH:LINE: warning: message" (or its JSON object).
std::string FormatNote(const std::string& path, const CheckNote& note, bool json);

}  // namespace tavio::grade
