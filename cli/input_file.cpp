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

bool InputFile::ReadLine(std::string& line, std::size_t limit, std::size_t& length) {
    line.clear();
    length = 0;
    bool any = false;
    for (;;) {
        if (gptr() == egptr() && traits_type::eq_int_type(underflow(), traits_type::eof())) {
            return any;
        }
        any = true;
        const char* begin = gptr();
        const char* end = egptr();
        const void* lf = std::memchr(begin, '\n', static_cast<std::size_t>(end - begin));
        const char* stop = lf != nullptr ? static_cast<const char*>(lf) : end;
        const auto n = static_cast<std::size_t>(stop - begin);
        if (line.size() < limit) line.append(begin, std::min(n, limit - line.size()));
        length += n;
        if (lf != nullptr) {
            gbump(static_cast<int>(n + 1));
            return true;
        }
        gbump(static_cast<int>(n));
    }
}

}  // namespace tavio::cli
