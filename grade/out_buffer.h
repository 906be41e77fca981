// OutBuffer: a buffered writer over a file descriptor (or a string, for tests). Nothing reaches
// the descriptor until the buffer is full or Flush is called, so a trace of millions of lines
// costs a few large write(2) calls.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tavio::grade {

class OutBuffer {
  public:
    static constexpr std::size_t kCapacity = 1 << 16;

    explicit OutBuffer(int fd);
    explicit OutBuffer(std::string& capture);
    OutBuffer(const OutBuffer&) = delete;
    OutBuffer& operator=(const OutBuffer&) = delete;
    ~OutBuffer();  // flushes; an error at that point is lost, so callers Flush first

    void Write(std::string_view text);
    void Put(char c) {
        if (m_used == kCapacity) Drain();
        m_buffer[m_used++] = c;
    }
    // Room for at least n bytes (n <= kCapacity) at the returned pointer; Commit says how many
    // of them were written.
    char* Reserve(std::size_t n) {
        if (kCapacity - m_used < n) Drain();
        return m_buffer.get() + m_used;
    }
    void Commit(std::size_t n) { m_used += n; }

    // Hands everything buffered to the descriptor. False once any write has failed.
    bool Flush();
    // The descriptor was closed when the process started (and is held open on /dev/null):
    // the first output fails with EBADF, as a write to the closed descriptor would.
    void SetClosed() { m_closed = true; }
    // True once a write failed; the errno of that write is Error(). Later output is dropped.
    // A write to a pipe whose reader left ends the process by SIGPIPE, quietly, as a shell
    // expects (SIGPIPE itself is ignored, so that writes to files report EPIPE).
    bool Failed() const { return m_error != 0; }
    int Error() const { return m_error; }

  private:
    void Drain();

    int m_fd = -1;
    std::string* m_capture = nullptr;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_used = 0;
    int m_error = 0;
    bool m_closed = false;
};

}  // namespace tavio::grade
