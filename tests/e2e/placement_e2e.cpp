// Where F12 puts the source window on the screens students and lecture halls have: the real
// tavio-emulator in a private Xvfb of one size (the first argument, "1366x768"), under the
// openbox window manager, which decorates and places windows as a desktop does. One run per
// screen (and one with the panel zoomed to 200 %, "--zoom 200"), each a CTest entry of its own.
// The checks use the windows' real frames as X reports them; the visible editor lines are
// counted on the screen's pixels (the wavy underline of each line's error).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <memory>
#include <string>

#include "x_session.h"

namespace {

QString g_size;  // "1366x768"
int g_zoom = 100;
std::string g_skip;

// A window's client area as X reports it.
QRect ClientOf(unsigned long window) {
    // xwininfo: "Absolute upper-left X:  904", ..., "Width: 465", "Height: 747"
    const e2e::RunResult info = e2e::RunOnDisplay(QStringLiteral("xwininfo"),
                                                  {QStringLiteral("-id"), QString::number(window)});
    int x = 0, y = 0, width = 0, height = 0;
    for (const QString& raw : info.out.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        const int value = line.section(QLatin1Char(':'), 1).trimmed().toInt();
        if (line.startsWith(QLatin1String("Absolute upper-left X:"))) x = value;
        if (line.startsWith(QLatin1String("Absolute upper-left Y:"))) y = value;
        if (line.startsWith(QLatin1String("Width:"))) width = value;
        if (line.startsWith(QLatin1String("Height:"))) height = value;
    }
    return QRect(x, y, width, height);
}

// A window's frame (its decoration included): its client area and openbox's
// _NET_FRAME_EXTENTS around it.
QRect FrameOf(unsigned long window) {
    const QRect client = ClientOf(window);
    const e2e::RunResult extents = e2e::RunOnDisplay(
        QStringLiteral("xprop"),
        {QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_FRAME_EXTENTS")});
    // "_NET_FRAME_EXTENTS(CARDINAL) = 1, 1, 22, 1": left, right, top, bottom
    int left = 0, right = 0, top = 0, bottom = 0;
    const qsizetype eq = extents.out.indexOf(QLatin1Char('='));
    if (eq > 0) {
        const QStringList parts = extents.out.mid(eq + 1).split(QLatin1Char(','));
        if (parts.size() == 4) {
            left = parts[0].trimmed().toInt();
            right = parts[1].trimmed().toInt();
            top = parts[2].trimmed().toInt();
            bottom = parts[3].trimmed().toInt();
        }
    }
    return client.adjusted(-left, -top, right, bottom);
}

std::string Describe(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4")
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .toStdString();
}

// Rows of the image that hold the red of an error's wavy underline, in bands: one band per
// underlined line that shows whole.
int UnderlinedLines(const QImage& image) {
    int bands = 0, gap = 100;
    for (int y = 0; y < image.height(); ++y) {
        bool red = false;
        for (int x = 0; x < image.width() && !red; ++x) {
            const QColor c = image.pixelColor(x, y);
            red = c.red() > 150 && c.green() < 90 && c.blue() < 90;
        }
        if (red) {
            if (gap > 4) ++bands;
            gap = 0;
        } else {
            ++gap;
        }
    }
    return bands;
}

class Placement : public testing::Test {
  protected:
    void SetUp() override {
        if (!g_skip.empty()) GTEST_SKIP() << g_skip;
        ASSERT_TRUE(folder.isValid());
        emulator = std::make_unique<e2e::Emulator>(QStringLiteral(TAVIO_EMULATOR), folder.path());
        ASSERT_TRUE(emulator->Start()) << emulator->Error();
    }
    void TearDown() override { emulator.reset(); }

    QTemporaryDir folder;
    std::unique_ptr<e2e::Emulator> emulator;
};

TEST_F(Placement, SourceWindowFitsBesideThePanelOrOverItsDataGrid) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QString name = g_size + (g_zoom != 100 ? QStringLiteral("-zoom%1").arg(g_zoom) : "");
    emulator->FocusPanel();
    const QRect centred = FrameOf(emulator->Window());
    // Ctrl+Plus up to the zoom asked for: 110, 125, 150, 175, 200.
    const int steps[] = {100, 110, 125, 150, 175, 200, 250, 300};
    for (int i = 0; steps[i] < g_zoom; ++i)
        emulator->Keys({QStringLiteral("ctrl+plus")});
    QThread::msleep(300);

    // A source of 60 lines, each an error, opened with Ctrl+O in the source window: each line
    // in view shows its wavy underline.
    const QString source = folder.filePath(QStringLiteral("lines.tas"));
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < 60; ++i)
            file.write("        BNZ NOWHERE\n");
    }
    emulator->Keys({QStringLiteral("F12")});
    const auto window = emulator->WaitForWindow(QStringLiteral("TAVIO ソース$"));
    ASSERT_TRUE(window) << "no source window";
    ASSERT_TRUE(emulator->WaitForFocus(*window));
    emulator->Keys({QStringLiteral("ctrl+o")});
    ASSERT_TRUE(emulator->ChooseFile(QStringLiteral("開く"), source)) << emulator->Error();
    ASSERT_TRUE(emulator->WaitForWindow(QStringLiteral("lines.tas - TAVIO ソース$")));
    // The assembly after the pause, the window manager's last moves: both frames unchanged
    // for a second.
    QRect panel, shown;
    e2e::WaitUntil(
        [&] {
            const QRect p = FrameOf(emulator->Window()), w = FrameOf(*window);
            const bool still = p == panel && w == shown;
            panel = p;
            shown = w;
            if (!still) return false;
            QThread::msleep(1000);
            return FrameOf(emulator->Window()) == panel && FrameOf(*window) == shown;
        },
        15000);
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QString file = QStringLiteral(TAVIO_E2E_OUT "/placement-%1.png").arg(name);
    shot.save(file);
    std::printf("screen %s: panel %s (centred at %s), source window %s; picture %s\n",
                qPrintable(name), Describe(panel).c_str(), Describe(centred).c_str(),
                Describe(shown).c_str(), qPrintable(file));

    EXPECT_TRUE(screen.contains(panel)) << Describe(panel);
    EXPECT_TRUE(screen.contains(shown)) << Describe(shown);
    // The panel's parts in pixels: dialog units of its client area (515 x 295 at any zoom).
    const QRect client = ClientOf(emulator->Window());
    const auto part = [&](int x, int y, int cx, int cy) {
        return QRect(client.x() + x * client.width() / 515, client.y() + y * client.height() / 295,
                     cx * client.width() / 515, cy * client.height() / 295);
    };
    const QRect registers = part(420, 10, 85, 195);    // registers, flags, phase lights
    const QRect runButtons = part(335, 215, 180, 80);  // Reset, run buttons, live line
    const QRect grids = part(10, 10, 395, 195);
    const QRect fileButtons = part(10, 215, 320, 65);
    EXPECT_FALSE(shown.intersects(registers)) << Describe(shown) << " / " << Describe(registers);
    EXPECT_FALSE(shown.intersects(runButtons)) << Describe(shown) << " / " << Describe(runButtons);
    const int lines =
        UnderlinedLines(shot.copy(shown.intersected(QRect(QPoint(0, 0), shot.size()))).copy());
    if (g_zoom == 100) {
        EXPECT_FALSE(shown.intersects(grids)) << Describe(shown);
        EXPECT_FALSE(shown.intersects(fileButtons)) << Describe(shown);
        // Beside the panel on every screen here: 40 columns fit beside it once it moves.
        EXPECT_GE(shown.width(), 370) << Describe(shown);
        EXPECT_EQ(shown.height(), screen.height()) << Describe(shown);
        EXPECT_GE(lines, 15) << "editor lines in view";
    } else {
        // Nothing fits beside the zoomed panel: the window covers the data grid's right half.
        EXPECT_TRUE(shown.intersects(part(310, 10, 95, 195))) << Describe(shown);
        EXPECT_GE(lines, 8) << "editor lines in view";
    }
    std::printf("editor lines in view: %d\n", lines);

    // F12 hides it, and the panel goes back where it was centred.
    emulator->Keys({QStringLiteral("F12")});
    ASSERT_TRUE(emulator->WaitUntilGone(QStringLiteral("TAVIO ソース$")));
    if (g_zoom == 100) {
        EXPECT_TRUE(e2e::WaitUntil([&] { return FrameOf(emulator->Window()) == centred; }, 5000))
            << Describe(FrameOf(emulator->Window())) << " / " << Describe(centred);
    }
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--zoom") && i + 1 < argc)
            g_zoom = QString::fromLocal8Bit(argv[++i]).toInt();
        else
            g_size = arg;
    }
    if (g_size.isEmpty()) g_size = QStringLiteral("1366x768");

    e2e::XServer server;
    QProcess wm;
    if (!server.Start(g_size + QStringLiteral("x24"))) {
        g_skip = server.Error();
    } else if (e2e::FindProgram(QStringLiteral("xdotool")).isEmpty()) {
        g_skip = "xdotool is not installed (Debian package xdotool)";
    } else if (e2e::FindProgram(QStringLiteral("openbox")).isEmpty()) {
        g_skip = "openbox is not installed (Debian package openbox)";
    }
    if (!g_skip.empty()) {
        std::printf("placement tests skipped: %s\n", g_skip.c_str());
        return RUN_ALL_TESTS();
    }
    qputenv("DISPLAY", server.Display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    int result = 0;
    {
        QGuiApplication application(argc, argv);
        // openbox with its own empty configuration folder; it is ready once it has claimed
        // the screen (_NET_SUPPORTING_WM_CHECK on the root window).
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), server.Display());
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        wm.setProcessEnvironment(env);
        wm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        wm.setStandardOutputFile(QProcess::nullDevice());
        wm.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        const bool ready = e2e::WaitUntil(
            [&] {
                return e2e::RunOnDisplay(
                           QStringLiteral("xprop"),
                           {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                    .out.contains(QLatin1String("window id"));
            },
            15000);
        if (!ready) g_skip = "openbox did not start";
        result = RUN_ALL_TESTS();
        wm.terminate();
        wm.waitForFinished(5000);
    }
    server.Stop();
    return result;
}
