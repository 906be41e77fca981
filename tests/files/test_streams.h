// Streams for the reader's tests: very long generated input without holding it in memory, and
// streams that fail.
#pragma once

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <streambuf>
#include <string>

namespace tavio::testing {

// Serves `head`, then `count` copies of `fill`, then `tail`, through a small window.
class GeneratedBuf : public std::streambuf {
  public:
    GeneratedBuf(std::string head, char fill, unsigned long long count, std::string tail)
        : m_head(std::move(head)), m_fill(fill), m_count(count), m_tail(std::move(tail)) {}

    // Fill bytes not yet handed out.
    unsigned long long FillLeft() const { return m_count; }

  protected:
    int_type underflow() override {
        if (m_stage == 0) {
            m_stage = 1;
            if (!m_head.empty()) return Serve(m_head.data(), m_head.size());
        }
        if (m_stage == 1) {
            if (m_count > 0) {
                const auto size = static_cast<std::size_t>(
                    std::min<unsigned long long>(m_count, sizeof m_window));
                std::fill_n(m_window, size, m_fill);
                m_count -= size;
                return Serve(m_window, size);
            }
            m_stage = 2;
            if (!m_tail.empty()) return Serve(m_tail.data(), m_tail.size());
        }
        return traits_type::eof();
    }

  private:
    int_type Serve(char* begin, std::size_t size) {
        setg(begin, begin, begin + size);
        return traits_type::to_int_type(*begin);
    }

    std::string m_head;
    char m_fill;
    unsigned long long m_count;
    std::string m_tail;
    int m_stage = 0;
    char m_window[1 << 16];
};

// Serves `text`, then fails the way a file read error does: underflow throws.
class FailingBuf : public std::streambuf {
  public:
    explicit FailingBuf(std::string text) : m_text(std::move(text)) {}

  protected:
    int_type underflow() override {
        if (!m_served && !m_text.empty()) {
            m_served = true;
            setg(m_text.data(), m_text.data(), m_text.data() + m_text.size());
            return traits_type::to_int_type(m_text[0]);
        }
        throw std::runtime_error("read error");
    }

  private:
    std::string m_text;
    bool m_served = false;
};

}  // namespace tavio::testing
