#include "files/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "files/attributes.h"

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

// What a save to a path writes: the folder it names, opened once, and the name in it.
struct Reached {
    int dirFd = -1;    // O_PATH; owned by whoever takes it
    std::string name;  // in dirFd
    int fd = -1;       // what is there (O_PATH, never a link), or -1 when nothing is
    struct stat st {};
};

constexpr int kMaxLinks = 40;  // as many as the kernel follows

// Finds the folder and name that a save to `path` writes, as the kernel would find them: the
// folder of the path is opened once; while the name there is a symbolic link, its target is
// taken (a relative one against the link's folder), its folder opened and its name looked at,
// at most 40 times. A link in a sticky world-writable folder that belongs neither to the user
// nor to the folder's owner is refused as fs.protected_symlinks refuses it, whatever that
// setting says here. 0, or the errno that ends the save; `r` holds what was reached so far.
int Reach(const std::string& path, Reached& r) {
    std::string target = path;
    for (int links = 0;;) {
        const std::string name = NameOf(target);
        const int base = links == 0 || target.front() == '/' ? AT_FDCWD : r.dirFd;
        if (name.empty() || name == "." || name == "..") {
            // "x/", ".", "..": a folder, or no file at all.
            const int fd =
                Retry([&] { return ::openat(base, target.c_str(), O_PATH | O_CLOEXEC); });
            if (fd < 0) return errno;
            struct stat st;
            const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
            ::close(fd);
            return folder ? EISDIR : ENOTDIR;
        }
        // The folders on the way are the kernel's to follow; the links among them are checked
        // against the same rule where they are named from the root or the working folder.
        if (base == AT_FDCWD)
            if (const int refused = ProtectedLinkError(DirectoryOf(target)); refused != 0)
                return refused;
        const std::string folderPath = DirectoryOf(target);
        const int folder = Retry(
            [&] { return ::openat(base, folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
        if (folder < 0) return errno;
        CloseQuietly(r.dirFd);
        r.dirFd = folder;
        r.name = name;
        const int fd =
            Retry([&] { return ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); });
        if (fd < 0) return errno == ENOENT ? 0 : errno;
        if (::fstat(fd, &r.st) != 0) {
            const int error = errno;
            ::close(fd);
            return error;
        }
        if (!S_ISLNK(r.st.st_mode)) {
            r.fd = fd;
            return 0;
        }
        struct stat where;
        const bool shared =
            ::fstat(folder, &where) == 0 && (where.st_mode & S_ISVTX) && (where.st_mode & S_IWOTH);
        if (shared && r.st.st_uid != ::geteuid() && r.st.st_uid != where.st_uid) {
            ::close(fd);
            return EACCES;
        }
        if (++links > kMaxLinks) {
            ::close(fd);
            return ELOOP;
        }
        std::array<char, 4096> to;
        const ssize_t n = ::readlinkat(fd, "", to.data(), to.size());
        const int error = errno;
        ::close(fd);
        if (n < 0) return error;
        if (n == 0) return ENOENT;
        if (static_cast<std::size_t>(n) >= to.size()) return ENAMETOOLONG;
        target.assign(to.data(), static_cast<std::size_t>(n));
    }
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

constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kSuffixLetters = 6;

// The start of the temporaries of a save to `name`: ".NAME.tavio-", NAME cut to leave room for
// the suffix within NAME_MAX.
std::string TemporaryStem(const std::string& name) {
    std::string stem = name.substr(0, 200);
    if (stem.empty() || stem.front() != '.') stem.insert(stem.begin(), '.');
    return stem + ".tavio-";
}

// A name beside `name` that is free now: ".NAME.tavio-XXXXXX".
std::string TemporaryName(const std::string& name) {
    static std::mt19937 random{std::random_device{}()};
    std::string made = TemporaryStem(name);
    for (std::size_t i = 0; i < kSuffixLetters; ++i)
        made += kLetters[random() % (sizeof kLetters - 1)];
    return made;
}

// Removes what earlier saves to `name` left in `dirFd` when killed between naming their
// temporary and renaming it: ".NAME.tavio-XXXXXX", a regular file of this user with no other
// name, unchanged for over an hour (a save in progress is never that old).
void RemoveStaleTemporaries(int dirFd, const std::string& name) {
    const std::string stem = TemporaryStem(name);
    const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* folder = ::fdopendir(fd);
    if (!folder) {
        ::close(fd);
        return;
    }
    const auto hourAgo =
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) - 3600;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string entryName = entry->d_name;
        if (entryName.size() != stem.size() + kSuffixLetters || !entryName.starts_with(stem) ||
            entryName.find_first_not_of(kLetters, stem.size()) != std::string::npos)
            continue;
        struct stat st;
        if (::fstatat(dirFd, entryName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1 &&
            st.st_mtime < hourAgo)
            ::unlinkat(dirFd, entryName.c_str(), 0);
    }
    ::closedir(folder);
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
    m_touched = false;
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
    Reached r;
    const int error = Reach(m_path, r);
    m_dirFd = r.dirFd;  // released with the file
    m_name = r.name;
    if (error != 0) {
        CloseQuietly(r.fd);
        return Fail(CFileException::create, error);
    }
    // A file that another program removed since it was reached (no name left) is no target:
    // writing it in place would go nowhere. The name is made afresh.
    if (r.fd >= 0 && S_ISREG(r.st.st_mode) && r.st.st_nlink == 0) CloseQuietly(r.fd);
    if (r.fd < 0) {
        // A new file (also the target of a dangling link): named only once it is complete, so
        // nothing is left behind.
        m_way = Way::replaced;
        m_fd = MakeUnnamed(m_dirFd, 0666);
        if (m_fd < 0 && NoUnnamedFiles(errno)) {
            m_way = Way::renamed;
            m_fd = MakeNamed(m_dirFd, m_name, 0666, m_temporary);
        }
        if (m_fd < 0) Fail(CFileException::create, errno);
        return;
    }
    const struct stat& st = r.st;
    if (S_ISDIR(st.st_mode)) {
        Fail(CFileException::create, EISDIR);
    } else if (!S_ISREG(st.st_mode)) {
        // A device or a FIFO is written where it is; a rename would put a regular file in place
        // of the node. Opened without waiting: a FIFO without a reader fails at once (ENXIO).
        m_targetExisted = true;
        m_way = Way::direct;
        m_fd = OpenFifoForWriting(r.fd);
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
        ReplaceOrWriteInPlace(r.fd, st);
    }
    ::close(r.fd);
}

// An existing regular file: replaced where that keeps its owner, group, hard links, ACLs and
// extended attributes and the folder allows it, written in place otherwise.
void CFile::ReplaceOrWriteInPlace(int pathFd, const struct stat& st) {
    // A file the user may not write stays protected, as it would against a direct write.
    const std::string self = ProcPath(pathFd);
#ifdef __EMSCRIPTEN__
    // Node's file system refuses access() through /proc whatever the file's permissions: the
    // path that was opened is asked instead.
    if (::access(m_path.c_str(), W_OK) != 0) return Fail(CFileException::create, errno);
#else
    if (::access(self.c_str(), W_OK) != 0) return Fail(CFileException::create, errno);
#endif
    bool replace = st.st_nlink == 1;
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
        // The ACL and the other attributes, before the file takes the name. An ACL's mask is
        // the group bits of the mode, so the permissions set at the end leave it as it was.
        if (replace)
            replace = !Injected(tavio::testing::FileFaultInjector::Call::attributes) &&
                      tavio::files::CopyExtendedAttributes(self.c_str(), m_fd);
        if (!replace) {
            CloseQuietly(m_fd);
            if (!m_temporary.empty()) ::unlinkat(m_dirFd, m_temporary.c_str(), 0);
            m_temporary.clear();
        }
    }
    if (!replace) StartInPlace(pathFd, st);
}

// The file that was reached, opened for reading and writing; its old bytes are kept to be put
// back if the save fails.
bool CFile::StartInPlace(int pathFd, const struct stat& st) {
    m_way = Way::inPlace;
    if (static_cast<unsigned long long>(st.st_size) > kInPlaceLimit) {
        Fail(CFileException::create, EFBIG);
        return false;
    }
    m_fd = Retry([&] { return ::open(ProcPath(pathFd).c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY); });
    if (m_fd < 0) {
        Fail(CFileException::create, errno);
        return false;
    }
    m_old = std::make_unique<std::string>();
    std::array<char, 65536> chunk;
    for (;;) {
        const ssize_t got = Retry([&] {
            return ::pread(m_fd, chunk.data(), chunk.size(), static_cast<off_t>(m_old->size()));
        });
        if (got < 0) {
            Fail(CFileException::create, errno);
            return false;
        }
        if (got == 0) break;
        m_old->append(chunk.data(), static_cast<std::size_t>(got));
        if (m_old->size() > kInPlaceLimit) {
            Fail(CFileException::create, EFBIG);
            return false;
        }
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
        m_touched = true;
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
    using Call = tavio::testing::FileFaultInjector::Call;
    const bool existing = m_way == Way::inPlace || (m_targetExisted && m_way != Way::direct);
    if (m_way == Way::inPlace) {
        m_touched = true;
        if (Injected(Call::truncate) || ::ftruncate(m_fd, static_cast<off_t>(m_written)) != 0) {
            Fail(CFileException::writing, errno);
            return false;
        }
    }
    // After the last write, which clears set-id bits. A file of another owner written in place
    // may refuse it; its permissions are then what the write left.
    if (existing) (void)!::fchmod(m_fd, m_target.st_mode & 07777);
    // A write error that the disk reports only now still leaves the old file. A FIFO or a
    // device has nothing to sync: these errors say only that, once its bytes were taken.
    if (Injected(Call::sync) ||
        (::fsync(m_fd) != 0 && !(m_way == Way::direct && CannotSync(errno)))) {
        Fail(CFileException::writing, errno);
        return false;
    }
    if (m_way != Way::replaced && m_way != Way::renamed) return true;
    // Named in the folder that was opened at the start, under the name the user chose (or the
    // one their link leads to), whatever another program has done to that name since.
    std::string name = m_temporary;
    if (m_way == Way::replaced) {
        const std::string self = ProcPath(m_fd);
        bool linked = false;
        if (!m_targetExisted) {
            if (Injected(Call::replace)) {
                Fail(CFileException::writing, errno);
                return false;
            }
            if (::linkat(AT_FDCWD, self.c_str(), m_dirFd, m_name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return true;
            // Made by someone else meanwhile: the save still goes to the user's name.
            if (errno != EEXIST) {
                Fail(CFileException::writing, errno);
                return false;
            }
        }
        for (int attempt = 0; !linked; ++attempt) {
            name = TemporaryName(m_name);
            if (Injected(Call::replace)) {
                Fail(CFileException::writing, errno);
                return false;
            }
            linked =
                ::linkat(AT_FDCWD, self.c_str(), m_dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
            if (!linked && (errno != EEXIST || attempt == 100)) {
                Fail(CFileException::writing, errno);
                return false;
            }
        }
    }
    if (Injected(Call::rename) || ::renameat(m_dirFd, name.c_str(), m_dirFd, m_name.c_str()) != 0) {
        Fail(CFileException::writing, errno);
        ::unlinkat(m_dirFd, name.c_str(), 0);
        m_temporary.clear();
        return false;
    }
    m_temporary.clear();
    RemoveStaleTemporaries(m_dirFd, m_name);
    return true;
}

// A save in place that failed: whatever differs from the old bytes is written back, and the
// file is read again to tell the user what is true (kept, restored or not restored).
void CFile::Restore() {
    if (m_way != Way::inPlace || !m_old || m_fd < 0 || !m_touched) return;
    const std::string& old = *m_old;
    bool changed = false;
    bool back = true;
    std::array<char, 65536> chunk;
    struct stat st;
    if (::fstat(m_fd, &st) != 0) back = false;
    // Only the bytes that differ: a file-size limit below the old size (ulimit -f) still lets
    // the ones before it go back.
    for (std::size_t at = 0; back && at < old.size(); at += chunk.size()) {
        const std::size_t want = std::min(chunk.size(), old.size() - at);
        const ssize_t got =
            Retry([&] { return ::pread(m_fd, chunk.data(), want, static_cast<off_t>(at)); });
        if (got < 0) {
            back = false;
            break;
        }
        const std::size_t have = static_cast<std::size_t>(got);
        std::size_t first = 0;
        while (first < have && chunk[first] == old[at + first])
            ++first;
        if (first == want) continue;
        std::size_t last = want;
        while (last > first && last <= have && chunk[last - 1] == old[at + last - 1])
            --last;
        changed = true;
        back =
            !Injected(tavio::testing::FileFaultInjector::Call::restore) &&
            WriteAllAt(m_fd, old.data() + at + first, last - first, static_cast<off_t>(at + first));
    }
    if (back && static_cast<unsigned long long>(st.st_size) != old.size()) {
        changed = true;
        back = ::ftruncate(m_fd, static_cast<off_t>(old.size())) == 0;
    }
    if (back && changed) back = ::fsync(m_fd) == 0;
    (void)!::fchmod(m_fd, m_target.st_mode & 07777);
    // The verdict is the file as it is now.
    if (back) back = ::fstat(m_fd, &st) == 0 && static_cast<std::size_t>(st.st_size) == old.size();
    for (std::size_t at = 0; back && at < old.size(); at += chunk.size()) {
        const std::size_t want = std::min(chunk.size(), old.size() - at);
        const ssize_t got =
            Retry([&] { return ::pread(m_fd, chunk.data(), want, static_cast<off_t>(at)); });
        back = got == static_cast<ssize_t>(want) &&
               std::memcmp(chunk.data(), old.data() + at, want) == 0;
    }
    if (!back)
        m_error.m_old = CFileException::Old::lost;
    else
        m_error.m_old = changed ? CFileException::Old::restored : CFileException::Old::kept;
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
    // Linux releases the descriptor whatever close says, so it is never closed twice. A write
    // was synced before: what close may say then changes nothing on the disk.
    const bool owned = m_ownsFd;
    const int fd = m_fd;
    m_fd = -1;
    if (owned) ::close(fd);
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
