/*
 * Turns assembler source into a memory image, or hands a path to the memory map reader, and
 * reports how that went. AssembleOpenFile does the central work: it feeds lines to the Assembler
 * while SourceLines keeps copies, then prints each diagnostic as JSON or as a message with the
 * source line and a caret beneath it. AssembleFile returns that result as it is, while ReadProgram
 * translates it into a LoadReport and fills the caller's memory. LoadProgram goes one step further
 * and applies the memory to a machine. The JSON choice is shared state, so it has to be set before
 * assembling.
 */
#include "grade/source_load.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/text.h"
#include "grade/input_file.h"

namespace tavio::grade {

namespace {

// Columns a terminal gives a character: two for the wide East Asian forms, one otherwise.
unsigned DisplayWidth(char32_t cp) {
    const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                      (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                      (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                      (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
                      (cp >= 0x20000 && cp <= 0x3FFFD);
    // An undecodable character takes one column, whatever value kInvalidCodePoint has.
    return wide && cp != kInvalidCodePoint ? 2 : 1;
}

// One character inside the double quotes of an escaped line, and its display width.
std::string EscapedCharacter(std::string_view bytes, char32_t cp, unsigned& width) {
    std::string piece;
    switch (cp) {
        case '\n': piece = "\\n"; break;
        case '\r': piece = "\\r"; break;
        case '\t': piece = "\\t"; break;
        case '\\': piece = "\\\\"; break;
        case '"': piece = "\\\""; break;
        default:
            // Reached only for characters without an escape of their own, so a backslash or double
            // quote is escaped even though it is printable. Printable text is the one case where
            // the width differs from the byte count, hence the early return.
            if (IsPrintableText(bytes)) {
                width = DisplayWidth(cp);
                return std::string(bytes);
            }
            for (const char c : bytes) {
                piece += "\\x";
                AppendHex(piece, static_cast<unsigned char>(c));
            }
            break;
    }
    // Every escape is plain ASCII, so its byte count is also its display width.
    width = static_cast<unsigned>(piece.size());
    return piece;
}

// The source line as the message shows it, and the caret under the diagnostic's characters.
struct Echo {
    std::string text;
    unsigned caretAt = 0;     // display columns before the caret
    unsigned caretWidth = 1;  // display columns under the diagnosed characters
};

// A line with a character that is not printable is shown in double quotes with C escapes;
// the caret stands under the escaped text.
Echo EchoLine(std::string_view line, std::uint32_t column, std::uint32_t length) {
    Echo echo;
    // One unprintable character switches the whole line to the quoted form, and the opening quote
    // then shifts every caret position by one column.
    const bool quoted = !IsPrintableText(line);
    unsigned width = 0;
    if (quoted) {
        echo.text = "\"";
        width = 1;
    }
    unsigned spanStart = 0;
    unsigned spanEnd = 0;
    bool started = false;
    bool ended = false;
    // Diagnostic columns count characters from 1, not bytes or display columns; this loop
    // translates them. When the line ab, tab, c is quoted, column 3 with length 1 starts at width
    // 3 (quote, a, b) and ends at 5, because the tab is shown as two characters: caretAt is 3 and
    // caretWidth 2.
    std::uint32_t index = 1;  // the column of the next character
    for (std::size_t i = 0; i < line.size(); ++index) {
        if (index == column) {
            spanStart = width;
            started = true;
        }
        if (index == column + length) {
            spanEnd = width;
            ended = true;
        }
        char32_t cp;
        const std::size_t n = DecodeCodePoint(line, i, cp);
        const std::string_view bytes = line.substr(i, n);
        unsigned w = 1;
        if (quoted) {
            echo.text += EscapedCharacter(bytes, cp, w);
        } else {
            echo.text += bytes;
            w = DisplayWidth(cp);
        }
        width += w;
        i += n;
    }
    // A column just past the last character never matches inside the loop. In a quoted line the
    // caret then stands under the closing quote, which is added only afterwards.
    if (!started) spanStart = width;  // at the end of the line
    if (!ended) spanEnd = width;
    if (quoted) echo.text += '"';
    echo.caretAt = spanStart;
    // An empty span still gets one caret, so caretWidth is never 0; FormatDiagnostic subtracts 1
    // from it.
    echo.caretWidth = spanEnd > spanStart ? spanEnd - spanStart : 1;
    return echo;
}

// The lines of a source, kept for the messages up to a bounded size: a message about a line
// past it comes without the line.
struct SourceLines {
    static constexpr std::size_t kMaxBytes = std::size_t{16} << 20;

    std::string text;
    std::vector<std::size_t> starts;  // where each kept line begins in text
    bool full = false;

    void Add(std::string_view line) {
        // Once one line is refused, full keeps out all later ones, even short ones that would fit.
        // Otherwise a later line would be stored at the wrong index and shown for another line's
        // number.
        if (full || starts.size() >= Assembler::kMaxLines ||
            text.size() + line.size() > kMaxBytes) {
            full = true;
            return;
        }
        starts.push_back(text.size());
        text += line;
    }
    // Line `number` (from 1), or false when it was not kept.
    bool Line(std::uint32_t number, std::string_view& line) const {
        if (number == 0 || number > starts.size()) return false;
        const std::size_t begin = starts[number - 1];
        const std::size_t end = number < starts.size() ? starts[number] : text.size();
        // The view points into text, so a further Add may invalidate it.
        line = std::string_view(text).substr(begin, end - begin);
        return true;
    }
};

// Trims only the copy shown in messages; the assembler receives the line as it was read. At most
// one CR is removed.
std::string_view WithoutLineEnd(std::string_view line, bool first) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    return line;
}

}  // namespace

bool IsSourceName(std::string_view path) {
    return EndsWithIgnoringCase(path, ".tas") || EndsWithIgnoringCase(path, ".asm");
}

bool ParseFileKindOption(std::string_view arg, FileKind& kind) {
    if (arg == "--source") {
        kind = FileKind::Source;
        return true;
    }
    if (arg == "--map") {
        kind = FileKind::Map;
        return true;
    }
    // kind keeps its value here, so a caller can test the argument against other options.
    return false;
}

LoadOperand ParseLoadOperand(std::string_view rest) {
    LoadOperand operand;
    for (const auto& [word, kind] :
         {std::pair<std::string_view, FileKind>{"source", FileKind::Source},
          {"map", FileKind::Map}}) {
        // The word counts only when a blank follows it: "map x" is the map x, while "map" alone or
        // "source.tas" is a path. The size test comes first, as it keeps the index in range.
        if (rest.size() > word.size() && rest.starts_with(word) &&
            (rest[word.size()] == ' ' || rest[word.size()] == '\t')) {
            std::string_view path = rest.substr(word.size());
            while (!path.empty() && (path.front() == ' ' || path.front() == '\t'))
                path.remove_prefix(1);
            operand.kind = kind;
            operand.path.assign(path);
            return operand;
        }
    }
    // Without a leading word the text is taken unchanged, blanks included, and the kind stays
    // Auto.
    operand.path.assign(rest);
    return operand;
}

std::string FormatDiagnostic(std::string_view name, std::string_view line,
                             const Diagnostic& diagnostic, bool withLine) {
    const bool warning = SeverityOf(diagnostic.code) == Severity::Warning;
    std::string text =
        "tavio: " +
        Render(Phrase::DiagnosticLine,
               {std::to_string(diagnostic.line), std::to_string(diagnostic.column),
                Render(warning ? Phrase::Warning : Phrase::Error, {}, Language::English),
                EscapeText(DiagnosticText(diagnostic)), EscapeText(name)},
               Language::English) +
        "\n";
    // A line too long to hold is not shown, nor one past the end of the source.
    if (!withLine || diagnostic.code == DiagnosticCode::LineTooLong ||
        diagnostic.code == DiagnosticCode::SourceTooLong ||
        diagnostic.code == DiagnosticCode::MoreWarnings) {
        return text;
    }
    const Echo echo = EchoLine(line, diagnostic.column, diagnostic.length);
    text += echo.text + "\n";
    text.append(echo.caretAt, ' ');
    text += '^';
    // A caretWidth of 3 gives one caret and two tildes.
    text.append(echo.caretWidth - 1, '~');
    text += '\n';
    return text;
}

namespace {

// Applies to the whole process, so it also governs sources read through ReadProgram and
// LoadProgram.
bool jsonDiagnostics = false;

std::string JsonDiagnostic(std::string_view name, const Diagnostic& d) {
    const bool warning = SeverityOf(d.code) == Severity::Warning;
    return std::string("{\"type\":\"") + (warning ? "warning" : "error") +
           "\",\"file\":" + JsonString(name) + ",\"line\":" + std::to_string(d.line) +
           ",\"column\":" + std::to_string(d.column) +
           ",\"message\":" + JsonString(DiagnosticText(d)) + "}\n";
}

// Assembles an open file, printing the diagnostics.
SourceResult AssembleOpenFile(InputFile& file, OutBuffer& err, OutBuffer* out) {
    SourceResult result;
    result.name = file.Name();
    SourceLines lines;
    Assembler assembler;
    std::string line;
    // Four bytes more than a line may hold, so that a CR before the LF and, on the first
    // line, a byte-order mark still fit.
    constexpr std::size_t kRead = Assembler::kMaxLineBytes + 4;
    result.empty = true;
    while (file.ReadLine(line, kRead)) {
        // Any line other than a lone byte-order mark clears the flag, even a blank one.
        if (result.empty && line != "\xEF\xBB\xBF") result.empty = false;
        // An overlong line is kept as an empty one, so the lines after it still match their
        // numbers. Adding comes before AddLine, which may end the loop, so that a message about
        // the last line can show it.
        lines.Add(line.size() <= kRead ? std::string_view(line) : "");
        if (!assembler.AddLine(line)) break;
    }
    // Tested before Finish: after a failed read no diagnostics are printed for the part that
    // arrived, and the assembly stays at its default.
    if (file.Error() != 0) {
        result.outcome = SourceResult::Outcome::Unreadable;
        result.message = EscapeText(file.Name()) + ": " + file.Reason();
        return result;
    }
    result.assembly = assembler.Finish();
    if (!result.assembly.diagnostics.empty()) {
        if (out != nullptr) out->Flush();
        for (const Diagnostic& d : result.assembly.diagnostics) {
            std::string_view text;
            const bool kept = lines.Line(d.line, text);
            if (jsonDiagnostics) {
                err.Write(JsonDiagnostic(result.name, d));
                continue;
            }
            err.Write(FormatDiagnostic(result.name, WithoutLineEnd(text, d.line == 1), d, kept));
        }
        err.Flush();
    }
    // Warnings alone leave the outcome at Assembled.
    if (result.assembly.HasErrors()) result.outcome = SourceResult::Outcome::Errors;
    return result;
}

}  // namespace

void SetJsonDiagnostics(bool json) {
    jsonDiagnostics = json;
}

bool JsonDiagnostics() {
    return jsonDiagnostics;
}

SourceResult AssembleFile(const std::string& path, OutBuffer& err, OutBuffer* out) {
    if (path == "-" && StandardInputClosed()) {
        SourceResult result;
        result.outcome = SourceResult::Outcome::Unreadable;
        result.message = kStandardInputClosed;
        return result;
    }
    InputFile file(path);
    if (!file.IsOpen()) {
        SourceResult result;
        result.outcome = SourceResult::Outcome::Unreadable;
        result.name = file.Name();
        result.message = EscapeText(file.Name()) + ": " + file.Reason();
        return result;
    }
    return AssembleOpenFile(file, err, out);
}

LoadReport ReadProgram(const std::string& path, FileKind kind,
                       std::array<std::uint8_t, CProcessor::kMemorySize>& memory, OutBuffer& err,
                       OutBuffer* out, std::vector<Diagnostic>* diagnostics) {
    // Under Auto, "-" has no source ending, so standard input is read as a map. On this path err,
    // out and diagnostics are not used.
    if (kind == FileKind::Map || (kind == FileKind::Auto && !IsSourceName(path))) {
        return ReadMap(path, memory);
    }
    // Every return below that does not copy an image relies on this to leave memory zero.
    memory.fill(0);
    LoadReport report;
    if (path == "-" && StandardInputClosed()) {
        report.outcome = LoadReport::Outcome::Unreadable;
        report.message = kStandardInputClosed;
        return report;
    }
    InputFile file(path);
    if (!file.IsOpen()) {
        // Nothing changes when the file cannot be opened.
        report.outcome = LoadReport::Outcome::Unreadable;
        report.message = EscapeText(file.Name()) + ": " + file.Reason();
        return report;
    }
    // Set before assembling, so it stays true for a source with errors or a failed read.
    // LoadProgram then still resets the machine, with zeroed memory.
    report.opened = true;
    const SourceResult source = AssembleOpenFile(file, err, out);
    if (diagnostics != nullptr) *diagnostics = source.assembly.diagnostics;
    switch (source.outcome) {
        case SourceResult::Outcome::Assembled:
            // The image must hold at least kMemorySize bytes.
            std::memcpy(memory.data(), source.assembly.image.data(), CProcessor::kMemorySize);
            if (source.empty) {
                report.outcome = LoadReport::Outcome::Empty;
                report.message = EscapeText(source.name) + ": empty file (loaded as all zeros)";
            }
            break;
        // Counts errors only, not warnings. The report's line and stop keep their defaults, as
        // they describe a malformed map.
        case SourceResult::Outcome::Errors: {
            const std::size_t errors = source.assembly.ErrorCount();
            report.outcome = LoadReport::Outcome::Malformed;
            report.message = EscapeText(source.name) + ": " + std::to_string(errors) +
                             (errors == 1 ? " error" : " errors") +
                             " in the source; nothing loaded";
            break;
        }
        case SourceResult::Outcome::Unreadable:
            report.outcome = LoadReport::Outcome::Unreadable;
            report.message = source.message;
            break;
    }
    return report;
}

LoadReport LoadProgram(Machine& machine, const std::string& path, FileKind kind, OutBuffer& err,
                       OutBuffer* out) {
    // Left uninitialised because ReadProgram zeroes it, itself or through ReadMap, when the file
    // opens; it must not be read unless report.opened is true.
    std::array<std::uint8_t, CProcessor::kMemorySize> memory;
    const LoadReport report = ReadProgram(path, kind, memory, err, out);
    if (report.opened) ApplyLoad(machine, memory);
    return report;
}

}  // namespace tavio::grade
