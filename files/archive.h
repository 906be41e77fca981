// CArchive: a small text stream over a standard stream, either loading or storing.
#pragma once

#include <iosfwd>
#include <string>

#include "core/processor.h"  // CString

class CArchive {
  public:
    explicit CArchive(std::istream& in);   // loading
    explicit CArchive(std::ostream& out);  // storing

    bool IsLoading() const;
    bool IsStoring() const;

    // The next line without its line end (LF or CR LF). False at the end of the stream when no
    // character of a new line came. A line longer than kMaxLine keeps only its first kMaxLine
    // characters in `line`; the rest of it is consumed and LineLength() still tells its full
    // length, so long lines cost bounded memory.
    bool ReadString(CString& line);
    // Full length of the line last read by ReadString, without its line end.
    unsigned long long LineLength() const;
    // Writes the characters as they are, adding nothing.
    void WriteString(const CString& text);

    // True once the underlying stream reported a read or write error (not the end of a file).
    bool Failed() const;
};
