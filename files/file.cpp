#include "files/file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#endif

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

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
    {ETIMEDOUT, "ETIMEDOUT", "時間内に応答がありませんでした"},
};

// The most bytes of an old file that a save in place keeps to put back: far more than any
// memory map or listing. A bigger file is not written in place.
constexpr std::size_t kInPlaceLimit = 16u << 20;

tavio::testing::FileFaultInjector* g_faults = nullptr;

// Retries a call that a signal interrupted.
template <typename Call>
auto Retry(Call call) {
    for (;;) {
        auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

bool Injected(tavio::testing::FileFaultInjector::Call call) {
    if (!g_faults || !g_faults->ShouldFail(call)) return false;
    errno = g_faults->Error();
    return true;
}

void CloseQuietly(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool SetBlocking(int fd, bool blocking) {
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0) return false;
    return ::fcntl(fd, F_SETFL, blocking ? status & ~O_NONBLOCK : status | O_NONBLOCK) == 0;
}

#ifdef __EMSCRIPTEN__
// Under node (the WebAssembly build over node's file system), a descriptor of the program is
// one of its own table, standing for one of node's; the kernel knows node's. A descriptor of
// no node file (the in-memory file system of a page) stays as it is.
// clang-format off
EM_JS(int, TavioNodeDescriptor, (int fd), {
    var stream = FS.getStream(fd);
    return stream && stream.nfd !== undefined ? stream.nfd : fd;
});
// clang-format on
#endif

// The name under which the kernel reopens the file of a descriptor.
std::string ProcPath(int fd) {
#ifdef __EMSCRIPTEN__
    fd = TavioNodeDescriptor(fd);
#endif
    return "/proc/self/fd/" + std::to_string(fd);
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

// What fs.protected_symlinks refuses: following a link that lies in a sticky world-writable
// folder and belongs neither to the user nor to the folder's owner.
bool LinkIsProtected(const std::string& link, const struct stat& linkStat) {
    struct stat folder;
    if (::stat(DirectoryOf(link).c_str(), &folder) != 0) return false;
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return shared && linkStat.st_uid != ::geteuid() && linkStat.st_uid != folder.st_uid;
}

// EACCES when opening `path` would follow a link that fs.protected_symlinks refuses, else 0.
// Every component of the path is looked at (the kernel resolves the ones before it), and the
// chain of links that the last one starts is read, only to look at each link of it.
int ProtectedLinkError(const std::string& path) {
    std::string prefix;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        prefix = path.substr(0, slash);
        start = slash + 1;
        if (prefix.empty() || prefix.back() == '/') continue;
        struct stat st;
        if (::lstat(prefix.c_str(), &st) != 0) return 0;  // the open reports what is wrong
        if (!S_ISLNK(st.st_mode)) continue;
        if (LinkIsProtected(prefix, st)) return EACCES;
        if (slash != path.size()) continue;
        std::string link = prefix;
        for (int hop = 0; hop < 40 && S_ISLNK(st.st_mode); ++hop) {
            std::array<char, 4096> to;
            const ssize_t n = ::readlink(link.c_str(), to.data(), to.size());
            if (n <= 0 || static_cast<std::size_t>(n) >= to.size()) return 0;
            std::string next(to.data(), static_cast<std::size_t>(n));
            if (next.front() != '/') next = DirectoryOf(link) + "/" + next;
            link = std::move(next);
            if (::lstat(link.c_str(), &st) != 0) return 0;
            if (S_ISLNK(st.st_mode) && LinkIsProtected(link, st)) return EACCES;
        }
    }
    return 0;
}

// An unnamed file in the folder `dirFd`; -1 with errno on failure.
int MakeUnnamed(int dirFd, mode_t mode) {
    if (Injected(tavio::testing::FileFaultInjector::Call::unnamed)) return -1;
    return Retry([&] { return ::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode); });
}

bool NoUnnamedFiles(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// What fsync says of a file that cannot be synced (a pipe, a character device), as opposed to
// a write that failed.
bool CannotSync(int error) {
    return error == EINVAL || error == ENOTSUP || error == EROFS;
}

// A name beside `name` that is free now: ".NAME.tavio-XXXXXX".
std::string TemporaryName(const std::string& name) {
    static std::mt19937 random{std::random_device{}()};
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string stem = name.substr(0, 200);  // room for the suffix within NAME_MAX
    if (stem.empty() || stem.front() != '.') stem.insert(stem.begin(), '.');
    std::string suffix = ".tavio-";
    for (int i = 0; i < 6; ++i)
        suffix += kLetters[random() % (sizeof kLetters - 1)];
    return stem + suffix;
}

// A new, empty file named after `name` in `dirFd`, made exclusively; -1 with errno.
int MakeNamed(int dirFd, const std::string& name, mode_t mode, std::string& made) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        made = TemporaryName(name);
        const int fd = Retry([&] {
            return ::openat(dirFd, made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                            mode);
        });
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool WriteAllAt(int fd, const char* data, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = Retry([&] { return ::pwrite(fd, data, size, offset); });
        if (n <= 0) return false;
        data += n;
        offset += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

namespace tavio {

CString SystemErrorText(int error) {
    for (const SystemError& e : kSystemErrors)
        if (e.number == error) return std::string(e.text) + " (" + e.name + ")";
    return "システムエラー " + std::to_string(error) + " (" + std::strerror(error) + ")";
}

void IgnoreFileSignals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

namespace testing {
FileFaultInjector::FileFaultInjector(Call call, int error, int after)
    : m_call(call), m_error(error), m_after(after) {
    g_faults = this;
}
FileFaultInjector::~FileFaultInjector() {
    if (g_faults == this) g_faults = nullptr;
}
FileFaultInjector* CurrentFileFaultInjector() {
    return g_faults;
}
}  // namespace testing

}  // namespace tavio

CString CFileException::GetErrorMessage() const {
    const char* what = "ファイルを操作できませんでした.";
    switch (m_operation) {
        case none: break;
        case openRead: what = "ファイルを開けませんでした."; break;
        case create: what = "ファイルを作成できませんでした."; break;
        case reading: what = "ファイルを読み込めませんでした."; break;
        case writing: what = "ファイルに書き込めませんでした."; break;
    }
    CString reason = tavio::SystemErrorText(m_lOsError);
    if (m_lOsError == ETIMEDOUT && m_waitedSeconds > 0)
        reason =
            std::to_string(m_waitedSeconds) + " 秒待ってもデータが届きませんでした (ETIMEDOUT)";
    CString text = std::string(what) + "\n\n" + m_strFileName + "\n\n" + reason;
    switch (m_old) {
        case Old::none: break;
        case Old::kept: text += "\n\n元のファイルは変更されていません."; break;
        case Old::restored: text += "\n\n元のファイルの内容を書き戻しました."; break;
        case Old::lost: text += "\n\n元のファイルの内容を書き戻せませんでした."; break;
    }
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
    m_error.m_old = m_targetExisted && m_way != Way::direct ? CFileException::Old::kept
                                                            : CFileException::Old::none;
}

bool CFile::Open(const CString& path, unsigned flags, CFileException* error) {
    Abort();
    m_way = Way::none;
    m_path = path;
    m_error = CFileException{};
    m_targetExisted = false;
    m_bytesRead = 0;
    m_written = 0;
    m_pending = -1;
    m_ownsFd = true;
    if (flags & modeWrite)
        OpenForWriting();
    else
        OpenForReading(flags);
    if (Failed()) {
        if (error) *error = m_error;
        Abort();  // Error() still tells what failed
        return false;
    }
    return true;
}

void CFile::Attach(int fd, const CString& name) {
    Abort();
    m_path = name;
    m_error = CFileException{};
    m_bytesRead = 0;
    m_pending = -1;
    m_fd = fd;
    m_ownsFd = false;
    m_way = Way::reading;
}

void CFile::OpenForReading(unsigned flags) {
    m_way = Way::reading;
    const bool noWait = (flags & modeNoWait) != 0;
    m_fd = Retry([&] {
        return ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY |
                                          (noWait || m_writerTimeout > 0 ? O_NONBLOCK : 0));
    });
    struct stat st;
    if (m_fd < 0) return Fail(CFileException::openRead, errno);
    if (::fstat(m_fd, &st) != 0) return Fail(CFileException::openRead, errno);
    if (S_ISDIR(st.st_mode)) return Fail(CFileException::openRead, EISDIR);
    if (S_ISFIFO(st.st_mode) && !noWait && m_writerTimeout > 0 && !WaitForWriter()) return;
    m_nonBlocking = !S_ISREG(st.st_mode) && m_dataTimeout > 0;
    if (!SetBlocking(m_fd, !m_nonBlocking)) Fail(CFileException::openRead, errno);
}

// The FIFO is open without waiting; a writer has come once a read finds data (kept as the
// pending byte) or finds none yet (EAGAIN), or once poll sees a writer that came and went.
bool CFile::WaitForWriter() {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_writerTimeout);
    for (;;) {
        unsigned char byte;
        const ssize_t n = ::read(m_fd, &byte, 1);
        if (n == 1) {
            m_pending = byte;
            return true;
        }
        if (n < 0 && errno == EAGAIN) return true;
        if (n < 0 && errno != EINTR) {
            Fail(CFileException::openRead, errno);
            return false;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            Fail(CFileException::openRead, ETIMEDOUT);
            m_error.m_waitedSeconds = (m_writerTimeout + 999) / 1000;
            return false;
        }
        // A writer that writes wakes the poll at once; one that only opens is seen by the next
        // read, a slice later.
        pollfd p{m_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count() < 50 ? left.count() : 50));
        if (r > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN)) return true;  // came, went
    }
}

// Without waiting; a FIFO without a reader (ENXIO) is tried again every 50 ms until a reader
// comes or the reader timeout has passed (ETIMEDOUT).
int CFile::OpenFifoForWriting(int pathFd) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_readerTimeout);
    for (;;) {
        const int fd = Retry([&] {
            return ::open(ProcPath(pathFd).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        });
        if (fd >= 0 || errno != ENXIO || m_readerTimeout <= 0) return fd;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        ::poll(nullptr, 0, static_cast<int>(left.count() < 50 ? left.count() : 50));
    }
}

void CFile::OpenForWriting() {
    if (const int refused = ProtectedLinkError(m_path); refused != 0)
        return Fail(CFileException::create, refused);
    int pathFd = Retry([&] { return ::open(m_path.c_str(), O_PATH | O_CLOEXEC); });
    if (pathFd < 0) {
        if (errno != ENOENT) return Fail(CFileException::create, errno);
        struct stat link;
        if (::lstat(m_path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            // A dangling link: the kernel makes the file it points to. It is written in place
            // and removed again if the save fails.
            m_way = Way::createdThroughLink;
            m_fd = Retry([&] {
                return ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
            });
            if (m_fd < 0) return Fail(CFileException::create, errno);
            if (::fstat(m_fd, &m_target) != 0) return Fail(CFileException::create, errno);
            std::array<char, 4096> made;
            const ssize_t n = ::readlink(ProcPath(m_fd).c_str(), made.data(), made.size());
            if (n > 0 && static_cast<std::size_t>(n) < made.size())
                m_name.assign(made.data(), static_cast<std::size_t>(n));
            return;
        }
        // A new file: named only once it is complete, so nothing is left behind.
        m_name = NameOf(m_path);
        m_dirFd = Retry(
            [&] { return ::open(DirectoryOf(m_path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
        if (m_dirFd < 0) return Fail(CFileException::create, errno);
        m_way = Way::replaced;
        m_fd = MakeUnnamed(m_dirFd, 0666);
        if (m_fd < 0 && NoUnnamedFiles(errno)) {
            m_way = Way::renamed;
            m_fd = MakeNamed(m_dirFd, m_name, 0666, m_temporary);
        }
        if (m_fd < 0) Fail(CFileException::create, errno);
        return;
    }
    struct stat st;
    if (::fstat(pathFd, &st) != 0) {
        Fail(CFileException::create, errno);
    } else if (S_ISDIR(st.st_mode)) {
        Fail(CFileException::create, EISDIR);
    } else if (!S_ISREG(st.st_mode)) {
        // A device or a FIFO is written where it is; a rename would put a regular file in place
        // of the node. Opened without waiting: a FIFO without a reader fails at once (ENXIO).
        m_targetExisted = true;
        m_way = Way::direct;
        m_fd = OpenFifoForWriting(pathFd);
        if (m_fd < 0) {
            const bool timedOut = errno == ETIMEDOUT;
            Fail(CFileException::create, errno);
            if (timedOut) m_error.m_waitedSeconds = (m_readerTimeout + 999) / 1000;
        } else if (!SetBlocking(m_fd, true)) {
            Fail(CFileException::create, errno);
        }
    } else {
        m_targetExisted = true;
        m_target = st;
        ReplaceOrWriteInPlace(pathFd, st);
    }
    ::close(pathFd);
}

// An existing regular file: replaced where that keeps its owner, group and hard links and the
// folder allows it, written in place otherwise.
void CFile::ReplaceOrWriteInPlace(int pathFd, const struct stat& st) {
    // A file the user may not write stays protected, as it would against a direct write.
#ifdef __EMSCRIPTEN__
    // Node's file system refuses access() through /proc whatever the file's permissions: the
    // path that was opened is asked instead.
    if (::access(m_path.c_str(), W_OK) != 0) return Fail(CFileException::create, errno);
#else
    if (::access(ProcPath(pathFd).c_str(), W_OK) != 0) return Fail(CFileException::create, errno);
#endif
    std::array<char, 4096> reached;
    const ssize_t n = ::readlink(ProcPath(pathFd).c_str(), reached.data(), reached.size());
    bool replace = st.st_nlink == 1 && n > 0 && static_cast<std::size_t>(n) < reached.size() &&
                   reached[0] == '/';
    if (replace) {
        const std::string real(reached.data(), static_cast<std::size_t>(n));
        m_name = NameOf(real);
        m_dirFd = Retry(
            [&] { return ::open(DirectoryOf(real).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
        replace = m_dirFd >= 0;
    }
    if (replace) {
        m_way = Way::replaced;
        m_fd = MakeUnnamed(m_dirFd, S_IRUSR | S_IWUSR);
        if (m_fd < 0 && NoUnnamedFiles(errno)) {
            m_way = Way::renamed;
            m_fd = MakeNamed(m_dirFd, m_name, S_IRUSR | S_IWUSR, m_temporary);
        }
        struct stat made;
        replace = m_fd >= 0 && ::fstat(m_fd, &made) == 0;
        // The owner and group go over first: changing them clears set-id bits, which the
        // permissions set after the last write bring back.
        if (replace && (made.st_uid != st.st_uid || made.st_gid != st.st_gid))
            replace = ::fchown(m_fd, st.st_uid, st.st_gid) == 0;
        if (!replace) {
            CloseQuietly(m_fd);
            if (!m_temporary.empty()) ::unlinkat(m_dirFd, m_temporary.c_str(), 0);
            m_temporary.clear();
            CloseQuietly(m_dirFd);
        }
    }
    if (!replace) StartInPlace(pathFd, st);
}

bool CFile::StartInPlace(int pathFd, const struct stat& st) {
    m_way = Way::inPlace;
    if (static_cast<unsigned long long>(st.st_size) > kInPlaceLimit) {
        Fail(CFileException::create, EFBIG);
        return false;
    }
    int in = Retry([&] { return ::open(ProcPath(pathFd).c_str(), O_RDONLY | O_CLOEXEC); });
    if (in < 0) {
        Fail(CFileException::create, errno);
        return false;
    }
    m_old = std::make_unique<std::string>();
    std::array<char, 65536> chunk;
    for (;;) {
        const ssize_t got = Retry([&] { return ::read(in, chunk.data(), chunk.size()); });
        if (got < 0) {
            Fail(CFileException::create, errno);
            ::close(in);
            return false;
        }
        if (got == 0) break;
        m_old->append(chunk.data(), static_cast<std::size_t>(got));
        if (m_old->size() > kInPlaceLimit) {
            Fail(CFileException::create, EFBIG);
            ::close(in);
            return false;
        }
    }
    ::close(in);
    m_fd = Retry([&] { return ::open(ProcPath(pathFd).c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY); });
    if (m_fd < 0) {
        Fail(CFileException::create, errno);
        return false;
    }
    return true;
}

std::size_t CFile::Read(void* buffer, std::size_t count) {
    if (m_fd < 0 || m_way != Way::reading || Failed() || count == 0) return 0;
    if (Injected(tavio::testing::FileFaultInjector::Call::read)) {
        Fail(CFileException::reading, errno);
        return 0;
    }
    if (m_readLimit != 0) {
        // One byte past the limit is asked for, so a file of exactly the limit still ends.
        const unsigned long long left = m_readLimit - m_bytesRead + 1;
        if (count > left) count = static_cast<std::size_t>(left);
    }
    ssize_t n;
    if (m_pending >= 0) {
        *static_cast<unsigned char*>(buffer) = static_cast<unsigned char>(m_pending);
        m_pending = -1;
        n = 1;
    } else {
        for (;;) {
            n = Retry([&] { return ::read(m_fd, buffer, count); });
            if (n >= 0 || errno != EAGAIN || !m_nonBlocking) break;
            pollfd p{m_fd, POLLIN, 0};
            const int r = Retry([&] { return ::poll(&p, 1, m_dataTimeout); });
            if (r < 0) break;
            if (r == 0) {
                Fail(CFileException::reading, ETIMEDOUT);
                m_error.m_waitedSeconds = (m_dataTimeout + 999) / 1000;
                return 0;
            }
        }
    }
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
    if (m_fd < 0 || m_way == Way::reading || m_way == Way::none || Failed()) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        if (Injected(tavio::testing::FileFaultInjector::Call::write)) {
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
        m_written += static_cast<unsigned long long>(n);
    }
    return true;
}

// Everything on the disk, then the file under its name. False (Failed()) when a step failed.
bool CFile::PutInPlace() {
    const bool existing = m_way == Way::inPlace || (m_targetExisted && m_way != Way::direct);
    if (m_way == Way::inPlace && ::ftruncate(m_fd, static_cast<off_t>(m_written)) != 0) {
        Fail(CFileException::writing, errno);
        return false;
    }
    // After the last write, which clears set-id bits. A file of another owner written in place
    // may refuse it; its permissions are then what the write left.
    if (existing) (void)!::fchmod(m_fd, m_target.st_mode & 07777);
    // A write error that the disk reports only now still leaves the old file. A FIFO or a
    // device has nothing to sync: these errors say only that, once its bytes were taken.
    if (Injected(tavio::testing::FileFaultInjector::Call::sync) ||
        (::fsync(m_fd) != 0 && !(m_way == Way::direct && CannotSync(errno)))) {
        Fail(CFileException::writing, errno);
        return false;
    }
    if (m_way != Way::replaced && m_way != Way::renamed) return true;
    if (Injected(tavio::testing::FileFaultInjector::Call::replace)) {
        Fail(CFileException::writing, errno);
        return false;
    }
    if (m_way == Way::renamed) {
        if (::renameat(m_dirFd, m_temporary.c_str(), m_dirFd, m_name.c_str()) != 0) {
            Fail(CFileException::writing, errno);
            return false;
        }
        m_temporary.clear();
        return true;
    }
    const std::string self = ProcPath(m_fd);
    if (!m_targetExisted) {
        if (::linkat(AT_FDCWD, self.c_str(), m_dirFd, m_name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            Fail(CFileException::writing, errno);
            return false;
        }
        return true;
    }
    std::string name;
    for (int attempt = 0;; ++attempt) {
        name = TemporaryName(m_name);
        if (::linkat(AT_FDCWD, self.c_str(), m_dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
        if (errno != EEXIST || attempt == 100) {
            Fail(CFileException::writing, errno);
            return false;
        }
    }
    if (::renameat(m_dirFd, name.c_str(), m_dirFd, m_name.c_str()) != 0) {
        Fail(CFileException::writing, errno);
        ::unlinkat(m_dirFd, name.c_str(), 0);
        return false;
    }
    return true;
}

// A save in place that failed: the old bytes go back.
void CFile::Restore() {
    if (m_way == Way::inPlace && m_old && m_written > 0) {
        const bool back = WriteAllAt(m_fd, m_old->data(), m_old->size(), 0) &&
                          ::ftruncate(m_fd, static_cast<off_t>(m_old->size())) == 0 &&
                          ::fsync(m_fd) == 0;
        (void)!::fchmod(m_fd, m_target.st_mode & 07777);
        m_error.m_old = back ? CFileException::Old::restored : CFileException::Old::lost;
    }
    if (m_way == Way::createdThroughLink && !m_name.empty()) {
        // Only the file this save made, unchanged by anyone else since.
        struct stat now;
        if (::lstat(m_name.c_str(), &now) == 0 && now.st_ino == m_target.st_ino &&
            now.st_dev == m_target.st_dev &&
            static_cast<unsigned long long>(now.st_size) <= m_written)
            ::unlink(m_name.c_str());
    }
}

bool CFile::Close() {
    if (m_fd < 0) {
        Release();
        return !Failed();
    }
    if (m_way != Way::reading) {
        if (!Failed()) PutInPlace();
        if (Failed()) Restore();
    }
    // Linux releases the descriptor whatever close says, so it is never closed twice.
    const bool owned = m_ownsFd;
    const int fd = m_fd;
    m_fd = -1;
    if (owned && ::close(fd) != 0 && m_way != Way::reading && errno != EINTR)
        Fail(CFileException::writing, errno);
    Release();
    return !Failed();
}

void CFile::Abort() {
    if (m_fd >= 0 && m_way != Way::reading && m_way != Way::none) {
        if (!Failed()) {  // a write not ended by Close
            m_error.m_operation = CFileException::writing;
            m_error.m_lOsError = ECANCELED;
        }
        Restore();
    }
    if (m_fd >= 0 && m_ownsFd) ::close(m_fd);
    m_fd = -1;
    Release();
}

void CFile::Release() {
    if (!m_temporary.empty() && m_dirFd >= 0) ::unlinkat(m_dirFd, m_temporary.c_str(), 0);
    m_temporary.clear();
    CloseQuietly(m_dirFd);
    m_old.reset();
    m_name.clear();
    m_nonBlocking = false;
    m_pending = -1;
}

CFileStreamBuf::CFileStreamBuf(CFile& file, std::size_t bufferSize)
    : m_file(file), m_size(bufferSize), m_buffer(new char[bufferSize]) {
    setg(m_buffer.get(), m_buffer.get(), m_buffer.get());
}

CFileStreamBuf::int_type CFileStreamBuf::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (m_beforeRead) m_beforeRead();
    const std::size_t n = m_file.Read(m_buffer.get(), m_size);
    if (n == 0) return traits_type::eof();
    setg(m_buffer.get(), m_buffer.get(), m_buffer.get() + n);
    return traits_type::to_int_type(*gptr());
}

bool CFileStreamBuf::SkipByteOrderMark() {
    static constexpr char kMark[] = "\xEF\xBB\xBF";
    // The first bytes may come in pieces (a pipe): gathered at the front of the buffer until
    // they either differ from the mark or are all of it.
    char* begin = m_buffer.get();
    std::size_t have = static_cast<std::size_t>(egptr() - gptr());
    if (gptr() != begin) std::memmove(begin, gptr(), have);
    setg(begin, begin, begin + have);
    while (have < 3 && std::memcmp(begin, kMark, have) == 0) {
        if (m_beforeRead) m_beforeRead();
        const std::size_t n = m_file.Read(begin + have, m_size - have);
        if (n == 0) break;
        have += n;
        setg(begin, begin, begin + have);
    }
    if (have < 3 || std::memcmp(begin, kMark, 3) != 0) return false;
    setg(begin, begin + 3, begin + have);
    return true;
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
