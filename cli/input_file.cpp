#include "cli/input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tavio::cli {

InputFile::InputFile(const std::string& path) : m_buffer(new char[kCapacity]) {
    if (path == "-") {
        m_fd = STDIN_FILENO;
        m_name = "standard input";
    } else {
        m_name = path;
        do {
            m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        } while (m_fd < 0 && errno == EINTR);
        if (m_fd < 0) {
            m_error = errno;
        } else {
            m_ownsFd = true;
        }
    }
    setg(m_buffer.get(), m_buffer.get(), m_buffer.get());
}

InputFile::~InputFile() {
    if (m_ownsFd) ::close(m_fd);
}

std::string InputFile::ErrorMessage() const {
    return m_name + ": " + std::strerror(m_error);
}

InputFile::int_type InputFile::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (m_fd < 0 || m_error != 0) return traits_type::eof();
    if (m_beforeRead) m_beforeRead();
    ssize_t n;
    do {
        n = ::read(m_fd, m_buffer.get(), kCapacity);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        if (n < 0) m_error = errno;
        return traits_type::eof();
    }
    setg(m_buffer.get(), m_buffer.get(), m_buffer.get() + n);
    return traits_type::to_int_type(*gptr());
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

}  // namespace tavio::cli
