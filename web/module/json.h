// A small JSON writer for the module's structured results.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace tavio::web {

// Builds one JSON value: Object() and Array() open, End() closes, Key() names the next value
// of an object; commas come by themselves.
class Json {
  public:
    Json& Object() { return Open('{'); }
    Json& Array() { return Open('['); }
    Json& End() {
        m_text += m_closers.back();
        m_closers.pop_back();
        m_first = false;
        return *this;
    }
    Json& Key(std::string_view key) {
        Separate();
        m_text += JsonString(key);
        m_text += ':';
        m_first = true;
        return *this;
    }
    Json& String(std::string_view text) {
        Separate();
        m_text += JsonString(text);
        return *this;
    }
    Json& Number(std::uint64_t n) {
        Separate();
        m_text += std::to_string(n);
        return *this;
    }
    Json& Integer(std::int64_t n) {
        Separate();
        m_text += std::to_string(n);
        return *this;
    }
    Json& Null() {
        Separate();
        m_text += "null";
        return *this;
    }
    Json& Bool(bool b) {
        Separate();
        m_text += b ? "true" : "false";
        return *this;
    }
    const std::string& Text() const { return m_text; }

  private:
    Json& Open(char c) {
        Separate();
        m_text += c;
        m_closers.push_back(c == '{' ? '}' : ']');
        m_first = true;
        return *this;
    }
    void Separate() {
        if (!m_first && !m_closers.empty()) m_text += ',';
        m_first = false;
    }
    std::string m_text;
    std::vector<char> m_closers;
    bool m_first = true;
};

}  // namespace tavio::web
