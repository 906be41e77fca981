#include "grade/input_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tavio::grade {

InputFile::InputFile(const std::string& path) : CFileStreamBuf(file, kCapacity) {
    if (path == "-") {
        m_standardInput = true;
        m_name = "standard input";
        file.Attach(STDIN_FILENO, m_name);
    } else {
        m_name = path;
        file.SetWriterTimeout(kWriterTimeoutMs);
        file.Open(path, CFile::modeRead);
    }
}

std::string InputFile::Reason() const {
    const CFileException& error = file.Error();
    if (error.m_operation == CFileException::openRead && error.m_lOsError == ETIMEDOUT &&
        error.m_waitedSeconds > 0)
        return "no writer opened the FIFO within " + std::to_string(error.m_waitedSeconds) +
               " seconds";
    return std::strerror(Error());
}

bool InputFile::ReadLine(std::string& line, std::size_t limit) {
    line.clear();
    bool any = false;
    while (line.size() <= limit) {
        if (gptr() == egptr() && traits_type::eq_int_type(underflow(), traits_type::eof())) {
            return any;
        }
        any = true;
        const char* begin = gptr();
        const std::size_t n =
            std::min(static_cast<std::size_t>(egptr() - begin), limit + 1 - line.size());
        const void* lf = std::memchr(begin, '\n', n);
        if (lf != nullptr) {
            const auto k = static_cast<std::size_t>(static_cast<const char*>(lf) - begin);
            line.append(begin, k);
            gbump(static_cast<int>(k + 1));
            return true;
        }
        line.append(begin, n);
        gbump(static_cast<int>(n));
    }
    return true;
}

}  // namespace tavio::grade
