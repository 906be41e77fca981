// CFile's saves as the kernel and other users see them: what a kill leaves, links, set-id bits,
// folders that others share, and the descriptor waits of FIFOs. Cases that need another user
// run their save in a child process as `nobody` when the test runs as root, and are skipped,
// with the reason, otherwise.
#include "files/file.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_seed.h"

namespace {

namespace fs = std::filesystem;
using tavio::testing::FileFaultInjector;

constexpr uid_t kThirdUser = 40123;  // owns nothing on this machine but what the tests give it
constexpr gid_t kTeamGroup = 40124;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

struct stat Stat(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

// Saves `text` to `path` with CFile; "" on success, else the message for the user.
std::string Save(const fs::path& path, const std::string& text, CFile::Way* way = nullptr) {
    CFile file;
    CFileException error;
    if (!file.Open(path.string(), CFile::modeCreate | CFile::modeWrite, &error))
        return error.GetErrorMessage();
    file.Write(text.data(), text.size());
    const bool closed = file.Close();
    if (way) *way = file.GetWay();
    return closed ? std::string() : file.Error().GetErrorMessage();
}

// Runs `body` in a child process, as `uid` with the given groups when asked; what it returns
// comes back ("" for success). Exits of the child by a signal come back as "signal N".
std::string InChild(const std::function<std::string()>& body, uid_t uid = ::geteuid(),
                    gid_t gid = ::getegid(), std::vector<gid_t> groups = {}) {
    int channel[2];
    if (::pipe(channel) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string result;
        if (uid != ::geteuid() && (::setgroups(groups.size(), groups.data()) != 0 ||
                                   ::setgid(gid) != 0 || ::setuid(uid) != 0))
            result = std::string("cannot become the other user: ") + std::strerror(errno);
        else
            result = body();
        (void)!::write(channel[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string result;
    char buffer[512];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return result;
}

class FileTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tavio-file-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        ::chmod(dir.c_str(), 0755);  // other users reach the folders inside
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody) {
            nobodyUid = nobody->pw_uid;
            nobodyGid = nobody->pw_gid;
        }
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // The reason another user cannot be tried here, or "".
    std::string NoOtherUser() const {
        if (::geteuid() != 0) return "the test runs as a normal user and cannot become another";
        if (nobodyUid == 0) return "this machine has no user nobody";
        return "";
    }
    // The names in `folder` other than `except`.
    static std::vector<std::string> Others(const fs::path& folder, const std::string& except) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename() != except) names.push_back(entry.path().filename());
        return names;
    }

    fs::path dir;
    uid_t nobodyUid = 0;
    gid_t nobodyGid = 0;
};

#define REQUIRE_OTHER_USER()                                                          \
    do {                                                                              \
        if (const std::string why = NoOtherUser(); !why.empty()) GTEST_SKIP() << why; \
    } while (false)

TEST_F(FileTest, ReplacingKeepsPermissionsAndLeavesNothingBehind) {
    const fs::path path = dir / "kept.map";
    WriteAll(path, "old\n");
    ::chmod(path.c_str(), 0604);
    CFile::Way way{};
    EXPECT_EQ(Save(path, "new\n", &way), "");
    EXPECT_EQ(way, CFile::Way::replaced);
    EXPECT_EQ(ReadAll(path), "new\n");
    EXPECT_EQ(Stat(path).st_mode & 07777, 0604u);
    EXPECT_EQ(Save(dir / "new.map", "fresh\n", &way), "");
    EXPECT_EQ(way, CFile::Way::replaced);
    EXPECT_EQ(ReadAll(dir / "new.map"), "fresh\n");
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

// Where the file system has no O_TMPFILE, a named temporary beside the target is written and
// renamed; nothing is left of it after the save, whether it succeeded or failed.
TEST_F(FileTest, WithoutUnnamedFilesANamedTemporaryIsRenamed) {
    const fs::path path = dir / "plain.map";
    WriteAll(path, "old\n");
    ::chmod(path.c_str(), 0640);
    {
        FileFaultInjector noUnnamed(FileFaultInjector::Call::unnamed, EOPNOTSUPP);
        CFile::Way way{};
        EXPECT_EQ(Save(path, "new\n", &way), "");
        EXPECT_EQ(way, CFile::Way::renamed);
        EXPECT_EQ(Save(dir / "fresh.map", "fresh\n", &way), "");
        EXPECT_EQ(way, CFile::Way::renamed);
    }
    EXPECT_EQ(ReadAll(path), "new\n");
    EXPECT_EQ(Stat(path).st_mode & 07777, 0640u);
    EXPECT_EQ(ReadAll(dir / "fresh.map"), "fresh\n");
    {
        FileFaultInjector noUnnamed(FileFaultInjector::Call::unnamed, EOPNOTSUPP);
        CFile file;
        ASSERT_TRUE(file.Open(path.string(), CFile::modeCreate | CFile::modeWrite));
        file.Write("half", 4);
        file.Abort();
    }
    EXPECT_EQ(ReadAll(path), "new\n");
    EXPECT_EQ(Others(dir, "plain.map"), std::vector<std::string>{"fresh.map"});
}

// A write by a normal user clears set-id bits; the save sets the permissions after its last
// write, so a program the user keeps its 4755 (root keeps them anyway, hence nobody).
TEST_F(FileTest, SetIdBitsSurviveASaveByTheOwner) {
    REQUIRE_OTHER_USER();
    const fs::path own = dir / "own";
    fs::create_directory(own);
    ASSERT_EQ(::chown(own.c_str(), nobodyUid, nobodyGid), 0);
    const fs::path path = own / "program";
    WriteAll(path, "old\n");
    ASSERT_EQ(::chown(path.c_str(), nobodyUid, nobodyGid), 0);
    ASSERT_EQ(::chmod(path.c_str(), 06755), 0);
    EXPECT_EQ(InChild([&] { return Save(path, "new\n"); }, nobodyUid, nobodyGid), "");
    EXPECT_EQ(ReadAll(path), "new\n");
    EXPECT_EQ(Stat(path).st_mode & 07777, 06755u);
    EXPECT_EQ(Stat(path).st_uid, nobodyUid);
}

// Saving as another user where a plain write would work: the file is written in place, keeps
// its owner, group, permissions and hard links, and the save succeeds.
TEST_F(FileTest, SavesByAnotherUserWriteInPlaceWhereAReplacementWouldHarm) {
    REQUIRE_OTHER_USER();
    struct Case {
        const char* name;
        mode_t folderMode;
        uid_t fileOwner;
        gid_t fileGroup;
        mode_t fileMode;
        bool hardLink;
    };
    const Case cases[] = {
        // writable file, read-only folder: no file can be made beside it
        {"read-only folder", 0555, nobodyUid, nobodyGid, 0644, false},
        // another user's file in a sticky shared folder: a rename would be refused (EPERM)
        {"sticky shared folder", 01777, kThirdUser, kThirdUser, 0666, false},
        // a teammate's save must not make the file theirs and lock the owner out
        {"group-shared folder", 02775, kThirdUser, kTeamGroup, 0664, false},
        // a hard link stays one file
        {"hard link", 0755, nobodyUid, nobodyGid, 0644, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / (std::string("f") + std::to_string(&c - cases));
        fs::create_directory(folder);
        const fs::path path = folder / "shared.map";
        WriteAll(path, "old contents\n");
        ASSERT_EQ(::chown(path.c_str(), c.fileOwner, c.fileGroup), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.fileMode), 0);
        if (c.hardLink) fs::create_hard_link(path, folder / "other-name.map");
        ASSERT_EQ(::chown(folder.c_str(), c.hardLink ? nobodyUid : 0, kTeamGroup), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        EXPECT_EQ(InChild([&] { return Save(path, "new contents\n"); }, nobodyUid, nobodyGid,
                          {nobodyGid, kTeamGroup}),
                  "");
        EXPECT_EQ(ReadAll(path), "new contents\n");
        const struct stat st = Stat(path);
        EXPECT_EQ(st.st_uid, c.fileOwner);
        EXPECT_EQ(st.st_gid, c.fileGroup);
        EXPECT_EQ(st.st_mode & 07777, c.fileMode);
        if (c.hardLink) {
            EXPECT_EQ(st.st_nlink, 2u);
            EXPECT_EQ(ReadAll(folder / "other-name.map"), "new contents\n");
        }
        EXPECT_EQ(Others(folder, "shared.map").size(), c.hardLink ? 1u : 0u);
    }
}

// Saves `text` in pieces of 4096 bytes, as a stream buffer hands them on; "" on success, else
// the message for the user.
std::string SaveInPieces(const fs::path& path, const std::string& text, CFile::Way* way) {
    CFile file;
    CFileException error;
    if (!file.Open(path.string(), CFile::modeCreate | CFile::modeWrite, &error))
        return error.GetErrorMessage();
    for (std::size_t at = 0; at < text.size(); at += 4096)
        file.Write(text.data() + at, std::min<std::size_t>(4096, text.size() - at));
    const bool closed = file.Close();
    if (way) *way = file.GetWay();
    return closed ? std::string() : file.Error().GetErrorMessage();
}

constexpr const char kKept[] = "元のファイルは変更されていません.";
constexpr const char kRestored[] = "元のファイルの内容を書き戻しました.";
constexpr const char kLost[] = "元のファイルの内容を書き戻せませんでした.";

// A step of a save that fails, at every step of both ways, empty files and documents included:
// the message says what is true of the file afterwards, which is read to check it. In place (a
// hard link), whatever was changed is put back; replaced, the target is never touched.
TEST_F(FileTest, FailedStepsLeaveTheOldFileAndSayWhatIsTrue) {
    using Call = FileFaultInjector::Call;
    const std::string o(5000, 'o');
    const std::string big(70000, 'n');
    struct Case {
        bool inPlace;
        std::string old;
        std::string text;
        Call call;
        int after;
        const char* ending;  // nullptr: the save succeeds
    };
    const Case cases[] = {
        {true, o, "new\n", Call::write, 0, kKept},
        {true, o, big, Call::write, 1, kRestored},  // the first piece was written
        {true, o, "new\n", Call::truncate, 0, kRestored},
        {true, o, "", Call::truncate, 0, kKept},
        {true, o, "", Call::sync, 0, kRestored},  // cut to nothing, then the sync fails
        {true, "", "new\n", Call::sync, 0, kRestored},
        {true, "", "", Call::sync, 0, kKept},
        {true, o, big, Call::sync, 0, kRestored},
        {true, o, o, Call::sync, 0, kKept},      // the same bytes: nothing to put back
        {true, o, "", Call::write, 0, nullptr},  // nothing to write: the save succeeds
        {false, o, "new\n", Call::write, 0, kKept},
        {false, o, "", Call::sync, 0, kKept},
        {false, o, big, Call::replace, 0, kKept},
        {false, o, "new\n", Call::rename, 0, kKept},
        {false, "", "new\n", Call::rename, 0, kKept},
    };
    const fs::path path = dir / "saved.map";
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << (c.inPlace ? "in place" : "replaced") << ", old " << c.old.size()
                     << ", new " << c.text.size() << ", step " << static_cast<int>(c.call));
        WriteAll(path, c.old);
        fs::remove(dir / "second.map");
        if (c.inPlace) fs::create_hard_link(path, dir / "second.map");
        FileFaultInjector fault(c.call, EIO, c.after);
        CFile::Way way{};
        const std::string message = SaveInPieces(path, c.text, &way);
        EXPECT_EQ(way, c.inPlace ? CFile::Way::inPlace : CFile::Way::replaced);
        if (c.ending == nullptr) {
            EXPECT_EQ(message, "");
            EXPECT_EQ(ReadAll(path), c.text);
            continue;
        }
        EXPECT_EQ(message, "ファイルに書き込めませんでした.\n\n" + path.string() +
                               "\n\n入出力エラーが発生しました (EIO)\n\n" + c.ending);
        EXPECT_EQ(ReadAll(path), c.old);
        EXPECT_EQ(Others(dir, "saved.map").size(), c.inPlace ? 1u : 0u);
    }
    // When even the putting back fails, the message says so, and it is true.
    WriteAll(path, o);
    fs::create_hard_link(path, dir / "second.map");
    FileFaultInjector fault(Call::sync, EIO);
    fault.AlsoFail(Call::restore);
    EXPECT_EQ(SaveInPieces(path, "new\n", nullptr),
              "ファイルに書き込めませんでした.\n\n" + path.string() +
                  "\n\n入出力エラーが発生しました (EIO)\n\n" + kLost);
    EXPECT_TRUE(ReadAll(path) != o);
}

// Under a file-size limit (ulimit -f) below the old file's size, a save in place fails with
// EFBIG; the bytes it changed go back, which the limit allows, and the message says so.
TEST_F(FileTest, SaveInPlaceUnderAFileSizeLimitPutsBackWhatItChanged) {
    const fs::path path = dir / "limited.map";
    for (const std::size_t oldSize : {5000u, 500u}) {
        SCOPED_TRACE(oldSize);
        std::string old(oldSize, 'o');
        for (std::size_t i = 0; i < old.size(); i += 7)
            old[i] = 'x';
        WriteAll(path, old);
        fs::remove(dir / "second.map");
        fs::create_hard_link(path, dir / "second.map");
        EXPECT_EQ(InChild([&] {
                      tavio::IgnoreFileSignals();
                      const rlimit limit{1000, RLIM_INFINITY};
                      ::setrlimit(RLIMIT_FSIZE, &limit);
                      return SaveInPieces(path, std::string(2048, 'n'), nullptr);
                  }),
                  "ファイルに書き込めませんでした.\n\n" + path.string() +
                      "\n\nファイルが大きすぎます (EFBIG)\n\n" + kRestored);
        EXPECT_EQ(ReadAll(path), old);
    }
}

// The output of a command, or "" when it fails.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[512];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        if (::pclose(pipe) != 0) out.clear();
    }
    return out;
}

// What getfacl and getfattr show of a file: its ACL and every extended attribute with its value.
std::string Attributes(const fs::path& path) {
    return Output("getfacl --absolute-names -n '" + path.string() + "'") +
           Output("getfattr --absolute-names -d -m - -e hex '" + path.string() + "'");
}

// A replaced file keeps its POSIX ACL and extended attributes, and the group's rights stay what
// the ACL gave (the mode's group bits are the ACL's mask); a file without an ACL gets none from
// its folder's default. Where the attributes cannot be copied, the save writes in place.
TEST_F(FileTest, ReplacingKeepsTheAclAndExtendedAttributes) {
    // The test's folder, or else one in /dev/shm, whichever file system keeps both.
    fs::path shared;
    fs::path path;
    std::error_code ignored;
    for (const fs::path& parent : {dir, fs::path("/dev/shm")}) {
        shared = parent / ("lab-" + std::to_string(::getpid()));
        fs::remove_all(shared, ignored);
        fs::create_directory(shared, ignored);
        path = shared / "lab.map";
        WriteAll(path, "old\n");
        ::chmod(path.c_str(), 0640);
        if (std::system(("setfacl -m u:40123:rw-,g::r-- '" + path.string() + "' 2>/dev/null && " +
                         "setfattr -n user.course -v tavio '" + path.string() + "' 2>/dev/null")
                            .c_str()) == 0)
            break;
        fs::remove_all(shared, ignored);
        shared.clear();
    }
    if (shared.empty())
        GTEST_SKIP() << "no file system here keeps ACLs and user attributes (or setfacl and "
                        "setfattr are missing)";
    struct Cleanup {
        fs::path folder;
        ~Cleanup() {
            std::error_code error;
            fs::remove_all(folder, error);
        }
    } cleanup{shared};
    const std::string before = Attributes(path);
    ASSERT_NE(before.find("user:40123:rw-"), std::string::npos) << before;
    ASSERT_NE(before.find("user.course"), std::string::npos) << before;
    ASSERT_NE(before.find("group::r--"), std::string::npos) << before;
    const mode_t mode = Stat(path).st_mode & 07777;

    CFile::Way way{};
    EXPECT_EQ(Save(path, "new\n", &way), "");
    EXPECT_EQ(way, CFile::Way::replaced);
    EXPECT_EQ(ReadAll(path), "new\n");
    EXPECT_EQ(Attributes(path), before);
    EXPECT_EQ(Stat(path).st_mode & 07777, mode);
    {
        FileFaultInjector cannot(FileFaultInjector::Call::attributes, EPERM);
        EXPECT_EQ(Save(path, "third\n", &way), "");
        EXPECT_EQ(way, CFile::Way::inPlace);
    }
    EXPECT_EQ(ReadAll(path), "third\n");
    EXPECT_EQ(Attributes(path), before);

    // A plain file in a folder whose default ACL would give new files one.
    const fs::path plain = shared / "plain.map";
    WriteAll(plain, "old\n");
    ::chmod(plain.c_str(), 0644);
    ASSERT_EQ(
        std::system(("setfacl -d -m u:40123:rwx,g::rwx,o::rwx '" + shared.string() + "'").c_str()),
        0);
    const std::string plainBefore = Attributes(plain);
    EXPECT_EQ(Save(plain, "new\n", &way), "");
    EXPECT_EQ(way, CFile::Way::replaced);
    EXPECT_EQ(Attributes(plain), plainBefore);
    EXPECT_EQ(Stat(plain).st_mode & 07777, 0644u);
}

// A save killed between naming its temporary and renaming it leaves ".NAME.tavio-XXXXXX"; the
// next save to the same name removes such a file of this user once it is an hour old, and
// nothing else.
TEST_F(FileTest, TheNextSaveRemovesStaleTemporariesOfItsName) {
    const fs::path path = dir / "t.map";
    WriteAll(path, "old\n");
    const auto make = [&](const std::string& name, bool old) {
        WriteAll(dir / name, "left\n");
        if (!old) return;
        const timespec times[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
        ::utimensat(AT_FDCWD, (dir / name).c_str(), times, 0);
    };
    make(".t.map.tavio-AbC123", true);   // stale: removed
    make(".t.map.tavio-XyZ789", false);  // a save in progress, perhaps: kept
    make(".u.map.tavio-AbC123", true);   // another name's
    make(".t.map.tavio-AbC12", true);    // not one of ours
    make(".t.map.tavio-AbC1234", true);  // not one of ours
    fs::create_hard_link(dir / ".u.map.tavio-AbC123", dir / ".t.map.tavio-Linked");
    const timespec times[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
    ::utimensat(AT_FDCWD, (dir / ".t.map.tavio-Linked").c_str(), times, 0);  // two names: kept
    EXPECT_EQ(Save(path, "new\n"), "");
    std::vector<std::string> left = Others(dir, "t.map");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".t.map.tavio-AbC12", ".t.map.tavio-AbC1234",
                                              ".t.map.tavio-Linked", ".t.map.tavio-XyZ789",
                                              ".u.map.tavio-AbC123"}));
}

// Kills at random moments of a save over an existing file: the target is always the old or
// the new file, complete, and whatever is left beside it is a complete new file.
TEST_F(FileTest, KillDuringSaveLeavesTheOldOrTheNewFile) {
    const fs::path path = dir / "target.map";
    const std::string a(1 << 20, 'a');
    const std::string b(1 << 20, 'b');
    WriteAll(path, a);
    const unsigned seed = tavio::test::TestSeed();
    std::mt19937 random(seed);
    SCOPED_TRACE("TAVIO_SEED=" + std::to_string(seed));
    int leftovers = 0;
    for (int kill = 0; kill < 40; ++kill) {
        const pid_t child = ::fork();
        if (child == 0) {
            // Written in small pieces, as a stream buffer hands them on: the kills fall
            // mostly in mid-write.
            for (int i = 0;; ++i) {
                const std::string& text = i % 2 ? a : b;
                CFile file;
                if (!file.Open(path.string(), CFile::modeCreate | CFile::modeWrite)) continue;
                for (std::size_t at = 0; at < text.size(); at += 256)
                    file.Write(text.data() + at, 256);
                file.Close();
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        const std::string now = ReadAll(path);
        ASSERT_TRUE(now == a || now == b) << "target of " << now.size() << " bytes";
        for (const std::string& name : Others(dir, "target.map")) {
            const std::string left = ReadAll(dir / name);
            ASSERT_TRUE(left == a || left == b) << name << " holds " << left.size() << " bytes";
            fs::remove(dir / name);
            ++leftovers;
        }
    }
    RecordProperty("leftovers", leftovers);
}

// Links are followed by the kernel; a link planted in a sticky shared folder by a third user is
// refused as fs.protected_symlinks would refuse it, whatever that setting says here.
TEST_F(FileTest, LinksOfAThirdUserInASharedFolderAreRefused) {
    REQUIRE_OTHER_USER();
    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const fs::path victim = dir / "victim";
    fs::create_directory(victim);
    ASSERT_EQ(::chown(victim.c_str(), nobodyUid, nobodyGid), 0);
    const fs::path precious = victim / "precious.map";
    WriteAll(precious, "precious\n");
    ASSERT_EQ(::chown(precious.c_str(), nobodyUid, nobodyGid), 0);

    const fs::path planted = shared / "work.map";
    fs::create_symlink(precious, planted);
    ASSERT_EQ(::lchown(planted.c_str(), kThirdUser, kThirdUser), 0);
    EXPECT_EQ(InChild([&] { return Save(planted, "replaced\n"); }, nobodyUid, nobodyGid),
              "ファイルを作成できませんでした.\n\n" + planted.string() +
                  "\n\nアクセスが拒否されました (EACCES)");
    EXPECT_EQ(ReadAll(precious), "precious\n");
    EXPECT_TRUE(fs::is_symlink(planted));

    // The user's own link there is followed, and stays a link.
    const fs::path own = shared / "mine.map";
    fs::create_symlink(precious, own);
    ASSERT_EQ(::lchown(own.c_str(), nobodyUid, nobodyGid), 0);
    EXPECT_EQ(InChild([&] { return Save(own, "mine\n"); }, nobodyUid, nobodyGid), "");
    EXPECT_EQ(ReadAll(precious), "mine\n");
    EXPECT_TRUE(fs::is_symlink(own));
}

// A dangling link makes its target like a new file, named only once complete: a save that
// fails leaves nothing.
TEST_F(FileTest, DanglingLinkMakesItsTargetAndRemovesItOnFailure) {
    fs::create_directory(dir / "real");
    const fs::path link = dir / "dangling.map";
    fs::create_symlink("real/new.map", link);
    {
        FileFaultInjector fault(FileFaultInjector::Call::sync, EIO);
        EXPECT_EQ(Save(link, "new\n"), "ファイルに書き込めませんでした.\n\n" + link.string() +
                                           "\n\n入出力エラーが発生しました (EIO)");
    }
    EXPECT_TRUE(fs::is_empty(dir / "real"));
    EXPECT_TRUE(fs::is_symlink(link));
    CFile::Way way{};
    EXPECT_EQ(Save(link, "new\n", &way), "");
    EXPECT_EQ(way, CFile::Way::replaced);
    EXPECT_EQ(ReadAll(dir / "real" / "new.map"), "new\n");
    EXPECT_TRUE(fs::is_symlink(link));
}

// A reader that goes away, a file-size limit: a message, not the death of the process.
TEST_F(FileTest, SignalsOfFileErrorsBecomeMessages) {
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    EXPECT_EQ(InChild([&] {
                  tavio::IgnoreFileSignals();
                  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
                  CFile file;
                  if (!file.Open(fifo.string(), CFile::modeCreate | CFile::modeWrite))
                      return file.Error().GetErrorMessage();
                  ::close(reader);
                  file.Write("62\r\n", 4);
                  file.Close();
                  return file.Error().GetErrorMessage();
              }),
              "ファイルに書き込めませんでした.\n\n" + fifo.string() +
                  "\n\n読み手のいないパイプに書き込もうとしました (EPIPE)");
    const fs::path big = dir / "big.map";
    EXPECT_EQ(InChild([&] {
                  tavio::IgnoreFileSignals();
                  const rlimit limit{1000, RLIM_INFINITY};
                  ::setrlimit(RLIMIT_FSIZE, &limit);
                  return Save(big, std::string(2048, 'x'));
              }),
              "ファイルに書き込めませんでした.\n\n" + big.string() +
                  "\n\nファイルが大きすぎます (EFBIG)");
    EXPECT_FALSE(fs::exists(big));
}

// A FIFO or a device cannot be synced (fsync says EINVAL): a save whose bytes all arrived is a
// success there, and a reader gone before the write still gives EPIPE.
TEST_F(FileTest, SavesToAFifoOrADeviceSucceedWhenTheBytesArrive) {
    const std::string text(2048, '7');
    CFile::Way way = CFile::Way::none;
    EXPECT_EQ(Save("/dev/null", text, &way), "");
    EXPECT_EQ(way, CFile::Way::direct);
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    std::string arrived;
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        char buffer[512];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            arrived.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
    });
    // The save opens without waiting: it is tried until the reader is there.
    std::string result;
    for (int i = 0; i < 200; ++i) {
        result = Save(fifo, text, &way);
        if (result.find("(ENXIO)") == std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reader.join();
    EXPECT_EQ(result, "");
    EXPECT_EQ(way, CFile::Way::direct);
    EXPECT_EQ(arrived, text);
}

// Reading a FIFO: with modeNoWait and a data timeout (the panel), a writer that sends nothing
// ends the read after the timeout; without it (the command line), the open waits for a writer
// up to its limit, and a writer that comes in time is read.
TEST_F(FileTest, FifosAreWaitedForAtMostTheirLimit) {
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    {
        const int writer = ::open(fifo.c_str(), O_RDWR);  // a writer that stays and is silent
        CFile file;
        file.SetDataTimeout(300);
        ASSERT_TRUE(file.Open(fifo.string(), CFile::modeRead | CFile::modeNoWait));
        char byte;
        EXPECT_EQ(file.Read(&byte, 1), 0u);
        EXPECT_EQ(file.Error().GetErrorMessage(),
                  "ファイルを読み込めませんでした.\n\n" + fifo.string() +
                      "\n\n1 秒待ってもデータが届きませんでした (ETIMEDOUT)");
        ::close(writer);
    }
    {
        CFile file;
        file.SetWriterTimeout(300);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(file.Open(fifo.string(), CFile::modeRead));
        EXPECT_EQ(file.Error().m_lOsError, ETIMEDOUT);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    }
    for (bool silentFirst : {false, true}) {
        std::thread writer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            if (silentFirst) std::this_thread::sleep_for(std::chrono::milliseconds(500));
            (void)!::write(fd, "62\n05\n", 6);
            ::close(fd);
        });
        CFile file;
        file.SetWriterTimeout(300);  // the writer opens in time, then may take longer to write
        ASSERT_TRUE(file.Open(fifo.string(), CFile::modeRead)) << silentFirst;
        std::string got;
        char buffer[16];
        for (std::size_t n; (n = file.Read(buffer, sizeof buffer)) > 0;)
            got.append(buffer, n);
        writer.join();
        EXPECT_EQ(got, "62\n05\n");
        EXPECT_FALSE(file.Failed());
    }
}

}  // namespace
