// Files under the text stream: CFile opens a file for reading, or for writing in a way that a
// failure never costs the user the file that was there before, and CFileException tells what
// went wrong in words for the user. CFileStreamBuf lets a CArchive read or write a CFile.
//
// A file opened with modeCreate | modeWrite is written to a temporary file beside its target,
// and Close puts it in place by renaming only once every byte has reached the disk: a full
// disk or a removed stick leaves the old file as it was. The target is the file a symbolic
// link leads to (the link stays), and an existing file keeps its permissions and owner. A
// target that exists and is not a regular file (a device, a FIFO) is written directly and is
// never replaced. Plain POSIX calls, so that every failure comes with the system's own error
// number.
#pragma once

#include <cstddef>
#include <streambuf>

#include "panel/toolkit/toolkit.h"

// The reason a file operation failed.
class CFileException {
  public:
    // The step that failed.
    enum Operation {
        none,
        openRead,  // opening a file for reading
        create,    // making the file (or its temporary) for writing
        reading,   // reading
        writing,   // writing, flushing to the disk or putting the file in place
    };

    Operation m_operation = none;
    int m_lOsError = 0;         // errno of the failed call
    CString m_strFileName;      // the path as the caller gave it
    bool m_targetKept = false;  // an existing file that stays exactly as it was

    // The text for the user, in Japanese: what failed, the full path and the system's reason,
    // e.g.
    // "ファイルを開けませんでした.\n\n/home/a/x.map\n\nファイルまたはフォルダーが見つかりません
    // (ENOENT)".
    CString GetErrorMessage() const;
};

namespace tk {
// The system's reason for an errno value, in Japanese, with the symbolic name:
// "アクセスが拒否されました (EACCES)". Unknown values: "システムエラー 123 (<C library text>)".
CString SystemErrorText(int error);
}  // namespace tk

class CFile {
  public:
    static constexpr UINT modeRead = 0x0000;
    static constexpr UINT modeWrite = 0x0001;
    static constexpr UINT modeCreate = 0x1000;

    CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    // Releases the file. A write not ended by Close leaves its target untouched.
    ~CFile();

    // modeRead, or modeCreate | modeWrite. False with `error` filled (when given) if the file
    // cannot be opened or created; a directory cannot be opened for reading.
    bool Open(const CString& path, UINT flags, CFileException* error = nullptr);
    bool IsOpen() const { return m_fd >= 0; }

    // Up to `count` bytes; 0 at the end of the file, and 0 from the first error on (Failed()).
    std::size_t Read(void* buffer, std::size_t count);
    // A file that goes on beyond `bytes` fails to read with EFBIG, so that a device that never
    // ends (/dev/zero) or a huge file cannot keep the reader busy forever. 0: no limit.
    void SetReadLimit(unsigned long long bytes) { m_readLimit = bytes; }
    // Every byte, or false on the first error; nothing is written after an error.
    bool Write(const void* data, std::size_t size);
    // Ends the file: for a write, flushes it to the disk and puts it in place of the target.
    // False when anything failed since Open (Error() tells what); the file is released
    // either way, and a failed write leaves the target as it was.
    bool Close();
    // Releases the file without putting anything in place.
    void Abort();

    bool Failed() const { return m_error.m_operation != CFileException::none; }
    const CFileException& Error() const { return m_error; }
    const CString& GetFilePath() const { return m_path; }

  private:
    enum class Mode { closed, reading, direct, replace };
    void Fail(CFileException::Operation operation, int osError);
    void ReleaseTemporary();

    int m_fd = -1;
    Mode m_mode = Mode::closed;
    CString m_path;       // as given
    CString m_target;     // replace: where the temporary goes when it is complete
    CString m_temporary;  // replace: the temporary file, beside the target
    bool m_targetExisted = false;
    unsigned long long m_readLimit = 0;
    unsigned long long m_bytesRead = 0;
    CFileException m_error;
};

// A stream buffer over a CFile: 4096 bytes read ahead, writes passed straight on. A read error
// looks like the end of the file to the stream; CFile::Failed() tells them apart.
class CFileStreamBuf : public std::streambuf {
  public:
    static constexpr std::size_t kBufferSize = 4096;
    explicit CFileStreamBuf(CFile& file) : m_file(file) {}

  protected:
    int_type underflow() override;
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* data, std::streamsize count) override;

  private:
    CFile& m_file;
    char m_buffer[kBufferSize];
};
