// The real tavio-emulator in a real X session (a private Xvfb), driven the way a student drives
// it: typing into the cells, F5, F6 and F7, the buttons, the file chooser and Esc, all as real
// X key events and clicks through xdotool. What it did is checked in the files it saves.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <string>
#include <vector>

#include "x_session.h"

namespace {

std::string g_skip;  // why the tests cannot run here, empty when they can

// Dialog units of the panel's controls.
struct Rect {
    int x, y, cx, cy;
};
constexpr Rect kProgramCell00{30, 35, 10, 10};
constexpr Rect kOpenButton{25, 230, 55, 14};
constexpr Rect kSaveButton{90, 230, 55, 14};
constexpr Rect kPeriodBox{180, 235, 25, 14};
// Qt's own save chooser, in Japanese.
constexpr const char* kSaveTitle = "名前を付けて保存";
constexpr Rect kBreakEnable{270, 235, 30, 10};
constexpr Rect kBreakAddress{301, 250, 15, 14};
constexpr Rect kOpLight{455, 175, 8, 8};
constexpr Rect kPhaseLight1{450, 160, 8, 8};
Rect DataCell(int a) {
    return {235 + 10 * (a % 16), 35 + 10 * (a / 16), 10, 10};
}

// LD ACC,05 / ST ACC,(80) / LD IX,03 / loop: ADD ACC,01 / SUB IX,01 / BNZ loop /
// ST ACC,(81) / HLT: stores 05 at data address 80, then 08 at 81 after three rounds.
const std::vector<std::uint8_t> kProgram = {0x62, 0x05, 0x75, 0x80, 0x6A, 0x03, 0xB2, 0x01,
                                            0xAA, 0x01, 0x31, 0x06, 0x75, 0x81, 0x0F};

// The 512-line memory map that Save writes for `memory`.
std::string MapText(const std::vector<std::uint8_t>& memory) {
    std::string text;
    for (std::uint8_t byte : memory) {
        char line[5];
        std::snprintf(line, sizeof line, "%2.2X\r\n", byte);
        text += line;
    }
    return text;
}

std::string ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "(cannot read " + path.toStdString() + ")";
    return file.readAll().toStdString();
}

class PanelEndToEnd : public testing::Test {
  protected:
    void SetUp() override {
        if (!g_skip.empty()) GTEST_SKIP() << g_skip;
        ASSERT_TRUE(folder.isValid());
        emulator = std::make_unique<e2e::Emulator>(QStringLiteral(TAVIO_EMULATOR), folder.path());
        BeforeStart();
        ASSERT_TRUE(emulator->Start()) << emulator->Error();
    }
    void TearDown() override {
        // What the screen showed when a test failed, for the log's reader.
        if (emulator && HasFailure() && emulator->Process().state() == QProcess::Running) {
            const QString shot =
                QStringLiteral(TAVIO_E2E_OUT "/failure-") +
                QString::fromLatin1(testing::UnitTest::GetInstance()->current_test_info()->name()) +
                QStringLiteral(".png");
            QGuiApplication::primaryScreen()->grabWindow(0).save(shot);
            std::printf("screen at the failure: %s\n", qPrintable(shot));
        }
        emulator.reset();
    }

    // For a case that starts the panel otherwise.
    virtual void BeforeStart() {}

    QString Path(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }

    void Click(const Rect& r) { emulator->Click(r.x, r.y, r.cx, r.cy); }
    QImage GrabRect(const Rect& r) const {
        return emulator->Grab(emulator->X(r.x), emulator->Y(r.y), emulator->X(r.cx),
                              emulator->Y(r.cy));
    }

    // A rectangle once it has stopped changing (a box that just closed may still be repainting
    // what lay beneath it).
    QImage SettledGrab(const Rect& r) const {
        QImage last = GrabRect(r);
        e2e::WaitUntil(
            [&] {
                QThread::msleep(50);
                QImage now = GrabRect(r);
                const bool same = now == last;
                last = std::move(now);
                return same;
            },
            5000);
        return last;
    }

    // Starts the clock with F7 and waits for the run to end by itself: the OP light comes on,
    // then goes off again. (The cells' marks change as the run goes, so the grids tell
    // nothing; the light is what the panel keeps for it.)
    void RunUntilTheClockStops() {
        const QImage off = GrabRect(kOpLight);
        ASSERT_FALSE(off.isNull());
        emulator->Keys({QStringLiteral("F7")});
        ASSERT_TRUE(e2e::WaitUntil([&] { return GrabRect(kOpLight) != off; }, 10000))
            << "the OP light did not come on";
        ASSERT_TRUE(e2e::WaitUntil([&] { return GrabRect(kOpLight) == off; }, 30000))
            << "the clock did not stop";
    }
    // Types `text` over the whole text of a box.
    void TypeInto(const Rect& box, const char* text) {
        Click(box);
        emulator->Keys({QStringLiteral("ctrl+a")});
        emulator->Type(QString::fromLatin1(text));
    }

    // Clicks a file button and answers its chooser with `path`, then acknowledges the message
    // box that reports success.
    void UseChooser(const Rect& button, const char* title, const QString& path) {
        Click(button);
        ASSERT_TRUE(emulator->ChooseFile(QString::fromUtf8(title), path))
            << title << ": " << emulator->Error();
        ASSERT_TRUE(emulator->AcknowledgeMessage())
            << "after " << title << ": " << emulator->Error();
        emulator->FocusPanel();
    }

    // Esc ends the program, with exit status 0.
    void PressEscAndExpectTheEnd() {
        emulator->FocusPanel();
        emulator->Keys({QStringLiteral("Escape")});
        EXPECT_EQ(emulator->WaitForExit(10000), 0);
    }

    QTemporaryDir folder;
    std::unique_ptr<e2e::Emulator> emulator;
};

TEST_F(PanelEndToEnd, TypeStepRunToHaltAndSave) {
    // Type the program into the cells: select cell 00, then a byte and Tab for each (Tab
    // selects the next cell's text, so the byte replaces it). Some letters typed in lower case.
    Click(kProgramCell00);
    emulator->Keys({QStringLiteral("ctrl+a")});
    QString typing;
    for (std::size_t i = 0; i < kProgram.size(); ++i) {
        typing += QStringLiteral("%1").arg(kProgram[i], 2, 16, QLatin1Char('0'));
        if (i == 0 || i == 4) typing = typing.toUpper();
        typing += QLatin1Char('\t');
    }
    emulator->Type(typing);

    // Two phases, the rest of LD ACC,05, then ST ACC,(80) whole.
    emulator->Keys(
        {QStringLiteral("F5"), QStringLiteral("F5"), QStringLiteral("F6"), QStringLiteral("F6")});
    UseChooser(kSaveButton, kSaveTitle, Path("stepped.map"));
    std::vector<std::uint8_t> memory(512, 0);
    std::copy(kProgram.begin(), kProgram.end(), memory.begin());
    memory[0x180] = 0x05;
    EXPECT_EQ(ReadFile(Path("stepped.map")), MapText(memory));
    // The next instruction, LD IX,03 at 04 and 05, is marked on the screen: its cells look
    // otherwise than once the program has moved on (checked after the run).
    const Rect cell04{30 + 40, 35, 10, 10};
    const QImage current04 = SettledGrab(cell04);

    // F8 takes back the last phase, the store: data 80 is 00 again. F5 runs it once more.
    emulator->Keys({QStringLiteral("F8")});
    UseChooser(kSaveButton, kSaveTitle, Path("back.map"));
    std::vector<std::uint8_t> back = memory;
    back[0x180] = 0x00;
    EXPECT_EQ(ReadFile(Path("back.map")), MapText(back));
    emulator->Keys({QStringLiteral("F5")});

    // F7 runs the rest on the clock (10 ms a phase) until HLT stops it.
    RunUntilTheClockStops();
    EXPECT_NE(SettledGrab(cell04), current04) << "no mark on the current instruction";
    const QImage panel = emulator->Grab();
    EXPECT_TRUE(panel.save(QStringLiteral(TAVIO_E2E_OUT "/panel-window.png")));

    UseChooser(kSaveButton, kSaveTitle, Path("halted.map"));
    memory[0x181] = 0x08;
    const std::string saved = ReadFile(Path("halted.map"));
    EXPECT_EQ(saved.size(), 2048u);
    EXPECT_EQ(saved, MapText(memory));

    // The tour's breakpoint: F1, "有効" with address 0E, and data 81 typed back to 00 so that
    // the last store shows. F7 stops in the middle of ST ACC,(81), before its store.
    emulator->Keys({QStringLiteral("F1")});
    Click(DataCell(0x81));
    emulator->Keys({QStringLiteral("ctrl+a")});
    emulator->Type(QStringLiteral("00"));
    Click(kBreakEnable);
    TypeInto(kBreakAddress, "0e");
    emulator->FocusPanel();
    RunUntilTheClockStops();
    UseChooser(kSaveButton, kSaveTitle, Path("break.map"));
    memory[0x181] = 0x00;
    EXPECT_EQ(ReadFile(Path("break.map")), MapText(memory));
    // F6 finishes the store. PC is still 0E: F7 runs one phase (phase light 1 comes on) and
    // stops again; a second F7, slowed to 200 ms a phase to be seen, goes on to HLT.
    emulator->Keys({QStringLiteral("F6")});
    const QImage phase1Off = GrabRect(kPhaseLight1);
    emulator->Keys({QStringLiteral("F7")});
    ASSERT_TRUE(e2e::WaitUntil([&] { return GrabRect(kPhaseLight1) != phase1Off; }, 10000))
        << "F7 at the breakpoint did not run its one phase";
    TypeInto(kPeriodBox, "200");
    emulator->FocusPanel();
    RunUntilTheClockStops();
    UseChooser(kSaveButton, kSaveTitle, Path("end.map"));
    memory[0x181] = 0x08;
    EXPECT_EQ(ReadFile(Path("end.map")), MapText(memory));

    PressEscAndExpectTheEnd();
}

// The panel started from a terminal (its controlling terminal, as a shell gives it) keeps
// running when that terminal goes away: the hang-up is ignored, and what was typed into the
// memory is still there to be saved.
class PanelFromATerminal : public PanelEndToEnd {
  protected:
    void BeforeStart() override {
        // Not inherited by the panel: it must not hold its own terminal open.
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        const std::string slave = ::ptsname(master);
        emulator->Process().setChildProcessModifier([slave] {
            // In the child, before the program starts: a session of its own whose
            // controlling terminal is the pseudo-terminal.
            ::setsid();
            const int fd = ::open(slave.c_str(), O_RDWR);
            if (fd < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0) ::_exit(126);
            for (int std = 0; std <= 2; ++std)
                ::dup2(fd, std);
            if (fd > 2) ::close(fd);
        });
    }
    void TearDown() override {
        if (master >= 0) ::close(master);
        PanelEndToEnd::TearDown();
    }
    int master = -1;
};

TEST_F(PanelFromATerminal, OutlivesItsTerminal) {
    Click(kProgramCell00);
    emulator->Keys({QStringLiteral("ctrl+a")});
    emulator->Type(QStringLiteral("62\t05\t"));
    // The terminal's window closes: the kernel hangs up the session (SIGHUP).
    ::close(master);
    master = -1;
    EXPECT_FALSE(
        e2e::WaitUntil([&] { return emulator->Process().state() != QProcess::Running; }, 1500))
        << "the panel ended with its terminal, exit status " << emulator->Process().exitCode();
    ASSERT_EQ(emulator->Process().state(), QProcess::Running);
    emulator->FocusPanel();
    UseChooser(kSaveButton, kSaveTitle, Path("kept.map"));
    std::vector<std::uint8_t> memory(512, 0);
    memory[0] = 0x62;
    memory[1] = 0x05;
    EXPECT_EQ(ReadFile(Path("kept.map")), MapText(memory));
    PressEscAndExpectTheEnd();
}

TEST_F(PanelEndToEnd, OpenAHandTypedMapAndSaveItAgain) {
    {
        QFile map(Path("hand.map"));
        ASSERT_TRUE(map.open(QIODevice::WriteOnly));
        map.write(
            "62\n00\r\n6A 04\nB7 7F\nAA 01\n31 04\n75 90\n0F\n# data\n"
            "180 05\n181 07\n182 01\n183 0a\n");
    }
    UseChooser(kOpenButton, "開く", Path("hand.map"));
    UseChooser(kSaveButton, kSaveTitle, Path("again.map"));
    std::vector<std::uint8_t> memory(512, 0);
    const std::vector<std::uint8_t> program = {0x62, 0x00, 0x6A, 0x04, 0xB7, 0x7F, 0xAA,
                                               0x01, 0x31, 0x04, 0x75, 0x90, 0x0F};
    std::copy(program.begin(), program.end(), memory.begin());
    memory[0x180] = 0x05, memory[0x181] = 0x07, memory[0x182] = 0x01, memory[0x183] = 0x0A;
    EXPECT_EQ(ReadFile(Path("again.map")), MapText(memory));

    PressEscAndExpectTheEnd();
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

    e2e::XServer server;
    if (!server.Start()) {
        g_skip = server.Error();
    } else if (e2e::FindProgram(QStringLiteral("xdotool")).isEmpty()) {
        g_skip = "xdotool is not installed (Debian package xdotool)";
    }
    if (!g_skip.empty()) {
        std::printf("end-to-end tests skipped: %s\n", g_skip.c_str());
        return RUN_ALL_TESTS();
    }
    // This program grabs the screen of the private display; Qt must not pick another one.
    qputenv("DISPLAY", server.Display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QTemporaryDir runtime;  // Qt wants a private runtime folder
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    int result = 0;
    {
        QGuiApplication application(argc, argv);
        result = RUN_ALL_TESTS();
    }
    server.Stop();
    return result;
}
