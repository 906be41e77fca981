// Files under the text streams of the panel and the command line: CFile opens a file for
// reading, or for writing in a way that a failure never costs the user the file that was there
// before, and CFileException tells what went wrong in words for the user. CFileStreamBuf lets a
// std::istream or std::ostream (and so a CArchive) read or write a CFile.
//
// Writing (modeCreate | modeWrite). The folder of the path as given is opened once; while the
// name there is a symbolic link, it is followed as the kernel follows it (a relative target
// against the link's folder, at most 40 links), and a link in a sticky world-writable folder
// that belongs neither to the user nor to the folder's owner is refused (EACCES), whether or
// not the kernel is set to refuse it. The folder and name reached are what the save writes,
// whatever another program does to the name meanwhile, in one of three ways:
//  - replaced: the new contents go to an unnamed file in that folder (O_TMPFILE), which gets a
//    name only once every byte is on the disk: a new target is linked straight to its name; an
//    existing one is linked to ".NAME.tavio-XXXXXX" and renamed over the target at once, so a
//    kill leaves the old or the new file, and at most a complete file under that name, which
//    the next save to the name removes once it is an hour old. Where the file system has no
//    O_TMPFILE, a named temporary takes its place (a kill may then leave it, incomplete). The
//    owner, group, ACL, extended attributes and permissions (set-id bits included) are carried
//    over; the permissions are set after the last write, which clears set-id bits.
//  - in place: when no file can be made or renamed in the folder, or the replacement would
//    change the owner, group, hard links, ACL or attributes. The old bytes are read first; when
//    a step fails, whatever differs from them is written back and the file read again, and the
//    message says what it found. A kill in mid-write leaves the file partial.
//  - directly: a device or a FIFO, which a rename would turn into a regular file.
// Plain POSIX calls, so that every failure comes with the system's own error number.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <streambuf>
#include <string>

#include "core/cstring.h"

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
    // What a failed save did to the file that was there before.
    enum class Old { none, kept, restored, lost };

    Operation m_operation = none;
    int m_lOsError = 0;       // errno of the failed call
    CString m_strFileName;    // the path as the caller gave it
    Old m_old = Old::none;    // none: no file was there, or the save did not fail
    int m_waitedSeconds = 0;  // ETIMEDOUT: how long the file was waited for

    // The text for the user, in Japanese: what failed, the full path and the system's reason,
    // e.g.
    // "ファイルを開けませんでした.\n\n/home/a/x.map\n\nファイルまたはフォルダーが見つかりません
    // (ENOENT)".
    CString GetErrorMessage() const;
};

namespace tavio {
// The system's reason for an errno value, in Japanese, with the symbolic name:
// "アクセスが拒否されました (EACCES)". Unknown values: "システムエラー 123 (<C library text>)".
CString SystemErrorText(int error);
// Ends the process's deaths by file errors: a write to a pipe without a reader then fails with
// EPIPE and a write past the file-size limit with EFBIG, instead of SIGPIPE and SIGXFSZ.
void IgnoreFileSignals();
}  // namespace tavio

namespace tavio::testing {
// While alive, one kind of system call of CFile fails with a chosen errno once it has succeeded
// `after` times, the way a full disk, a failing drive or a removed stick makes it fail.
// One at a time.
class FileFaultInjector {
  public:
    // The steps of a save, in their order: unnamed, making the unnamed file (EOPNOTSUPP: a file
    // system without O_TMPFILE); attributes, copying the old file's ACL and extended
    // attributes to it; write; truncate, cutting a file written in place to its new length;
    // sync; replace, linking the new file to its name or its temporary name; rename, renaming
    // it over the target; restore, writing back the old bytes of a failed save in place.
    enum class Call { read, write, sync, replace, unnamed, attributes, truncate, rename, restore };
    FileFaultInjector(Call call, int error, int after = 0);
    ~FileFaultInjector();
    FileFaultInjector(const FileFaultInjector&) = delete;
    FileFaultInjector& operator=(const FileFaultInjector&) = delete;

    // For CFile, before each such call: true when it is to fail (errno is then Error()).
    bool ShouldFail(Call call) {
        if (m_hasAlso && call == m_also) return true;
        if (call != m_call) return false;
        return m_calls++ >= m_after;
    }
    // Makes every `call` fail as well (e.g. the restore after a failed step).
    void AlsoFail(Call call) {
        m_also = call;
        m_hasAlso = true;
    }
    int Error() const { return m_error; }
    // How often the chosen call was made, the failed ones included.
    int Calls() const { return m_calls; }

  private:
    Call m_call;
    int m_error;
    int m_after;
    int m_calls = 0;
    Call m_also = Call::read;
    bool m_hasAlso = false;
};
FileFaultInjector* CurrentFileFaultInjector();
}  // namespace tavio::testing

class CFile {
  public:
    static constexpr unsigned modeRead = 0x0000;
    static constexpr unsigned modeWrite = 0x0001;
    static constexpr unsigned modeCreate = 0x1000;
    // Reading: the open never waits (a FIFO without a writer opens at once and reads as empty).
    static constexpr unsigned modeNoWait = 0x10000;

    // How a save was written (replaced, in place or directly); for tests and the docs.
    enum class Way { none, reading, direct, replaced, renamed, inPlace };

    CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    // Releases the file. A write not ended by Close leaves its target as it was.
    ~CFile();

    // Reading a file that is not regular (a FIFO, a terminal): a read that gets no data for
    // `milliseconds` fails with ETIMEDOUT. 0 (the default): reads wait as long as it takes.
    void SetDataTimeout(int milliseconds) { m_dataTimeout = milliseconds; }
    // Opening a FIFO for reading without modeNoWait: it waits for a writer at most
    // `milliseconds`, then fails with ETIMEDOUT. 0 (the default): it waits as long as it takes.
    void SetWriterTimeout(int milliseconds) { m_writerTimeout = milliseconds; }
    // Opening a FIFO for writing: without a reader the open fails at once (ENXIO), unless this
    // is set; it then waits for a reader at most `milliseconds` and fails with ETIMEDOUT
    // (m_waitedSeconds tells how long). 0 (the default): it does not wait.
    void SetReaderTimeout(int milliseconds) { m_readerTimeout = milliseconds; }

    // modeRead (with modeNoWait or not), or modeCreate | modeWrite. False with `error` filled
    // (when given) if the file cannot be opened or created; a directory cannot be opened.
    bool Open(const CString& path, unsigned flags, CFileException* error = nullptr);
    // Reads descriptor `fd` (standard input) under the name `name`; it is not closed.
    void Attach(int fd, const CString& name);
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
    // either way, and a failed write leaves the target as it was (or puts it back).
    bool Close();
    // Releases the file without putting anything in place.
    void Abort();

    bool Failed() const { return m_error.m_operation != CFileException::none; }
    const CFileException& Error() const { return m_error; }
    const CString& GetFilePath() const { return m_path; }
    Way GetWay() const { return m_way; }

  private:
    void Fail(CFileException::Operation operation, int osError);
    void OpenForReading(unsigned flags);
    void OpenForWriting();
    void ReplaceOrWriteInPlace(int pathFd, const struct stat& st);
    bool StartInPlace(int pathFd, const struct stat& st);
    bool WaitForWriter();
    int OpenFifoForWriting(int pathFd);
    bool PutInPlace();
    void Restore();
    void Release();

    int m_fd = -1;
    bool m_ownsFd = true;
    int m_dirFd = -1;  // writing: the folder that was reached, opened once
    Way m_way = Way::none;
    CString m_path;           // as given
    std::string m_name;       // writing: the name to write in m_dirFd
    std::string m_temporary;  // renamed: the named temporary in m_dirFd
    bool m_targetExisted = false;
    struct stat m_target {};             // the target as it was
    std::unique_ptr<std::string> m_old;  // in place: the old bytes
    unsigned long long m_written = 0;
    bool m_touched = false;      // in place: a write or a cut was tried
    bool m_nonBlocking = false;  // reading with a data timeout
    int m_pending = -1;          // a byte read while waiting for a writer, or -1
    int m_dataTimeout = 0;
    int m_writerTimeout = 0;
    int m_readerTimeout = 0;
    unsigned long long m_readLimit = 0;
    unsigned long long m_bytesRead = 0;
    CFileException m_error;
};

// A stream buffer over a CFile: reads ahead by `bufferSize` bytes, writes passed straight on. A
// read error looks like the end of the file to the stream; CFile::Failed() tells them apart.
class CFileStreamBuf : public std::streambuf {
  public:
    static constexpr std::size_t kBufferSize = 4096;
    explicit CFileStreamBuf(CFile& file, std::size_t bufferSize = kBufferSize);

    // Called before every read of the file, e.g. to flush output that a user is waiting for
    // before the next line arrives.
    void SetBeforeRead(std::function<void()> hook) { m_beforeRead = std::move(hook); }
    // At the start of the stream: drops a UTF-8 byte-order mark (EF BB BF), which is no part of
    // the first line. True when there was one.
    bool SkipByteOrderMark();

  protected:
    int_type underflow() override;
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* data, std::streamsize count) override;

  private:
    CFile& m_file;
    std::size_t m_size;
    std::unique_ptr<char[]> m_buffer;
    std::function<void()> m_beforeRead;
};
