// A small JSON reader for the tests: the whole grammar into a tree, enough to check the
// documents that tavio writes (reports, the course platforms' results) field by field.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace tavio::test {

struct Json {
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<Json> items;
    std::vector<std::string> keys;  // of an object, beside its values in items

    // The member named `key`, or nullptr.
    const Json* Get(const std::string& key) const {
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key) return &items[i];
        return nullptr;
    }
    // The member named `key`, or a null value.
    const Json& operator[](const std::string& key) const {
        static const Json none;
        const Json* member = Get(key);
        return member != nullptr ? *member : none;
    }
    const Json& operator[](std::size_t i) const { return items.at(i); }
};

namespace detail {

class JsonReader {
  public:
    explicit JsonReader(const std::string& text) : m_text(text) {}
    bool Document(Json& out) {
        if (!Value(out)) return false;
        Blank();
        return m_at == m_text.size();
    }

  private:
    bool More() const { return m_at < m_text.size(); }
    void Blank() {
        while (More() && std::string(" \t\r\n").find(m_text[m_at]) != std::string::npos)
            ++m_at;
    }
    bool Literal(const std::string& word) {
        if (m_text.compare(m_at, word.size(), word) != 0) return false;
        m_at += word.size();
        return true;
    }
    // A \u escape as UTF-8 (a lone surrogate as its three bytes, as the writer's \uDCXX for a
    // byte that is not UTF-8 reads).
    static void Append(std::string& out, unsigned long v) {
        if (v < 0x80) {
            out += static_cast<char>(v);
        } else if (v < 0x800) {
            out += static_cast<char>(0xC0 | (v >> 6));
            out += static_cast<char>(0x80 | (v & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (v >> 12));
            out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (v & 0x3F));
        }
    }
    bool String(std::string& out) {
        if (!More() || m_text[m_at] != '"') return false;
        for (++m_at; More(); ++m_at) {
            const auto c = static_cast<unsigned char>(m_text[m_at]);
            if (c == '"') {
                ++m_at;
                return true;
            }
            if (c < 0x20) return false;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (++m_at == m_text.size()) return false;
            const char e = m_text[m_at];
            const std::string simple = "\"\\/bfnrt";
            const std::string meant = "\"\\/\b\f\n\r\t";
            if (simple.find(e) != std::string::npos) {
                out += meant[simple.find(e)];
            } else if (e == 'u' && m_at + 4 < m_text.size()) {
                const std::string hex = m_text.substr(m_at + 1, 4);
                if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                    return false;
                Append(out, std::strtoul(hex.c_str(), nullptr, 16));
                m_at += 4;
            } else {
                return false;
            }
        }
        return false;
    }
    bool Value(Json& v) {
        Blank();
        if (!More()) return false;
        const char c = m_text[m_at];
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            v.kind = c == '{' ? Json::Kind::Object : Json::Kind::Array;
            ++m_at;
            Blank();
            if (More() && m_text[m_at] == close) return ++m_at, true;
            for (;;) {
                Blank();
                if (v.kind == Json::Kind::Object) {
                    std::string key;
                    if (!String(key)) return false;
                    Blank();
                    if (!More() || m_text[m_at++] != ':') return false;
                    v.keys.push_back(key);
                }
                Json item;
                if (!Value(item)) return false;
                v.items.push_back(std::move(item));
                Blank();
                if (!More()) return false;
                if (m_text[m_at] == ',') {
                    ++m_at;
                    continue;
                }
                return m_text[m_at++] == close;
            }
        }
        if (c == '"') {
            v.kind = Json::Kind::String;
            return String(v.string);
        }
        if (Literal("true") || Literal("false")) {
            v.kind = Json::Kind::Bool;
            v.boolean = m_text[m_at - 1] == 'e' && m_text[m_at - 2] == 'u';
            return true;
        }
        if (Literal("null")) return true;
        const std::size_t start = m_at;
        while (More() && std::string("0123456789.eE+-").find(m_text[m_at]) != std::string::npos)
            ++m_at;
        if (m_at == start) return false;
        const std::string number = m_text.substr(start, m_at - start);
        char* end = nullptr;
        v.kind = Json::Kind::Number;
        v.number = std::strtod(number.c_str(), &end);
        return end == number.c_str() + number.size();
    }

    const std::string& m_text;
    std::size_t m_at = 0;
};

}  // namespace detail

// Reads the whole of `text` into `out`; false when it is not one JSON document.
inline bool ParseJson(const std::string& text, Json& out) {
    return detail::JsonReader(text).Document(out);
}

}  // namespace tavio::test
