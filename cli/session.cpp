#include "cli/session.h"

#include <istream>

#include "cli/input_file.h"
#include "files/archive.h"
#include "files/memory_map.h"

namespace tavio::cli {

LoadReport LoadFile(CProcessor& cpu, const std::string& path) {
    LoadReport report;
    InputFile file(path);
    if (!file.IsOpen()) {
        report.outcome = LoadReport::Outcome::Unreadable;
        report.message = file.ErrorMessage();
        return report;
    }
    cpu.Reset(1);
    std::istream in(&file);
    CArchive archive(in);
    const LoadResult result = LoadMemoryMap(archive, cpu.m_memory);
    // A failed read(2) looks like the end of the file to the reader, so it is checked first.
    if (file.Error() != 0) {
        report.outcome = LoadReport::Outcome::Unreadable;
        report.message = file.ErrorMessage();
        return report;
    }
    switch (result.status) {
        case LoadStatus::Complete: break;
        case LoadStatus::Malformed:
            report.outcome = LoadReport::Outcome::Malformed;
            report.message = file.Name() + ":" + std::to_string(result.line) +
                             ": malformed memory map: " + result.reason;
            break;
        case LoadStatus::ReadError:
            report.outcome = LoadReport::Outcome::Unreadable;
            report.message = file.Name() + ":" + std::to_string(result.line) + ": read error";
            break;
    }
    return report;
}

}  // namespace tavio::cli
