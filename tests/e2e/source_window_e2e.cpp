// The source window of the real tavio-emulator in the X session of e2e_test.cpp: the tour's
// program written as source, loaded, run to a breakpoint, stepped back, and the source saved,
// all with real X key events.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <memory>
#include <string>

#include "x_session.h"

namespace {

constexpr const char* kTour =
    "        LD  ACC, 05\n"
    "        ST  ACC, (80)\n"
    "        LD  IX, 03\n"
    "LOOP:   ADD ACC, 01\n"
    "        SUB IX, 01\n"
    "        BNZ LOOP\n"
    "        ST  ACC, (81)\n"
    "        HLT\n";

std::string Read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "(cannot read " + path.toStdString() + ")";
    return file.readAll().toStdString();
}

// The memory map line of index `i` in a map that Save wrote ("05\r\n").
std::string MapByte(const std::string& map, std::size_t i) {
    return map.size() >= 4 * i + 2 ? map.substr(4 * i, 2) : "?";
}

class SourceWindowEndToEnd : public testing::Test {
  protected:
    void SetUp() override {
        // e2e_test.cpp's main makes the application only when Xvfb and xdotool are there.
        if (!QCoreApplication::instance()) GTEST_SKIP() << "no X session for end-to-end tests";
        ASSERT_TRUE(folder.isValid());
        emulator = std::make_unique<e2e::Emulator>(QStringLiteral(TAVIO_EMULATOR), folder.path());
        ASSERT_TRUE(emulator->Start()) << emulator->Error();
    }
    void TearDown() override {
        if (emulator && HasFailure() && emulator->Process().state() == QProcess::Running) {
            const QString shot = QStringLiteral(TAVIO_E2E_OUT "/failure-source-window.png");
            QGuiApplication::primaryScreen()->grabWindow(0).save(shot);
            std::printf("screen at the failure: %s\n", qPrintable(shot));
        }
        emulator.reset();
    }
    QString Path(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }
    QImage OpLight() const {
        return emulator->Grab(emulator->X(455), emulator->Y(175), emulator->X(8), emulator->Y(8));
    }
    // Back to the source window from the panel with the keyboard: F12 hides it, F12 shows it
    // again with the focus.
    void Activate(unsigned long window) {
        emulator->FocusPanel();
        emulator->Keys({QStringLiteral("F12")});
        ASSERT_TRUE(emulator->WaitUntilGone(QStringLiteral("TAVIO ソース$")));
        emulator->Keys({QStringLiteral("F12")});
        ASSERT_TRUE(emulator->WaitForFocus(window));
    }
    // The panel's Save, into `name`; the file's text.
    std::string SaveMap(const char* name) {
        emulator->FocusPanel();
        emulator->Click(90, 230, 55, 14);
        EXPECT_TRUE(emulator->ChooseFile(QStringLiteral("名前を付けて保存"), Path(name)))
            << emulator->Error();
        EXPECT_TRUE(emulator->AcknowledgeMessage()) << emulator->Error();
        return Read(Path(name));
    }

    QTemporaryDir folder;
    std::unique_ptr<e2e::Emulator> emulator;
};

TEST_F(SourceWindowEndToEnd, WriteLoadBreakStepBackSave) {
    emulator->FocusPanel();
    const QImage off = OpLight();
    emulator->Keys({QStringLiteral("F12")});
    const auto source = emulator->WaitForWindow(QStringLiteral("TAVIO ソース$"));
    ASSERT_TRUE(source) << "no source window";
    ASSERT_TRUE(emulator->WaitForFocus(*source));

    // Line by line: xdotool types a newline as nothing.
    for (const QString& line : QString::fromLatin1(kTour).split('\n', Qt::SkipEmptyParts)) {
        emulator->Type(line);
        emulator->Keys({QStringLiteral("Return")});
    }
    emulator->Keys({QStringLiteral("ctrl+Return")});
    // The breakpoint on line 7, ST ACC, (81), with Ctrl+B on it.
    emulator->Keys({QStringLiteral("ctrl+Home")});
    for (int i = 0; i < 6; ++i)
        emulator->Keys({QStringLiteral("Down")});
    emulator->Keys({QStringLiteral("ctrl+b"), QStringLiteral("F7")});
    ASSERT_TRUE(e2e::WaitUntil([&] { return OpLight() != off; }, 10000))
        << "the clock did not start";
    ASSERT_TRUE(e2e::WaitUntil([&] { return OpLight() == off; }, 30000))
        << "the clock did not stop";

    // The picture of docs/source-window.md: the window stopped at the breakpoint.
    QThread::msleep(100);  // a frame of the window's redraw
    QGuiApplication::primaryScreen()
        ->grabWindow(static_cast<WId>(*source))
        .save(QStringLiteral(TAVIO_E2E_OUT "/source-window.png"));

    // Stopped before the store: 08 is not in data cell 81 yet.
    const std::string stopped = SaveMap("stopped.map");
    EXPECT_EQ(MapByte(stopped, 0x00), "62");
    EXPECT_EQ(MapByte(stopped, 0x0E), "0F");
    EXPECT_EQ(MapByte(stopped, 0x180), "05");
    EXPECT_EQ(MapByte(stopped, 0x181), "00");

    // F6 in the source window runs the store, F9 takes it back.
    Activate(*source);
    emulator->Keys({QStringLiteral("F6")});
    const std::string stored = SaveMap("stored.map");
    EXPECT_EQ(MapByte(stored, 0x181), "08");
    Activate(*source);
    emulator->Keys({QStringLiteral("F9")});
    const std::string back = SaveMap("back.map");
    EXPECT_EQ(MapByte(back, 0x181), "00");

    // Ctrl+S: the source is saved, byte for byte as typed.
    Activate(*source);
    emulator->Keys({QStringLiteral("ctrl+s")});
    ASSERT_TRUE(emulator->ChooseFile(QStringLiteral("名前を付けて保存"), Path("tour.tas")))
        << emulator->Error();
    ASSERT_TRUE(e2e::WaitUntil([&] { return QFile::exists(Path("tour.tas")); }, 30000));
    EXPECT_EQ(Read(Path("tour.tas")), kTour);

    // Saved: Esc on the panel ends the program without a question.
    emulator->FocusPanel();
    emulator->Keys({QStringLiteral("Escape")});
    EXPECT_EQ(emulator->WaitForExit(10000), 0);
}

}  // namespace
