#include "files/archive.h"

#include <cstring>
#include <istream>
#include <ostream>

CArchive::CArchive(std::istream& in) : m_in(&in) {}

CArchive::CArchive(std::ostream& out) : m_out(&out) {}

// Makes unread bytes available in m_buffer. Takes what the stream has at hand rather than
// waiting for a full buffer, so a line typed at a terminal is seen as soon as it ends.
bool CArchive::Refill() {
    m_begin = 0;
    m_end = 0;
    if (m_in == nullptr || m_atEnd || m_failed) return false;
    // peek waits for one byte: eofbit alone at the end, failbit or badbit on a stream that
    // cannot be read (also one that never opened).
    if (m_in->peek() == std::istream::traits_type::eof()) {
        if (m_in->fail()) {
            m_failed = true;
        } else {
            m_atEnd = true;
        }
        return false;
    }
    std::streamsize got = m_in->readsome(m_buffer.data(), kBufferSize);
    if (got <= 0 && !m_in->fail()) {
        m_in->read(m_buffer.data(), 1);  // the stream keeps no buffer of its own
        got = m_in->gcount();
    }
    if (m_in->bad() || got <= 0) {
        m_failed = true;
        return false;
    }
    m_end = static_cast<std::size_t>(got);
    return true;
}

bool CArchive::ReadLine(LineSink& sink) {
    m_lineLength = 0;
    bool started = false;    // a byte of a new line (or its line end) came
    bool pendingCR = false;  // the last piece ended in CR, which is kept unless LF follows
    for (;;) {
        if (m_begin == m_end && started) sink.BeforeRefill();
        if (m_begin == m_end && !Refill()) {
            if (m_failed) return false;
            if (pendingCR) {
                sink.Append("\r", 1);
                ++m_lineLength;
            }
            return started;
        }
        started = true;
        const char* p = m_buffer.data() + m_begin;
        std::size_t n = m_end - m_begin;
        if (pendingCR) {
            pendingCR = false;
            if (*p == '\n') {
                ++m_begin;
                return true;
            }
            ++m_lineLength;
            if (!sink.Append("\r", 1)) return true;
        }
        const void* lf = std::memchr(p, '\n', n);
        if (lf != nullptr) {
            const auto k = static_cast<std::size_t>(static_cast<const char*>(lf) - p);
            m_begin += k + 1;
            std::size_t size = k;
            if (size > 0 && p[size - 1] == '\r') --size;
            m_lineLength += size;
            if (size > 0) sink.Append(p, size);
            return true;
        }
        m_begin = m_end;
        if (p[n - 1] == '\r') {
            --n;
            pendingCR = true;
        }
        m_lineLength += n;
        if (n > 0 && !sink.Append(p, n)) return true;
    }
}

bool CArchive::SkipByteOrderMark() {
    static constexpr char kMark[] = "\xEF\xBB\xBF";
    if (m_in == nullptr || m_failed || m_begin != m_end) return false;
    // Taken a byte at a time, so that bytes that turn out not to be the mark stay in the
    // buffer as the start of the first line.
    std::size_t have = 0;
    bool mark = true;
    while (have < 3 && mark) {
        if (m_in->peek() == std::istream::traits_type::eof()) {
            if (m_in->fail()) {
                m_failed = true;
            } else {
                m_atEnd = true;
            }
            break;
        }
        m_buffer[have] = static_cast<char>(m_in->get());
        mark = m_buffer[have] == kMark[have];
        ++have;
    }
    mark = mark && have == 3;
    m_begin = 0;
    m_end = mark ? 0 : have;
    return mark;
}

namespace {

// Keeps the first kMaxLine bytes of a line.
class PrefixSink final : public CArchive::LineSink {
  public:
    explicit PrefixSink(CString& line) : m_line(line) { m_line.clear(); }
    bool Append(const char* piece, std::size_t size) override {
        const std::size_t room = CArchive::kMaxLine - m_line.size();
        m_line.append(piece, size < room ? size : room);
        return true;
    }

  private:
    CString& m_line;
};

}  // namespace

bool CArchive::ReadString(CString& line) {
    PrefixSink sink(line);
    return ReadLine(sink);
}

void CArchive::WriteString(const CString& text) {
    if (m_out == nullptr || m_failed) return;
    m_out->write(text.data(), static_cast<std::streamsize>(text.size()));
    if (m_out->fail()) m_failed = true;
}

void CArchive::Flush() {
    if (m_out == nullptr || m_failed) return;
    m_out->flush();
    if (m_out->fail()) m_failed = true;
}
