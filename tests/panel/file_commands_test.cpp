// "開く", "保存" and "逆アセンブル": choosers, streams, messages, hide-dialogs, and files that
// cannot be opened, created, read or written. Every file lives in the test's own temporary
// folder; a full device is a node made there with mknod.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include "files/file.h"
#include "files/memory_map.h"
#include "panel/toolkit/file_dialog.h"
#include "panel/toolkit/test_seams.h"
#include "panel_fixture.h"
#include "tests/test_seed.h"

namespace {

namespace fs = std::filesystem;
using tavio::testing::FileFaultInjector;

constexpr const char* kMapLabel = "TAVIO Emulator メモリマップファイル(*.*)";
constexpr const char* kAssembleLabel = "TAVIO Emulator アセンブル(*.*)";
constexpr const char* kMalformed = "メモリマップの書式が不正です. 読み込みを中断します.";

// The hand-typed example: a program in the sequential section and four data bytes after the
// separator.
constexpr const char* kHandTyped =
    "62\n00\n6A 04\nB7 7F\nAA 01\n31 04\n75 90\n0F\n#\n180 05\n181 07\n182 01\n183 0A\n";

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

std::vector<std::uint8_t> Memory() {
    return {std::begin(theProcessor.m_memory), std::end(theProcessor.m_memory)};
}

enum class Command { Open, Save, Disassemble };

class FileCommandsTest : public PanelTest {
  protected:
    void SetUp() override {
        PanelTest::SetUp();
        std::string pattern = (fs::temp_directory_path() / "tavio-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        PanelTest::TearDown();
    }

    // Runs `command` with the chooser answered by `path` (nullopt cancels it).
    void Run(Command command, std::optional<fs::path> path) {
        boxes.Clear();
        tk::testing::FileDialogAnswerer answerer(
            [&](const tk::testing::FileDialogRequest&) -> std::optional<std::string> {
                if (!path) return std::nullopt;
                return path->string();
            });
        switch (command) {
            case Command::Open: dlg->OnOpen(); break;
            case Command::Save: dlg->OnSave(); break;
            case Command::Disassemble: dlg->OnDisassemble(); break;
        }
        requests = answerer.Requests();
    }

    // Settings that Open resets and nothing else touches.
    void SetSettings() {
        SetText(IDC_CLKFRQ, "55");
        SetText(IDC_BREAK_ADDRESS, "0C");
        Check(IDC_BREAK_ENABLE, true);
    }
    bool SettingsKept() const {
        return Text(IDC_CLKFRQ) == "55" && Text(IDC_BREAK_ADDRESS) == "0C" &&
               Checked(IDC_BREAK_ENABLE);
    }
    bool SettingsReset() const {
        return Text(IDC_CLKFRQ) == "10" && Text(IDC_BREAK_ADDRESS).empty() &&
               !Checked(IDC_BREAK_ENABLE);
    }

    // Exactly one warning box captioned "TAVIO Emulator"; its text.
    std::string OnlyWarning() const {
        EXPECT_EQ(boxes.Shown().size(), 1u);
        if (boxes.Shown().size() != 1) return {};
        EXPECT_EQ(boxes.Shown()[0].caption, "TAVIO Emulator");
        EXPECT_EQ(boxes.Shown()[0].Icon(), MB_ICONWARNING);
        return boxes.Shown()[0].text;
    }

    // The files of the folder other than `except`: temporaries left behind would show here.
    std::vector<std::string> OtherFiles(const std::string& except) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().filename() != except) names.push_back(entry.path().filename());
        return names;
    }

    fs::path dir;
    tk::testing::MessageBoxRecorder boxes;
    std::vector<tk::testing::FileDialogRequest> requests;
};

TEST_F(FileCommandsTest, ChoosersOfferOneFilterWithOptions4102AndNoDefaults) {
    const struct {
        Command command;
        bool open;
        const char* label;
    } cases[] = {
        {Command::Open, true, kMapLabel},
        {Command::Save, false, kMapLabel},
        {Command::Disassemble, false, kAssembleLabel},
    };
    for (const auto& c : cases) {
        Run(c.command, std::nullopt);
        ASSERT_EQ(requests.size(), 1u);
        const auto& r = requests[0];
        EXPECT_EQ(r.open, c.open);
        EXPECT_EQ(r.flags, 4102u);
        ASSERT_EQ(r.filters.size(), 1u);
        EXPECT_EQ(r.filters[0].label, c.label);
        EXPECT_EQ(r.filters[0].patterns, std::vector<std::string>{"*.*"});
        EXPECT_EQ(r.defaultExt, "");
        EXPECT_EQ(r.fileName, "");
    }
}

TEST_F(FileCommandsTest, CancelledChooserChangesNothing) {
    Load({0x62, 0x05, 0x0F});
    SetText(IDC_ACC, "3C");
    SetSettings();
    dlg->OnStartStop();
    const auto before = Memory();
    for (Command command : {Command::Open, Command::Save, Command::Disassemble}) {
        Run(command, std::nullopt);
        EXPECT_TRUE(boxes.Shown().empty());
        EXPECT_EQ(Memory(), before);
        EXPECT_EQ(Text(IDC_ACC), "3C");
        EXPECT_TRUE(SettingsKept());
        EXPECT_EQ(dlg->Running(), 1);
    }
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(FileCommandsTest, SaveWritesWhatThePanelShowsAndSaysSo) {
    Load({0x62, 0x05});
    SetText(IDC_DATA_CELL0 + 0x80, "7f");  // a hand edit not yet read back
    const fs::path path = dir / "saved.map";
    Run(Command::Save, path);
    const std::string saved = ReadAll(path);
    ASSERT_EQ(saved.size(), 2048u);
    EXPECT_EQ(saved.substr(0, 8), "62\r\n05\r\n");
    EXPECT_EQ(saved.substr(0x180 * 4, 4), "7F\r\n");
    EXPECT_EQ(theProcessor.m_memory[0x180], 0x7F);  // the edit was read
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "メモリマップを保存しました.\n\n" + path.string());
    EXPECT_EQ(boxes.Shown()[0].caption, "TAVIO Emulator");
    EXPECT_EQ(boxes.Shown()[0].Icon(), MB_ICONINFORMATION);
}

TEST_F(FileCommandsTest, ButtonsRunTheCommands) {
    const fs::path path = dir / "clicked.map";
    tk::testing::FileDialogAnswerer answerer(
        [&](const tk::testing::FileDialogRequest&) { return std::optional(path.string()); });
    Click(IDC_SAVE);
    EXPECT_EQ(fs::file_size(path), 2048u);
    Click(IDC_DISASSEMBLE);
    EXPECT_EQ(ReadAll(path), theProcessor.Disassemble());
    SetSettings();
    Click(IDC_OPEN);  // the listing is not a memory map
    EXPECT_TRUE(SettingsReset());
    ASSERT_EQ(answerer.Requests().size(), 3u);
    EXPECT_TRUE(answerer.Requests()[2].open);
    ASSERT_EQ(boxes.Shown().size(), 3u);
    EXPECT_EQ(boxes.Shown()[2].text, kMalformed);
}

TEST_F(FileCommandsTest, SaveThenOpenGivesBackEveryByte) {
    std::mt19937 random(tavio::test::TestSeed());
    for (auto& byte : theProcessor.m_memory)
        byte = static_cast<std::uint8_t>(random());
    theProcessor.m_memory[0] = 0xFF;
    dlg->RefreshPanel(1);
    const auto image = Memory();
    const fs::path path = dir / "image.map";
    Run(Command::Save, path);

    dlg->OnAllReset();
    SetText(IDC_PC, "12");
    SetSettings();
    Run(Command::Open, path);
    EXPECT_EQ(Memory(), image);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "メモリマップを読み込みました.\n\n" + path.string());
    EXPECT_EQ(boxes.Shown()[0].Icon(), MB_ICONINFORMATION);
    // The panel shows the loaded memory and the All Reset state.
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0), "FF");
    for (int a = 0; a < 256; a += 17) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%2.2X", image[static_cast<std::size_t>(0x100 + a)]);
        EXPECT_EQ(Text(IDC_DATA_CELL0 + a), hex);
    }
    EXPECT_EQ(Text(IDC_PC), "00");
    EXPECT_EQ(LitPhase(), 0);
    EXPECT_TRUE(SettingsReset());
}

TEST_F(FileCommandsTest, OpenReadsTheAddressSectionStopsTheClockAndKeepsTheTwoBoxes) {
    WriteAll(dir / "hand.map", kHandTyped);
    Check(IDC_FORCE_MAP_UPDATE, true);
    SetSettings();
    Load({0x00});
    dlg->OnStartStop();
    ASSERT_EQ(dlg->Running(), 1);
    Run(Command::Open, dir / "hand.map");
    EXPECT_EQ(dlg->Running(), 0);
    EXPECT_FALSE(dlg->IsTimerSet(1));
    const std::vector<std::uint8_t> program = {0x62, 0x00, 0x6A, 0x04, 0xB7, 0x7F, 0xAA,
                                               0x01, 0x31, 0x04, 0x75, 0x90, 0x0F};
    std::vector<std::uint8_t> expected(512, 0);
    std::copy(program.begin(), program.end(), expected.begin());
    expected[0x180] = 0x05, expected[0x181] = 0x07, expected[0x182] = 0x01, expected[0x183] = 0x0A;
    EXPECT_EQ(Memory(), expected);
    EXPECT_EQ(Text(IDC_DATA_CELL0 + 0x83), "0A");
    EXPECT_TRUE(SettingsReset());
    EXPECT_TRUE(Checked(IDC_FORCE_MAP_UPDATE));
    EXPECT_FALSE(Checked(IDC_HIDE_DIALOGS));
}

TEST_F(FileCommandsTest, MalformedFileWarnsEvenWithDialogsHiddenAndKeepsTheBytesBefore) {
    WriteAll(dir / "bad.map", "62\n00\n123\n75 90\n");
    for (bool hidden : {false, true}) {
        Check(IDC_HIDE_DIALOGS, hidden);
        SetSettings();
        Run(Command::Open, dir / "bad.map");
        EXPECT_EQ(OnlyWarning(), kMalformed);
        std::vector<std::uint8_t> expected(512, 0);
        expected[0] = 0x62;
        EXPECT_EQ(Memory(), expected);
        EXPECT_EQ(Text(IDC_PROGRAM_CELL0), "62");
        EXPECT_TRUE(SettingsReset());
        EXPECT_EQ(Checked(IDC_HIDE_DIALOGS), hidden);
    }
}

// The live line names the line where a malformed file stopped and why; F8 takes back the whole
// Open, its settings included.
TEST_F(FileCommandsTest, MalformedOpenIsExplainedAndOpenCanBeTakenBack) {
    const std::pair<const char*, const char*> cases[] = {
        {"62\n05\n123\n", "3 行目で中断: 行の長さ 3 (2 か 5 文字)"},
        {"62\n#\n200 01\n", "3 行目で中断: アドレスが 1FF を超える"},
        {"#\n-5 01\n", "2 行目で中断: 負のアドレス"},
    };
    for (const auto& [text, line] : cases) {
        WriteAll(dir / "bad.map", text);
        Run(Command::Open, dir / "bad.map");
        EXPECT_EQ(LiveLine(), line);
        EXPECT_TRUE(LiveLineFits());
    }
    Load({0x0B, 0x0C});
    SetSettings();
    WriteAll(dir / "good.map", kHandTyped);
    Run(Command::Open, dir / "good.map");
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0), "62");
    dlg->OnStepBackPhase();
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0), "0B");
    EXPECT_EQ(Text(IDC_DATA_CELL0), "00");
    EXPECT_EQ(theProcessor.m_memory[0x180], 0x00);
    EXPECT_TRUE(SettingsKept());
    EXPECT_EQ(LiveLine().rfind("取り消し: 開く", 0), 0u) << LiveLine();
}

TEST_F(FileCommandsTest, HiddenDialogsSilenceEverySuccess) {
    Check(IDC_HIDE_DIALOGS, true);
    Load({0x62, 0x05});
    Run(Command::Save, dir / "a.map");
    EXPECT_TRUE(boxes.Shown().empty());
    Run(Command::Disassemble, dir / "a.asm");
    EXPECT_TRUE(boxes.Shown().empty());
    Run(Command::Open, dir / "a.map");
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_EQ(theProcessor.m_memory[1], 0x05);
}

TEST_F(FileCommandsTest, DisassembleWritesTheListingOfThePanel) {
    Load({0x62, 0x2A, 0xB2, 0x15, 0x75, 0x10, 0x08});
    SetText(IDC_PROGRAM_CELL0 + 1, "2B");  // a hand edit: the listing shows it
    const fs::path path = dir / "listing.txt";
    Run(Command::Disassemble, path);
    EXPECT_EQ(theProcessor.m_memory[1], 0x2B);
    EXPECT_EQ(ReadAll(path), theProcessor.Disassemble());
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "逆アセンブル結果を保存しました.\n\n" + path.string());
    EXPECT_EQ(boxes.Shown()[0].Icon(), MB_ICONINFORMATION);
}

TEST_F(FileCommandsTest, SaveLeavesTheClockRunningAndStoresMemoryAndRedrawsStaleGrids) {
    Load({0x00, 0x00, 0x00, 0x30, 0x00});  // NOPs and a branch back: runs until stopped
    SetText(IDC_CLKFRQ, "1000");
    dlg->OnStartStop();
    theProcessor.m_memory[0x180] = 0x55;   // written by the program since the last refresh
    SetText(IDC_DATA_CELL0 + 0x81, "66");  // typed during the run
    Run(Command::Save, dir / "running.map");
    EXPECT_EQ(dlg->Running(), 1);
    EXPECT_TRUE(dlg->IsTimerSet(1));
    const std::string saved = ReadAll(dir / "running.map");
    EXPECT_EQ(saved.substr(0x180 * 4, 8), "55\r\n66\r\n");
    EXPECT_EQ(theProcessor.m_memory[0x180], 0x55);  // the program's store survives
    EXPECT_EQ(Text(IDC_DATA_CELL0 + 0x80), "55");   // and the screen agrees with the file
    theProcessor.m_memory[0x182] = 0x77;
    Run(Command::Disassemble, dir / "running.asm");
    EXPECT_EQ(dlg->Running(), 1);
    EXPECT_EQ(Text(IDC_DATA_CELL0 + 0x82), "77");
}

// Files that cannot be opened or created: the warning names the path and the reason, and the
// command ends before it changes anything.
TEST_F(FileCommandsTest, UnopenableFilesAreReportedAndChangeNothing) {
    fs::create_directory(dir / "folder");
    WriteAll(dir / "plain", "62\n");
    const struct {
        Command command;
        fs::path path;
        const char* heading;
        const char* reason;
    } cases[] = {
        {Command::Open, dir / "missing.map", "ファイルを開けませんでした.",
         "ファイルまたはフォルダーが見つかりません (ENOENT)"},
        {Command::Open, dir / "folder", "ファイルを開けませんでした.",
         "ファイルではなくフォルダーです (EISDIR)"},
        {Command::Open, dir / "plain" / "x.map", "ファイルを開けませんでした.",
         "パスの途中にフォルダーではないものがあります (ENOTDIR)"},
        {Command::Save, dir / "folder", "ファイルを作成できませんでした.",
         "ファイルではなくフォルダーです (EISDIR)"},
        {Command::Save, dir / "no-such-folder" / "x.map", "ファイルを作成できませんでした.",
         "ファイルまたはフォルダーが見つかりません (ENOENT)"},
        {Command::Disassemble, dir / "no-such-folder" / "x.asm", "ファイルを作成できませんでした.",
         "ファイルまたはフォルダーが見つかりません (ENOENT)"},
        {Command::Disassemble, dir / "folder", "ファイルを作成できませんでした.",
         "ファイルではなくフォルダーです (EISDIR)"},
    };
    Load({0x62, 0x05});
    SetSettings();
    const auto before = Memory();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        Run(c.command, c.path);
        EXPECT_EQ(OnlyWarning(),
                  std::string(c.heading) + "\n\n" + c.path.string() + "\n\n" + c.reason);
        EXPECT_EQ(Memory(), before);
        EXPECT_TRUE(SettingsKept());
    }
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
    EXPECT_EQ(ReadAll(dir / "plain"), "62\n");
    EXPECT_FALSE(fs::exists(dir / "no-such-folder"));
}

// A character device like /dev/full, made inside the temporary folder: written in place, it
// reports the full disk and stays the device it was.
TEST_F(FileCommandsTest, FullDeviceIsReportedAndStaysADevice) {
    const fs::path full = dir / "full";
    if (::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "mknod is not permitted here (" << std::strerror(errno)
                     << "): the full-device case is skipped";
    for (Command command : {Command::Save, Command::Disassemble}) {
        Run(command, full);
        EXPECT_EQ(OnlyWarning(), "ファイルに書き込めませんでした.\n\n" + full.string() +
                                     "\n\nデバイスに空き領域がありません (ENOSPC)");
        struct stat st;
        ASSERT_EQ(::lstat(full.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        EXPECT_EQ(st.st_rdev, makedev(1, 7));
    }
    EXPECT_EQ(OtherFiles("full"), std::vector<std::string>{});
}

// A FIFO nobody reads: the save must not wait for a reader, and the FIFO stays.
TEST_F(FileCommandsTest, FifoWithoutReaderIsReportedAtOnce) {
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    Run(Command::Save, fifo);
    EXPECT_EQ(OnlyWarning(), "ファイルを作成できませんでした.\n\n" + fifo.string() +
                                 "\n\nデバイスがないか、FIFO に読み手がいません (ENXIO)");
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// A write that fails at any step leaves the old file exactly as it was and no temporary behind.
TEST_F(FileCommandsTest, FailedSaveKeepsTheOldFile) {
    const fs::path path = dir / "keep.map";
    const std::string old = "old contents\n";
    const struct {
        FileFaultInjector::Call call;
        int error;
        const char* reason;
    } cases[] = {
        {FileFaultInjector::Call::write, ENOSPC, "デバイスに空き領域がありません (ENOSPC)"},
        {FileFaultInjector::Call::write, EIO, "入出力エラーが発生しました (EIO)"},
        {FileFaultInjector::Call::sync, EIO, "入出力エラーが発生しました (EIO)"},
        {FileFaultInjector::Call::replace, EBUSY, "デバイスまたはリソースが使用中です (EBUSY)"},
    };
    Load({0x62, 0x05});
    for (const auto& c : cases) {
        for (Command command : {Command::Save, Command::Disassemble}) {
            WriteAll(path, old);
            ::chmod(path.c_str(), 0640);
            FileFaultInjector fault(c.call, c.error);
            Run(command, path);
            EXPECT_EQ(fault.Calls(), 1);
            EXPECT_EQ(OnlyWarning(), "ファイルに書き込めませんでした.\n\n" + path.string() +
                                         "\n\n" + c.reason +
                                         "\n\n元のファイルは変更されていません.");
            EXPECT_EQ(ReadAll(path), old);
            EXPECT_EQ(fs::status(path).permissions(),
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
            EXPECT_EQ(OtherFiles("keep.map"), std::vector<std::string>{});
        }
    }
}

// A new file that fails to be written leaves nothing behind.
TEST_F(FileCommandsTest, FailedSaveOfANewFileLeavesNoFile) {
    FileFaultInjector fault(FileFaultInjector::Call::write, ENOSPC);
    Run(Command::Save, dir / "new.map");
    EXPECT_EQ(OnlyWarning(), "ファイルに書き込めませんでした.\n\n" + (dir / "new.map").string() +
                                 "\n\nデバイスに空き領域がありません (ENOSPC)");
    EXPECT_TRUE(fs::is_empty(dir));
}

// A read error after the first 4096 bytes: the reset has happened, the error is reported and
// neither the loaded message nor the format warning follows. Memory is what the screen shows
// (the reset state), so that the next step runs what the cells say; a step back brings the
// bytes read before the error, the next one the panel before the Open.
TEST_F(FileCommandsTest, ReadErrorMidFileIsReportedAfterTheReset) {
    std::string big;
    for (int i = 0; i < 512; ++i)
        big += "A5\r\n";
    WriteAll(dir / "big.map", big + "#\n" + std::string(3000, ' ') + "\n");
    ASSERT_GT(fs::file_size(dir / "big.map"), 4096u);
    SetSettings();
    Load({0x11});
    FileFaultInjector fault(FileFaultInjector::Call::read, EIO, 1);
    Run(Command::Open, dir / "big.map");
    EXPECT_EQ(fault.Calls(), 2);
    EXPECT_EQ(OnlyWarning(), "ファイルを読み込めませんでした.\n\n" + (dir / "big.map").string() +
                                 "\n\n入出力エラーが発生しました (EIO)");
    EXPECT_TRUE(SettingsReset());
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0), "00");  // the reset state, not the bytes read
    EXPECT_EQ(Memory(), std::vector<std::uint8_t>(512, 0));
    dlg->OnStepPhase();
    dlg->OnStepPhase();
    EXPECT_EQ(Text(IDC_IR), "00");
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0), "00");
    dlg->OnStepBackPhase();
    dlg->OnStepBackPhase();
    dlg->OnStepBackPhase();
    EXPECT_EQ(LiveLine().rfind("取り消し: 読み込みエラー", 0), 0u) << LiveLine();
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0), "A5");
    EXPECT_EQ(theProcessor.m_memory[0x1FF], 0xA5);
    dlg->OnStepBackPhase();
    EXPECT_EQ(Text(IDC_PROGRAM_CELL0), "11");
    EXPECT_EQ(LiveLine().rfind("取り消し: 開く", 0), 0u) << LiveLine();
}

// A file beyond any memory map ends the load with a message instead of keeping the panel busy
// (here a separator line of 16 MiB that the reader has to walk to its end); a file of exactly
// 16 MiB is still read to its end. A device that never ends stops the load too.
TEST_F(FileCommandsTest, EndlessOrHugeFilesEndTheLoad) {
    constexpr std::uintmax_t kLimit = 16u << 20;
    const fs::path huge = dir / "huge.map";
    WriteAll(huge, "#");
    fs::resize_file(huge, kLimit + 1);  // sparse: no disk space used
    Run(Command::Open, huge);
    EXPECT_EQ(OnlyWarning(), "ファイルを読み込めませんでした.\n\n" + huge.string() +
                                 "\n\nファイルが大きすぎます (EFBIG)");
    fs::resize_file(huge, kLimit);
    Run(Command::Open, huge);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "メモリマップを読み込みました.\n\n" + huge.string());

    const fs::path zero = dir / "zero";
    if (::mknod(zero.c_str(), S_IFCHR | 0666, makedev(1, 5)) != 0)
        GTEST_SKIP() << "mknod is not permitted here (" << std::strerror(errno)
                     << "): the endless-device case is skipped";
    Run(Command::Open, zero);  // malformed at once or too big: either way it ends, with a box
    OnlyWarning();
}

// Saving over a file through a symbolic link writes the file the link leads to, keeps the link
// and the file's permissions.
TEST_F(FileCommandsTest, SaveFollowsALinkAndKeepsPermissions) {
    fs::create_directory(dir / "real");
    const fs::path target = dir / "real" / "memory.map";
    WriteAll(target, "old\n");
    ::chmod(target.c_str(), 0604);
    fs::create_symlink("real/memory.map", dir / "link.map");
    Load({0x62, 0x05});
    Run(Command::Save, dir / "link.map");
    EXPECT_TRUE(fs::is_symlink(dir / "link.map"));
    EXPECT_EQ(ReadAll(target).substr(0, 8), "62\r\n05\r\n");
    EXPECT_EQ(fs::file_size(target), 2048u);
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    // A dangling link gets its file made where it points.
    fs::create_symlink("real/new.map", dir / "dangling.map");
    Run(Command::Save, dir / "dangling.map");
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.map"));
    EXPECT_EQ(fs::file_size(dir / "real" / "new.map"), 2048u);
}

// A map that Windows Notepad saved starts with a byte-order mark; it loads as the same map.
TEST_F(FileCommandsTest, OpenReadsAMapWithAByteOrderMark) {
    WriteAll(dir / "notepad.map",
             "\xEF\xBB\xBF"
             "62\r\n05\r\n0F\r\n");
    Run(Command::Open, dir / "notepad.map");
    std::vector<std::uint8_t> expected(512, 0);
    expected[0] = 0x62, expected[1] = 0x05, expected[2] = 0x0F;
    EXPECT_EQ(Memory(), expected);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].Icon(), MB_ICONINFORMATION);
}

// A FIFO whose writer stays and sends nothing: the load gives up after 3 seconds as a read
// error that says why, instead of freezing the panel. A FIFO without a writer reads as empty.
TEST_F(FileCommandsTest, OpenOfASilentFifoGivesUpAfterThreeSeconds) {
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    Run(Command::Open, fifo);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "メモリマップを読み込みました.\n\n" + fifo.string());
    const int writer = ::open(fifo.c_str(), O_RDWR);
    // Gone after 6 s in any case, so that a load that waits for it ends as an empty map.
    std::thread leaving([writer] {
        std::this_thread::sleep_for(std::chrono::seconds(6));
        ::close(writer);
    });
    const auto start = std::chrono::steady_clock::now();
    Run(Command::Open, fifo);
    const auto waited = std::chrono::steady_clock::now() - start;
    leaving.join();
    EXPECT_EQ(OnlyWarning(), "ファイルを読み込めませんでした.\n\n" + fifo.string() +
                                 "\n\n3 秒待ってもデータが届きませんでした (ETIMEDOUT)");
    EXPECT_GE(waited, std::chrono::milliseconds(2900));
    EXPECT_LT(waited, std::chrono::seconds(6));
}

// The panel program itself ignores SIGPIPE and SIGXFSZ, so a save into a FIFO whose reader
// left or past `ulimit -f` ends in the warning box, not in the death of the panel.
TEST(PanelProgram, IgnoresTheSignalsOfFileErrors) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::execl(TAVIO_EMULATOR_PATH, TAVIO_EMULATOR_PATH, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Read the mask once the program runs its own code (its main starts with this).
    unsigned long long ignored = 0;
    for (int i = 0; i < 200 && (ignored & (1ull << (SIGPIPE - 1))) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream status("/proc/" + std::to_string(child) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigIgn:", 0) == 0) ignored = std::stoull(line.substr(7), nullptr, 16);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_NE(ignored & (1ull << (SIGPIPE - 1)), 0u);
    EXPECT_NE(ignored & (1ull << (SIGXFSZ - 1)), 0u);
}

TEST(SystemErrorText, UnknownNumbersKeepTheSystemsOwnText) {
    EXPECT_EQ(tavio::SystemErrorText(EACCES), "アクセスが拒否されました (EACCES)");
    const std::string text = tavio::SystemErrorText(EHWPOISON);
    EXPECT_EQ(text.rfind("システムエラー " + std::to_string(EHWPOISON) + " (", 0), 0u) << text;
}

}  // namespace

// The real chooser, as the panel shows it: Qt's own, in Japanese whatever the locale, and it
// leaves no history in Qt's per-user settings.
TEST_F(FileCommandsTest, ChoosersAreJapaneseAndStoreNothing) {
    struct Seen {
        QString title;
        QStringList buttons;
        bool native = true;
    };
    for (bool open : {true, false}) {
        Seen seen;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!chooser) return;
            seen.title = chooser->windowTitle();
            seen.native = !chooser->testOption(QFileDialog::DontUseNativeDialog);
            for (auto* box : chooser->findChildren<QDialogButtonBox*>())
                for (auto* button : box->buttons())
                    seen.buttons << button->text();
            chooser->reject();
        });
        poll.start(20);
        CFileDialog chooser(open, nullptr, nullptr, 4102,
                            "TAVIO Emulator メモリマップファイル(*.*)|*.*||", dlg.get());
        EXPECT_EQ(chooser.DoModal(), IDCANCEL);
        poll.stop();
        EXPECT_FALSE(seen.native);
        EXPECT_EQ(seen.title, open ? "開く" : "名前を付けて保存") << seen.title.toStdString();
        EXPECT_TRUE(seen.buttons.contains(open ? "開く" : "保存(&S)"))
            << seen.buttons.join(", ").toStdString();
        EXPECT_TRUE(seen.buttons.contains("キャンセル")) << seen.buttons.join(", ").toStdString();
    }
    // Qt's file chooser keeps its history in the user scope of QSettings: a place that cannot
    // be written.
    QSettings history(QSettings::UserScope, QStringLiteral("QtProject"));
    EXPECT_TRUE(history.fileName().startsWith("/dev/null/")) << history.fileName().toStdString();
    history.setValue(QStringLiteral("probe"), 1);
    history.sync();
    EXPECT_EQ(history.status(), QSettings::AccessError);
}
