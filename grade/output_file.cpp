#include "grade/output_file.h"

#include <cerrno>
#include <cstring>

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

}  // namespace tavio::grade
