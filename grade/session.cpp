#include "grade/session.h"

#include <cstring>
#include <istream>
#include <sstream>
#include <utility>

#include "core/text.h"
#include "files/archive.h"
#include "files/memory_map.h"
#include "grade/input_file.h"

namespace tavio::grade {
namespace {

bool standardInputClosed = false;

std::string SystemMessage(const InputFile& file) {
    return EscapeText(file.Name()) + ": " + file.Reason();
}

// The report of a load that read the whole input (no read error of the file itself).
void ReportLoad(const LoadResult& result, bool empty, const std::string& name, LoadReport& report) {
    switch (result.status) {
        case LoadStatus::Complete:
            if (empty) {
                report.outcome = LoadReport::Outcome::Empty;
                report.message = EscapeText(name) + ": empty file (loaded as all zeros)";
            }
            break;
        case LoadStatus::Malformed:
            report.outcome = LoadReport::Outcome::Malformed;
            report.line = result.line;
            report.stop = result;
            report.message = Render(Phrase::MapStopped,
                                    {std::to_string(result.line),
                                     ReasonText(result, Language::English), EscapeText(name)},
                                    Language::English);
            break;
        case LoadStatus::ReadError:
            report.outcome = LoadReport::Outcome::Unreadable;
            report.message = EscapeText(name) + ":" + std::to_string(result.line) + ": read error";
            break;
    }
}

}  // namespace

bool StandardInputClosed() {
    return standardInputClosed;
}

void SetStandardInputClosed(bool closed) {
    standardInputClosed = closed;
}

LoadReport ReadMap(const std::string& path,
                   std::array<std::uint8_t, CProcessor::kMemorySize>& memory) {
    LoadReport report;
    memory.fill(0);
    if (path == "-" && standardInputClosed) {
        report.outcome = LoadReport::Outcome::Unreadable;
        report.message = kStandardInputClosed;
        return report;
    }
    InputFile file(path);
    if (!file.IsOpen()) {
        report.outcome = LoadReport::Outcome::Unreadable;
        report.message = SystemMessage(file);
        return report;
    }
    report.opened = true;
    // A UTF-8 byte-order mark (what some editors write first) is not part of the first line.
    file.SkipByteOrderMark();
    const bool empty = std::streambuf::traits_type::eq_int_type(
                           file.sgetc(), std::streambuf::traits_type::eof()) &&
                       file.Error() == 0;
    std::istream in(&file);
    CArchive archive(in);
    const LoadResult result = LoadMemoryMap(archive, memory.data());
    // A failed read(2) looks like the end of the file to the reader, so it is checked first.
    if (file.Error() != 0) {
        report.outcome = LoadReport::Outcome::Unreadable;
        report.message = SystemMessage(file);
        return report;
    }
    ReportLoad(result, empty, file.Name(), report);
    return report;
}

LoadReport ReadMapText(const std::string& path, std::string_view bytes,
                       std::array<std::uint8_t, CProcessor::kMemorySize>& memory) {
    LoadReport report;
    report.opened = true;
    memory.fill(0);
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    std::istringstream in{std::string(bytes)};
    CArchive archive(in);
    const LoadResult result = LoadMemoryMap(archive, memory.data());
    ReportLoad(result, bytes.empty(), path == "-" ? std::string("standard input") : path, report);
    return report;
}

void ApplyLoad(Machine& machine, const std::array<std::uint8_t, CProcessor::kMemorySize>& memory,
               std::any extra) {
    machine.Change(
        ChangeKind::Load,
        [&memory](CProcessor& cpu) {
            cpu.Reset(1);
            std::memcpy(cpu.m_memory, memory.data(), memory.size());
        },
        true, std::move(extra));
}

LoadReport LoadFile(Machine& machine, const std::string& path) {
    std::array<std::uint8_t, CProcessor::kMemorySize> memory;
    const LoadReport report = ReadMap(path, memory);
    // A file that failed while being read keeps the lines read before the failure, after the
    // reset, as the panel does; a file that did not open changes nothing.
    if (report.opened) ApplyLoad(machine, memory);
    return report;
}

}  // namespace tavio::grade
