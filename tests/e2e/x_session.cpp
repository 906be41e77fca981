#include "x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>
#include <vector>

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcessEnvironment>
#include <QScreen>
#include <QStandardPaths>

extern char** environ;

namespace e2e {

namespace {

QString g_display;  // the display of the running XServer

QProcessEnvironment DisplayEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), g_display);
    return env;
}

// a * b / c rounded half away from zero, as the dialog units are computed.
int MulDiv(int a, int b, int c) {
    const long long p = static_cast<long long>(a) * b;
    return static_cast<int>((p + c / 2) / c);
}

}  // namespace

QString FindProgram(const QString& name) {
    return QStandardPaths::findExecutable(name);
}

bool XServer::Start(const QString& screen) {
    const QString xvfb = FindProgram(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        m_error = "Xvfb is not installed (Debian package xvfb)";
        return false;
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        m_error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string program = QFile::encodeName(xvfb).toStdString();
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {program, "-displayfd", fd,  "-nolisten",
                                     "tcp",   "-screen",    "0", screen.toStdString()};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        m_error = "Xvfb did not start: " + std::string(std::strerror(spawned));
        return false;
    }
    m_pid = pid;
    // The display number, one line, once the server accepts connections.
    std::string number;
    pollfd waitFor{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && ::poll(&waitFor, 1, 15000) > 0) {
        char buffer[32];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r'))
        number.pop_back();
    if (number.empty()) {
        m_error = "Xvfb gave no display number";
        Stop();
        return false;
    }
    m_display = QStringLiteral(":") + QString::fromStdString(number);
    g_display = m_display;
    return true;
}

void XServer::Stop() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        ::usleep(10000);
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

RunResult RunOnDisplay(const QString& program, const QStringList& arguments, int timeoutMs) {
    QProcess process;
    process.setProcessEnvironment(DisplayEnvironment());
    process.start(program, arguments);
    RunResult result;
    if (!process.waitForStarted(10000)) return result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return result;
    }
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

namespace {

RunResult Xdo(const QStringList& arguments, int timeoutMs = 20000) {
    return RunOnDisplay(QStringLiteral("xdotool"), arguments, timeoutMs);
}

// One look at the visible windows whose name matches `regex`: their ids, or nullopt when the
// answer is unknown. A window that goes away while xdotool reads it ends xdotool with an X
// error, which says nothing about the window looked for; the caller looks again.
std::optional<std::vector<unsigned long>> VisibleWindows(const QString& regex) {
    const RunResult found = Xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                 QStringLiteral("--name"), regex});
    if (!found.err.trimmed().isEmpty()) return std::nullopt;
    std::vector<unsigned long> ids;
    if (found.exitCode == 1) return ids;  // none
    if (found.exitCode != 0) return std::nullopt;
    for (const QString& line : found.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const unsigned long id = line.trimmed().toULong(&ok);
        if (!ok) return std::nullopt;
        ids.push_back(id);
    }
    if (ids.empty()) return std::nullopt;
    return ids;
}

}  // namespace

Emulator::Emulator(QString program, QString folder)
    : m_program(std::move(program)), m_folder(std::move(folder)) {}

Emulator::~Emulator() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool Emulator::Start() {
    // Everything the program or Qt might keep stays in the test's folder.
    QDir folder(m_folder);
    for (const char* sub : {"config", "data", "cache", "runtime"})
        folder.mkpath(QString::fromLatin1(sub));
    ::chmod(QFile::encodeName(folder.filePath(QStringLiteral("runtime"))).constData(), 0700);
    QProcessEnvironment env = DisplayEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("QT_QPA_PLATFORMTHEME"));
    env.insert(QStringLiteral("HOME"), m_folder);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), folder.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.filePath(QStringLiteral("runtime")));
    m_process.setProcessEnvironment(env);
    m_process.setWorkingDirectory(m_folder);
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    m_process.start(m_program, {});
    if (!m_process.waitForStarted(10000)) {
        m_error = "tavio-emulator did not start: " + m_program.toStdString();
        return false;
    }
    const auto window = WaitForWindow(QStringLiteral("^TAVIO Emulator Ver\\.1\\.10$"), 20000);
    if (!window) {
        m_error = "the panel did not appear";
        return false;
    }
    m_window = *window;
    const RunResult geometry = Xdo({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                                    QString::number(m_window)});
    int width = 0, height = 0;
    for (const QString& line : geometry.out.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("WIDTH="))) width = line.mid(6).toInt();
        if (line.startsWith(QLatin1String("HEIGHT="))) height = line.mid(7).toInt();
    }
    for (int b = 1; b < 64 && m_baseX == 0; ++b)
        if (MulDiv(515, b, 4) == width) m_baseX = b;
    for (int b = 1; b < 64 && m_baseY == 0; ++b)
        if (MulDiv(295, b, 8) == height) m_baseY = b;
    if (m_baseX == 0 || m_baseY == 0) {
        m_error = "the panel measures " + std::to_string(width) + " x " + std::to_string(height) +
                  " pixels, which is not 515 x 295 dialog units";
        return false;
    }
    return true;
}

int Emulator::X(int du) const {
    return MulDiv(du, m_baseX, 4);
}
int Emulator::Y(int du) const {
    return MulDiv(du, m_baseY, 8);
}

void Emulator::Click(int x, int y, int cx, int cy) {
    // No --sync: it would wait for a motion that never comes when the pointer is already
    // there. X delivers the motion and the click in order anyway.
    // The pointer then leaves the window (the panel is centred, so the screen's corner is off
    // it): no tooltip comes up over the controls that a test grabs or the windows it seeks.
    Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(m_window),
         QString::number(X(x) + X(cx) / 2), QString::number(Y(y) + Y(cy) / 2),
         QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("mousemove"),
         QStringLiteral("0"), QStringLiteral("0")});
}

void Emulator::Keys(const QStringList& keys) {
    Xdo(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("20")} + keys);
}

void Emulator::Type(const QString& text) {
    Xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"), text});
}

void Emulator::FocusPanel() {
    Click(205, 207, 4, 4);  // between the two memory frames and above the lower ones
    WaitForFocus(m_window);
}

std::optional<unsigned long> Emulator::WaitForWindow(const QString& regex, int timeoutMs) {
    std::optional<unsigned long> window;
    WaitUntil(
        [&] {
            const auto ids = VisibleWindows(regex);
            if (ids && !ids->empty()) window = ids->front();
            return window.has_value();
        },
        timeoutMs);
    return window;
}

bool Emulator::WaitUntilGone(const QString& regex, int timeoutMs) {
    return WaitUntil(
        [&] {
            const auto ids = VisibleWindows(regex);
            return ids && ids->empty();
        },
        timeoutMs);
}

bool Emulator::WaitForFocus(unsigned long window, int timeoutMs) {
    return WaitUntil(
        [&] {
            const RunResult focus = Xdo({QStringLiteral("getwindowfocus"), QStringLiteral("-f")});
            return focus.exitCode == 0 && focus.out.trimmed().toULong() == window;
        },
        timeoutMs);
}

bool Emulator::ChooseFile(const QString& title, const QString& path) {
    const QString regex = QStringLiteral("^") + title + QStringLiteral("$");
    const auto chooser = WaitForWindow(regex);
    if (!chooser) return Fail("no file chooser titled " + title.toStdString());
    if (!WaitForFocus(*chooser)) return Fail("the file chooser did not get the focus");
    Type(path);
    Keys({QStringLiteral("Return")});
    // With the box of completions open (the typed name matches an existing file), the first
    // Enter only closes that box. The chooser closes at once when it accepted the name.
    if (WaitUntilGone(regex, 3000)) return true;
    Keys({QStringLiteral("Return")});
    if (!WaitUntilGone(regex)) return Fail("the file chooser stayed after a second Enter");
    return true;
}

bool Emulator::AcknowledgeMessage() {
    const QString regex = QStringLiteral("^TAVIO Emulator$");
    // A save reports only after its fsync calls, which the tests writing to the same disk
    // beside this one can slow down; the wait is generous because it ends at once anyway.
    const auto box = WaitForWindow(regex, 90000);
    if (!box) return Fail("no message box within 90 s");
    if (!WaitForFocus(*box)) return Fail("the message box did not get the focus");
    Keys({QStringLiteral("Return")});
    if (!WaitUntilGone(regex)) return Fail("the message box stayed after Enter");
    return true;
}

bool Emulator::Fail(std::string why) {
    m_error = std::move(why);
    return false;
}

QImage Emulator::Grab() const {
    return Grab(0, 0, -1, -1);
}

QImage Emulator::Grab(int x, int y, int width, int height) const {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    return screen->grabWindow(m_window, x, y, width, height).toImage();
}

int Emulator::WaitForExit(int timeoutMs) {
    if (!m_process.waitForFinished(timeoutMs)) return -1;
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

}  // namespace e2e
