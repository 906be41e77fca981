// The X side of the end-to-end tests: a private Xvfb server for the whole test program, and a
// running tavio-emulator on it that a test drives with real X key events and clicks through
// xdotool, waiting for windows and conditions rather than for fixed times.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>
#include <optional>
#include <string>

namespace e2e {

// Xvfb on a display number it picks itself (-displayfd), without TCP. Plain POSIX, so it can
// run before any Qt application object exists; Stop (or the destructor) ends it.
class XServer {
  public:
    XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer() { Stop(); }
    // False with Error() set when Xvfb cannot be started. `screen` is its size and depth.
    bool Start(const QString& screen = QStringLiteral("1280x1024x24"));
    void Stop();
    const QString& Display() const { return m_display; }
    const std::string& Error() const { return m_error; }

  private:
    int m_pid = -1;
    QString m_display;  // ":N"
    std::string m_error;
};

// Runs a program to its end (at most `timeoutMs`) on the test display; its standard output
// and error.
struct RunResult {
    int exitCode = -1;  // -1 when it did not finish in time or could not start
    QString out;
    QString err;
};
RunResult RunOnDisplay(const QString& program, const QStringList& arguments, int timeoutMs = 20000);

// The path of a program on PATH, or empty.
QString FindProgram(const QString& name);

// One run of the real front panel.
class Emulator {
  public:
    // The program, the folder it runs in (also its HOME, config and runtime folder).
    Emulator(QString program, QString folder);
    ~Emulator();

    // Starts it and waits until the panel is on the screen. False on failure (Error()).
    bool Start();
    const std::string& Error() const { return m_error; }
    unsigned long Window() const { return m_window; }
    QProcess& Process() { return m_process; }

    // Pixels of dialog units, from the panel's size of 515 x 295 units.
    int X(int du) const;
    int Y(int du) const;

    // Real input: a left click at the centre of a rectangle given in dialog units (the pointer
    // then moves off the window, so no tooltip shows), key names as xdotool knows them ("F5",
    // "Return", "ctrl+a"), typed text.
    void Click(int x, int y, int cx, int cy);
    void Keys(const QStringList& keys);
    void Type(const QString& text);
    // Clicks a blank part of the panel, which makes it the active window with the keyboard
    // focus, and waits until X reports that focus.
    void FocusPanel();

    // The first visible window whose title matches `regex` (xdotool search --sync), waited for
    // at most `timeoutMs`; nullopt when none came.
    std::optional<unsigned long> WaitForWindow(const QString& regex, int timeoutMs = 15000);
    // Waits until no visible window has a title matching `regex`.
    bool WaitUntilGone(const QString& regex, int timeoutMs = 10000);
    // Waits until X gives `window` the keyboard focus.
    bool WaitForFocus(unsigned long window, int timeoutMs = 10000);

    // Types `path` into the file name box of the file chooser titled `title` (Qt's own
    // dialog), which must have the focus, and confirms it with Enter. Enter that only closes
    // the box of completions is followed by a second one.
    bool ChooseFile(const QString& title, const QString& path);
    // Closes the message box captioned "TAVIO Emulator" with Enter; false if none showed.
    // Both set Error() when they return false.
    bool AcknowledgeMessage();

    // The panel as it is on the screen now, or a part of it (pixels).
    QImage Grab() const;
    QImage Grab(int x, int y, int width, int height) const;

    // Waits for the process to end; its exit code, -1 if it did not end in time.
    int WaitForExit(int timeoutMs = 10000);

  private:
    QString m_program;
    QString m_folder;
    QProcess m_process;
    bool Fail(std::string why);  // sets Error() to `why`; false
    std::string m_error;
    unsigned long m_window = 0;
    int m_baseX = 0, m_baseY = 0;  // the dialog font's average width and height
};

// Waits until `condition` holds, checking every 10 ms, at most `timeoutMs`.
template <typename Condition>
bool WaitUntil(Condition condition, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (condition()) return true;
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
}

}  // namespace e2e
