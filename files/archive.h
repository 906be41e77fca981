// CArchive: a small text stream over a standard stream, either loading or storing.
#pragma once

#include <array>
#include <cstddef>
#include <iosfwd>
#include <string>

#include "core/processor.h"  // CString

class CArchive {
  public:
    // The most bytes taken from the underlying stream at a time.
    static constexpr std::size_t kBufferSize = 4096;
    // Longest prefix of a line that ReadString keeps. Readers that must see a line whole,
    // however long (the memory map reader), use ReadLine instead.
    static constexpr std::size_t kMaxLine = 4096;

    // Receives a line as ReadLine reads it: every byte of the line once, in order, without the
    // line end, in one or more non-empty pieces (none for an empty line). Returning false says
    // that the rest of the line cannot matter: ReadLine then stops inside the line.
    class LineSink {
      public:
        virtual bool Append(const char* piece, std::size_t size) = 0;
        // Called in the middle of a line before the stream's buffer is filled again, which
        // overwrites the pieces passed so far: a sink that kept pointers to them copies them
        // now. Most lines lie within one buffer and never see this.
        virtual void BeforeRefill() {}

      protected:
        ~LineSink() = default;
    };

    explicit CArchive(std::istream& in);   // loading
    explicit CArchive(std::ostream& out);  // storing
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    bool IsLoading() const { return m_in != nullptr; }
    bool IsStoring() const { return m_out != nullptr; }

    // The next line without its line end (LF or CR LF). False at the end of the stream when no
    // character of a new line came. A line longer than kMaxLine keeps only its first kMaxLine
    // characters in `line`; the rest of it is consumed and LineLength() still tells its full
    // length, so long lines cost bounded memory.
    bool ReadString(CString& line);
    // The same line walk as ReadString, but the line goes to `sink` as it is read and nothing
    // of it is kept here: memory stays bounded however long the line is. False, with nothing
    // passed to `sink`, at the end of the stream; false also when the stream fails (Failed()).
    // When the sink declines more of the line, reading stops there and returns true; the rest
    // of that line is left unread (LineLength() counts the bytes passed on).
    bool ReadLine(LineSink& sink);
    // Full length of the line last read, without its line end.
    unsigned long long LineLength() const { return m_lineLength; }
    // Before the first line: drops a UTF-8 byte-order mark (EF BB BF, what some editors put at
    // the start of a text file), which is no part of the first line. True when there was one.
    bool SkipByteOrderMark();
    // Writes the characters as they are, adding nothing.
    void WriteString(const CString& text);
    // Hands what was written to the underlying stream's own buffer over to its device.
    void Flush();

    // True once the underlying stream reported a read or write error (not the end of a file).
    // A stream that is already unusable (a file that did not open) fails at its first use.
    bool Failed() const { return m_failed; }

  private:
    bool Refill();

    std::istream* m_in = nullptr;
    std::ostream* m_out = nullptr;
    std::array<char, kBufferSize> m_buffer{};
    std::size_t m_begin = 0;  // next unread byte of m_buffer
    std::size_t m_end = 0;    // end of the bytes in m_buffer
    bool m_atEnd = false;     // the underlying stream has no more bytes
    bool m_failed = false;
    unsigned long long m_lineLength = 0;
};
