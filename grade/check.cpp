#include "grade/check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <istream>
#include <streambuf>
#include <string_view>

#include "core/processor.h"
#include "core/text.h"
#include "files/archive.h"
#include "files/hex_scan.h"
#include "files/memory_map.h"
#include "grade/grade.h"
#include "grade/input_file.h"
#include "grade/session.h"

namespace tavio::grade {
namespace {

// A map is a few kilobytes; a checked file is read up to this, the rest left alone.
constexpr std::size_t kMaxChecked = 16u << 20;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool IsHexPair(std::string_view s) {
    return s.size() == 2 && HexDigitValue(static_cast<unsigned char>(s[0])) >= 0 &&
           HexDigitValue(static_cast<unsigned char>(s[1])) >= 0;
}

// A line that a student typing the sequential section would write: "B7" or "B7 7F".
bool LooksSequential(std::string_view s) {
    return IsHexPair(s) ||
           (s.size() == 5 && s[2] == ' ' && IsHexPair(s.substr(0, 2)) && IsHexPair(s.substr(3)));
}

// Of a longer line, a message shows this many bytes and its length: a line can be as long as
// the file (16 MiB of NULs from /dev/zero), a message line should stay readable.
constexpr std::size_t kShownBytes = 80;

std::string Shown(std::string_view line) {
    if (line.size() <= kShownBytes) return QuoteText(line);
    std::size_t cut = kShownBytes;  // not inside a UTF-8 character
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0u) == 0x80u)
        --cut;
    return QuoteText(line.substr(0, cut)) + "... (" + std::to_string(line.size()) + " bytes)";
}

// The lines as the reader splits them (at LF, one CR before it dropped), one at a time, so that
// a file of millions of empty lines costs no more than its bytes.
struct LineCursor {
    std::string_view text;
    std::size_t pos = 0;

    bool Next(std::string_view& line) {
        if (pos >= text.size()) return false;
        const std::size_t lf = text.find('\n', pos);
        line = text.substr(pos, lf == std::string_view::npos ? lf : lf - pos);
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        pos = lf == std::string_view::npos ? text.size() : lf + 1;
        return true;
    }
};

// A std::streambuf reading a string in place.
struct ViewBuffer : std::streambuf {
    explicit ViewBuffer(std::string_view text) {
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
};

std::string LinesWord(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " line" : " lines");
}

}  // namespace

bool CheckResult::HasError() const {
    for (const CheckNote& n : notes)
        if (n.error) return true;
    return false;
}

bool CheckResult::HasWarning() const {
    for (const CheckNote& n : notes)
        if (!n.error) return true;
    return false;
}

std::vector<CheckNote> CheckMapText(const std::string& bytes) {
    std::vector<CheckNote> notes;
    CheckMapText(bytes, [&notes](const CheckNote& n) { notes.push_back(n); });
    return notes;
}

void CheckMapText(const std::string& bytes, const NoteSink& sink) {
    const auto note = [&sink](unsigned long long line, bool error, std::string message) {
        sink(CheckNote{line, error, std::move(message)});
    };
    std::string_view text = bytes;
    if (text.starts_with(kBom)) {
        note(1, false, "starts with a UTF-8 byte-order mark (ignored when loading)");
        text.remove_prefix(kBom.size());
    }
    if (text.empty()) {
        note(0, true, "empty file (loads as all zeros)");
        return;
    }
    // Where the real reader stops, and why.
    std::array<std::uint8_t, CProcessor::kMemorySize> memory{};
    ViewBuffer view(text);
    std::istream in(&view);
    CArchive archive(in);
    const LoadResult result = LoadMemoryMap(archive, memory.data());
    const unsigned long long stop = result.status == LoadStatus::Malformed ? result.line : ~0ull;

    bool addressSection = false;
    LineCursor cursor{text};
    std::string_view line;
    for (unsigned long long number = 1; number < stop && cursor.Next(line); ++number) {
        if (line.ends_with('\r')) {
            note(number, false, Shown(line) + " ends in a CR that is not part of a CR LF");
        } else if (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
            note(number, false, Shown(line) + " ends in a blank");
        }
        if (!addressSection) {
            if (!line.empty() && line.front() == '#') {
                addressSection = true;
                LineCursor ahead = cursor;
                std::string_view next;
                if (ahead.Next(next) && LooksSequential(next)) {
                    note(number, false,
                         Shown(line) + " starts the address section: line " +
                             std::to_string(number + 1) + " " + Shown(next) +
                             " looks sequential but is read as ADDR VALUE");
                }
                continue;
            }
            const int wanted = line.size() == 2 ? 1 : 2;
            if (ScanHexPair(line).Count() < wanted) {
                note(number, false, Shown(line) + " is not hexadecimal (stored as 00)");
            }
            continue;
        }
        if (ScanHexPair(line).Count() >= 2) continue;
        // The address section ends here: the loader reads no further.
        std::size_t after = 0;
        LineCursor rest = cursor;
        for (std::string_view later; rest.Next(later);)
            if (!later.empty()) ++after;
        const std::string what =
            line.empty() ? std::string("empty line") : Shown(line) + " is not ADDR VALUE and";
        note(number, false,
             after == 0 ? what + " ends the load (everything before it loaded)"
                        : what + " ends the load: the " + LinesWord(after) + " after it " +
                              (after == 1 ? "is" : "are") + " not loaded");
        break;
    }
    if (result.status == LoadStatus::Malformed) {
        LineCursor find{text};
        std::string_view bad;
        for (unsigned long long number = 1; number <= result.line; ++number)
            if (!find.Next(bad)) bad = {};
        note(result.line, true,
             (bad.empty() ? std::string("empty line") : Shown(bad)) +
                 ": malformed memory map: " + ReasonText(result, Language::English) +
                 (result.line == 1 ? "" : " (the lines before it loaded)"));
        return;
    }
    CProcessor cpu;
    std::memcpy(cpu.m_memory, memory.data(), memory.size());
    const std::string listing = cpu.Disassemble();
    const std::size_t last = listing.rfind('\n');
    if (listing.compare(last == std::string::npos ? 0 : last + 1, 5, "200 :") == 0) {
        note(0, false, "no HLT on the listing walk from 000 (it runs to the end of memory)");
    }
}

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error) {
    bytes.clear();
    if (path == "-" && StandardInputClosed()) {
        error = kStandardInputClosed;
        return false;
    }
    InputFile file(path);
    if (!file.IsOpen()) {
        error = EscapeText(path) + ": " + file.Reason();
        return false;
    }
    char buffer[1 << 14];
    for (;;) {
        const std::streamsize n = file.sgetn(buffer, sizeof buffer);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() >= kMaxChecked) break;
    }
    if (file.Error() != 0) {
        error = EscapeText(file.Name()) + ": " + file.Reason();
        return false;
    }
    return true;
}

CheckNote NoteOf(const Diagnostic& d) {
    return CheckNote{d.line, SeverityOf(d.code) == Severity::Error, EscapeText(DiagnosticText(d)),
                     d.column};
}

bool CheckFile(const std::string& path, FileKind kind, const NoteSink& sink,
               std::string& unreadable) {
    if (kind == FileKind::Auto && IsPlanName(path)) {
        // A PLAN: its lines as `tavio test` reads them, and what is doubtful in its cases.
        const std::vector<CheckNote> notes = CheckPlan(path);
        if (!notes.empty() && notes.front().line == 0 && notes.front().error) {
            // A PLAN that cannot be opened is unreadable, as any file.
            InputFile probe(path);
            if (!probe.IsOpen()) {
                unreadable = notes.front().message;
                return false;
            }
        }
        for (const CheckNote& note : notes)
            sink(note);
        return true;
    }
    if (kind == FileKind::Source || (kind == FileKind::Auto && IsSourceName(path))) {
        std::string printed;
        OutBuffer discard(printed);  // the diagnostics become notes instead
        const SourceResult source = AssembleFile(path, discard);
        if (source.outcome == SourceResult::Outcome::Unreadable) {
            unreadable = source.message;
            return false;
        }
        if (source.empty) sink(CheckNote{0, true, "empty file"});
        for (const Diagnostic& d : source.assembly.diagnostics)
            sink(NoteOf(d));
        return true;
    }
    std::string bytes;
    if (!ReadWholeFile(path, bytes, unreadable)) return false;
    CheckMapText(bytes, sink);
    return true;
}

CheckResult CheckFile(const std::string& path, FileKind kind) {
    CheckResult result;
    result.readable = CheckFile(
        path, kind, [&result](const CheckNote& n) { result.notes.push_back(n); },
        result.unreadable);
    return result;
}

std::string FormatNote(const std::string& path, const CheckNote& note, bool json) {
    const char* severity = note.error ? "error" : "warning";
    if (json) {
        return "{\"type\":\"check\",\"file\":" + JsonString(path) +
               ",\"line\":" + std::to_string(note.line) +
               (note.column == 0 ? std::string() : ",\"column\":" + std::to_string(note.column)) +
               ",\"severity\":\"" + severity + "\",\"message\":" + JsonString(note.message) + "}";
    }
    return EscapeText(path) + (note.line == 0 ? std::string() : ":" + std::to_string(note.line)) +
           (note.column == 0 ? std::string() : ":" + std::to_string(note.column)) + ": " +
           severity + ": " + note.message;
}

int RunCheck(const std::vector<std::string>& files, bool strict, bool json, OutBuffer& out,
             OutBuffer& err, FileKind kind) {
    int status = 0;
    for (const std::string& path : files) {
        // Named as run and asm name it in their messages.
        const std::string name = path == "-" ? "standard input" : path;
        bool error = false;
        bool warning = false;
        std::string unreadable;
        const bool readable = CheckFile(
            path, kind,
            [&](const CheckNote& n) {
                out.Write(FormatNote(name, n, json) + "\n");
                (n.error ? error : warning) = true;
            },
            unreadable);
        if (!readable) {
            out.Flush();
            err.Write(json ? JsonErrorLine(unreadable) + "\n" : "tavio: " + unreadable + "\n");
            err.Flush();
            status = std::max(status, 2);
            continue;
        }
        if (error) status = std::max(status, 3);
        if (strict && warning) status = std::max(status, 1);
    }
    return status;
}

}  // namespace tavio::grade
