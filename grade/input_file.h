// InputFile: a file (or standard input) that the command line reads, a std::streambuf over a
// CFile, so that the memory map reader can take it as a std::istream and the errno of a failed
// open or read is kept for the message. A FIFO waits at most kWriterTimeoutMs for its writer;
// after that, input of any length is read as it comes, in bounded memory.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "files/file.h"

namespace tavio::grade {

namespace detail {
// Holds the CFile, so that it is made before the stream buffer over it.
struct InputFileHolder {
    CFile file;
};
}  // namespace detail

class InputFile : private detail::InputFileHolder, public CFileStreamBuf {
  public:
    static constexpr std::size_t kCapacity = 1 << 16;
    static constexpr int kWriterTimeoutMs = 10000;

    // Opens path for reading; "-" names standard input (which is not closed). On failure
    // IsOpen() is false and Error() holds the errno.
    explicit InputFile(const std::string& path);
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() override = default;

    bool IsOpen() const { return file.IsOpen(); }
    bool IsStandardInput() const { return m_standardInput; }
    // The errno of the failed open or read, 0 while none failed. A failed read looks like the
    // end of the file to the reader; callers check Error() afterwards.
    int Error() const { return file.Error().m_lOsError; }
    // The name for messages: the path, or "standard input" for "-".
    const std::string& Name() const { return m_name; }
    // Why the open or read failed, for messages: the system's reason for Error(), or for a FIFO
    // that no writer opened in time "no writer opened the FIFO within 10 seconds".
    std::string Reason() const;
    // "NAME: Reason()".
    std::string ErrorMessage() const { return m_name + ": " + Reason(); }

    // Called before every read(2) that may block, e.g. to flush output that a user is waiting
    // for before the next script line arrives.
    void SetBeforeRead(std::function<void()> hook) {
        CFileStreamBuf::SetBeforeRead(std::move(hook));
    }

    // The next line without its LF (one CR before the LF is kept). False at the end of the
    // input when no byte of a new line came. A line longer than `limit` bytes is cut after
    // limit + 1 of them and the rest of it is left unread, so line.size() > limit tells that it
    // was too long without waiting for the end of an endless line.
    bool ReadLine(std::string& line, std::size_t limit);

    // Before the first line: drops a UTF-8 byte-order mark. True when there was one.
    using CFileStreamBuf::SkipByteOrderMark;

  private:
    bool m_standardInput = false;
    std::string m_name;
};

}  // namespace tavio::grade
