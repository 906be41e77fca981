#include "grade/output_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/text.h"
#include "files/file.h"

namespace tavio::grade {

std::string SaveText(const std::string& path, std::string_view text) {
    CFile file;
    file.SetReaderTimeout(kReaderTimeoutMs);
    if (file.Open(path, CFile::modeCreate | CFile::modeWrite)) {
        file.Write(text.data(), text.size());
        if (file.Close()) return {};
    }
    const CFileException& error = file.Error();
    if (error.m_lOsError == ETIMEDOUT && error.m_waitedSeconds > 0)
        return "no reader opened the FIFO within " + std::to_string(error.m_waitedSeconds) +
               " seconds";
    return std::strerror(error.m_lOsError);
}

std::string SameFileMessage(const std::string& output, const std::vector<std::string>& inputs) {
    struct stat out {};
    const bool toStandardOutput = output.empty() || output == "-";
    if (toStandardOutput ? fstat(1, &out) != 0 : stat(output.c_str(), &out) != 0) return {};
    // A terminal or a pipe on standard output is nobody's input; a FIFO or a device named as
    // the output of a command that also reads it would be read and written at once, and is.
    if (toStandardOutput && !S_ISREG(out.st_mode)) return {};
    for (const std::string& input : inputs) {
        struct stat in {};
        if (input == "-" || stat(input.c_str(), &in) != 0) continue;
        if (in.st_dev != out.st_dev || in.st_ino != out.st_ino) continue;
        return (toStandardOutput ? std::string("standard output") : EscapeText(output)) +
               " is the same file as the input " + EscapeText(input) +
               ": nothing was written, so that the input stays as it was";
    }
    return {};
}

}  // namespace tavio::grade
