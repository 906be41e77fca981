// InputFile: a file (or standard input) read through a std::streambuf over its descriptor, so
// that the memory map reader can take it as a std::istream and the errno of a failed read is
// kept for the message.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>

namespace tavio::cli {

class InputFile : public std::streambuf {
  public:
    static constexpr std::size_t kCapacity = 1 << 16;

    // Opens path for reading; "-" names standard input (which is not closed). On failure
    // IsOpen() is false and Error() holds the errno.
    explicit InputFile(const std::string& path);
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() override;

    bool IsOpen() const { return m_fd >= 0; }
    bool IsStandardInput() const { return m_fd == 0 && !m_ownsFd; }
    // The errno of the failed open or read, 0 while none failed. A failed read looks like the
    // end of the file to the reader; callers check Error() afterwards.
    int Error() const { return m_error; }
    // The name for messages: the path, or "standard input" for "-".
    const std::string& Name() const { return m_name; }
    // "NAME: the system's reason for Error()", for messages.
    std::string ErrorMessage() const;

    // Called before every read(2) that may block, e.g. to flush output that a user is waiting
    // for before the next script line arrives.
    void SetBeforeRead(std::function<void()> hook) { m_beforeRead = std::move(hook); }

    // The next line without its LF (one CR before the LF is kept). False at the end of the
    // input when no byte of a new line came. A line longer than `limit` bytes is cut after
    // limit + 1 of them and the rest of it is left unread, so line.size() > limit tells that it
    // was too long without waiting for the end of an endless line.
    bool ReadLine(std::string& line, std::size_t limit);

  protected:
    int_type underflow() override;

  private:
    int m_fd = -1;
    bool m_ownsFd = false;
    int m_error = 0;
    std::string m_name;
    std::unique_ptr<char[]> m_buffer;
    std::function<void()> m_beforeRead;
};

}  // namespace tavio::cli
