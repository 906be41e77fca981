#include "grade/out_buffer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace tavio::grade {

OutBuffer::OutBuffer(int fd) : m_fd(fd), m_buffer(new char[kCapacity]) {}

OutBuffer::OutBuffer(std::string& capture) : m_capture(&capture), m_buffer(new char[kCapacity]) {}

OutBuffer::~OutBuffer() {
    Drain();
}

void OutBuffer::Write(std::string_view text) {
    while (!text.empty()) {
        if (m_used == kCapacity) Drain();
        const std::size_t n = std::min(text.size(), kCapacity - m_used);
        std::memcpy(m_buffer.get() + m_used, text.data(), n);
        m_used += n;
        text.remove_prefix(n);
    }
}

bool OutBuffer::Flush() {
    Drain();
    return m_error == 0;
}

void OutBuffer::Drain() {
    const char* p = m_buffer.get();
    std::size_t left = m_used;
    m_used = 0;
    if (m_error != 0) return;
    if (m_closed && left > 0) {
        m_error = EBADF;
        return;
    }
    if (m_capture != nullptr) {
        m_capture->append(p, left);
        return;
    }
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            m_error = errno;
            if (m_error == EPIPE) {
                // The reader went away: the end a shell expects (unless SIGPIPE is blocked).
                std::signal(SIGPIPE, SIG_DFL);
                ::raise(SIGPIPE);
            }
            return;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace tavio::grade
