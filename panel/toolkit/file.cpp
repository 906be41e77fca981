#include "panel/toolkit/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "panel/toolkit/test_seams.h"

namespace {

struct SystemError {
    int number;
    const char* name;
    const char* text;
};

// The reasons a user can meet when opening, reading and writing files.
constexpr SystemError kSystemErrors[] = {
    {ENOENT, "ENOENT", "ファイルまたはフォルダーが見つかりません"},
    {EACCES, "EACCES", "アクセスが拒否されました"},
    {EPERM, "EPERM", "この操作は許可されていません"},
    {EISDIR, "EISDIR", "ファイルではなくフォルダーです"},
    {ENOTDIR, "ENOTDIR", "パスの途中にフォルダーではないものがあります"},
    {ENOSPC, "ENOSPC", "デバイスに空き領域がありません"},
    {EDQUOT, "EDQUOT", "ディスクの使用量が制限を超えました"},
    {EFBIG, "EFBIG", "ファイルが大きすぎます"},
    {EROFS, "EROFS", "読み取り専用のファイルシステムです"},
    {EIO, "EIO", "入出力エラーが発生しました"},
    {ENAMETOOLONG, "ENAMETOOLONG", "ファイル名が長すぎます"},
    {ELOOP, "ELOOP", "シンボリックリンクが多すぎるか、循環しています"},
    {EMFILE, "EMFILE", "開いているファイルが多すぎます"},
    {ENFILE, "ENFILE", "システム全体で開いているファイルが多すぎます"},
    {ENXIO, "ENXIO", "デバイスがないか、FIFO に読み手がいません"},
    {ENODEV, "ENODEV", "デバイスがありません"},
    {EBUSY, "EBUSY", "デバイスまたはリソースが使用中です"},
    {ETXTBSY, "ETXTBSY", "ファイルは実行中のプログラムが使用しています"},
    {EINVAL, "EINVAL", "このファイルにはこの操作ができません"},
    {ENOMEM, "ENOMEM", "メモリが足りません"},
    {EAGAIN, "EAGAIN", "リソースが一時的に使用できません"},
    {EEXIST, "EEXIST", "ファイルがすでに存在します"},
    {EXDEV, "EXDEV", "別のファイルシステムをまたいで移動できません"},
    {EOPNOTSUPP, "EOPNOTSUPP", "この操作はサポートされていません"},
    {ESTALE, "ESTALE", "ネットワーク上のファイルが無効になりました"},
    {EPIPE, "EPIPE", "読み手のいないパイプに書き込もうとしました"},
};

// Retries a call that a signal interrupted.
template <typename Call>
auto Retry(Call call) {
    for (;;) {
        auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

bool Injected(tk::testing::FileFaultInjector::Call call) {
    auto* faults = tk::testing::CurrentFileFaultInjector();
    if (!faults || !faults->ShouldFail(call)) return false;
    errno = faults->Error();
    return true;
}

// Opened without waiting (a FIFO without its other end would block the panel), then made
// blocking again for the reads and writes.
int OpenNow(const char* path, int flags) {
    const int fd = Retry([&] { return ::open(path, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
    if (fd < 0) return -1;
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file that a chain of symbolic links ends in (the last path component only: directories
// on the way may be links, the rename works through them). A dangling link gives the name it
// points to, so that a new file appears there and the link stays.
std::string FollowLinks(std::string path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::array<char, 4096> link;
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return path;
        std::string to(link.data(), static_cast<std::size_t>(n));
        if (to.front() != '/' && path.find('/') != std::string::npos)
            to = DirectoryOf(path) + "/" + to;
        path = std::move(to);
    }
    return path;  // a loop: opening it reports ELOOP
}

// A new, empty file beside `target`, named after it, made exclusively; -1 with errno on
// failure.
int MakeTemporary(const std::string& target, mode_t mode, std::string& name) {
    static std::mt19937 random{std::random_device{}()};
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string stem = NameOf(target).substr(0, 200);  // room for the suffix within NAME_MAX
    if (stem.empty() || stem.front() != '.') stem.insert(stem.begin(), '.');
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix = ".tavio-";
        for (int i = 0; i < 6; ++i)
            suffix += kLetters[random() % (sizeof kLetters - 1)];
        name = DirectoryOf(target) + "/" + stem + suffix;
        const int fd = Retry([&] {
            return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        });
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

CString tk::SystemErrorText(int error) {
    for (const SystemError& e : kSystemErrors)
        if (e.number == error) return std::string(e.text) + " (" + e.name + ")";
    return "システムエラー " + std::to_string(error) + " (" + std::strerror(error) + ")";
}

CString CFileException::GetErrorMessage() const {
    const char* what = "ファイルを操作できませんでした.";
    switch (m_operation) {
        case none: break;
        case openRead: what = "ファイルを開けませんでした."; break;
        case create: what = "ファイルを作成できませんでした."; break;
        case reading: what = "ファイルを読み込めませんでした."; break;
        case writing: what = "ファイルに書き込めませんでした."; break;
    }
    CString text =
        std::string(what) + "\n\n" + m_strFileName + "\n\n" + tk::SystemErrorText(m_lOsError);
    if (m_targetKept) text += "\n\n元のファイルは変更されていません.";
    return text;
}

CFile::~CFile() {
    Abort();
}

void CFile::Fail(CFileException::Operation operation, int osError) {
    if (Failed()) return;  // the first failure is the one to report
    m_error.m_operation = operation;
    m_error.m_lOsError = osError;
    m_error.m_strFileName = m_path;
    m_error.m_targetKept = m_mode == Mode::replace && m_targetExisted;
}

bool CFile::Open(const CString& path, UINT flags, CFileException* error) {
    Abort();
    m_path = path;
    m_error = CFileException{};
    m_targetExisted = false;
    m_bytesRead = 0;
    const bool writing = (flags & modeWrite) != 0;

    if (!writing) {
        m_mode = Mode::reading;
        m_fd = OpenNow(path.c_str(), O_RDONLY);
        struct stat st;
        if (m_fd < 0) {
            Fail(CFileException::openRead, errno);
        } else if (::fstat(m_fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            Fail(CFileException::openRead, EISDIR);
        }
    } else {
        const std::string target = FollowLinks(path);
        struct stat st;
        if (::stat(target.c_str(), &st) == 0) {
            m_targetExisted = true;
            if (!S_ISREG(st.st_mode)) {
                // A device or a FIFO is written where it is; a rename would put a regular file
                // in place of the node. A directory refuses to be opened (EISDIR).
                m_mode = Mode::direct;
                m_fd = OpenNow(target.c_str(), O_WRONLY);
                if (m_fd < 0) Fail(CFileException::create, errno);
            } else {
                m_mode = Mode::replace;
                // A file the user may not write stays protected, as it would against a
                // direct write.
                if (::access(target.c_str(), W_OK) != 0) {
                    Fail(CFileException::create, errno);
                } else {
                    m_fd = MakeTemporary(target, S_IRUSR | S_IWUSR, m_temporary);
                    if (m_fd < 0) {
                        Fail(CFileException::create, errno);
                    } else {
                        // Owner first: changing it may clear the set-id bits that fchmod
                        // then restores. Neither failing costs any data, so neither is
                        // reported.
                        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
                            (void)!::fchown(m_fd, st.st_uid, st.st_gid);
                        (void)!::fchmod(m_fd, st.st_mode & 07777);
                    }
                }
            }
        } else if (errno == ENOENT) {
            // A new file: the temporary gets the permissions a newly created file gets.
            m_mode = Mode::replace;
            m_fd = MakeTemporary(target, 0666, m_temporary);
            if (m_fd < 0) Fail(CFileException::create, errno);
        } else {
            m_mode = Mode::replace;
            Fail(CFileException::create, errno);
        }
        m_target = target;
    }

    if (Failed()) {
        if (error) *error = m_error;
        Abort();  // Error() still tells what failed
        return false;
    }
    return true;
}

std::size_t CFile::Read(void* buffer, std::size_t count) {
    if (m_fd < 0 || m_mode != Mode::reading || Failed() || count == 0) return 0;
    if (Injected(tk::testing::FileFaultInjector::Call::read)) {
        Fail(CFileException::reading, errno);
        return 0;
    }
    if (m_readLimit != 0) {
        // One byte past the limit is asked for, so a file of exactly the limit still ends.
        const unsigned long long left = m_readLimit - m_bytesRead + 1;
        if (count > left) count = static_cast<std::size_t>(left);
    }
    const ssize_t n = Retry([&] { return ::read(m_fd, buffer, count); });
    if (n < 0) {
        Fail(CFileException::reading, errno);
        return 0;
    }
    m_bytesRead += static_cast<unsigned long long>(n);
    if (m_readLimit != 0 && m_bytesRead > m_readLimit) {
        Fail(CFileException::reading, EFBIG);
        return 0;
    }
    return static_cast<std::size_t>(n);
}

bool CFile::Write(const void* data, std::size_t size) {
    if (m_fd < 0 || m_mode == Mode::reading || m_mode == Mode::closed || Failed()) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        if (Injected(tk::testing::FileFaultInjector::Call::write)) {
            Fail(CFileException::writing, errno);
            return false;
        }
        const ssize_t n = Retry([&] { return ::write(m_fd, p, size); });
        if (n < 0) {
            Fail(CFileException::writing, errno);
            return false;
        }
        if (n == 0) {  // a device that takes nothing more
            Fail(CFileException::writing, ENOSPC);
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool CFile::Close() {
    if (m_fd < 0) {
        m_mode = Mode::closed;
        return !Failed();
    }
    const Mode mode = m_mode;
    if (mode == Mode::replace && !Failed()) {
        // Everything on the disk before the old file goes: a write error that the disk reports
        // only now still leaves the old file.
        if (Injected(tk::testing::FileFaultInjector::Call::sync) || ::fsync(m_fd) != 0)
            Fail(CFileException::writing, errno);
    }
    // Linux releases the descriptor whatever close says, so it is never closed twice.
    if (::close(m_fd) != 0 && mode != Mode::reading && errno != EINTR)
        Fail(CFileException::writing, errno);
    m_fd = -1;
    if (mode == Mode::replace && !Failed()) {
        if (Injected(tk::testing::FileFaultInjector::Call::replace) ||
            ::rename(m_temporary.c_str(), m_target.c_str()) != 0)
            Fail(CFileException::writing, errno);
        else
            m_temporary.clear();
    }
    ReleaseTemporary();
    m_mode = Mode::closed;
    return !Failed();
}

void CFile::Abort() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    ReleaseTemporary();
    m_mode = Mode::closed;
}

void CFile::ReleaseTemporary() {
    if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
    m_temporary.clear();
}

CFileStreamBuf::int_type CFileStreamBuf::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const std::size_t n = m_file.Read(m_buffer, kBufferSize);
    if (n == 0) return traits_type::eof();
    setg(m_buffer, m_buffer, m_buffer + n);
    return traits_type::to_int_type(*gptr());
}

CFileStreamBuf::int_type CFileStreamBuf::overflow(int_type ch) {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    return m_file.Write(&c, 1) ? ch : traits_type::eof();
}

std::streamsize CFileStreamBuf::xsputn(const char* data, std::streamsize count) {
    if (count <= 0) return 0;
    return m_file.Write(data, static_cast<std::size_t>(count)) ? count : 0;
}
