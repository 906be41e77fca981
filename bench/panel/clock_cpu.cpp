// What the panel's clock costs on a real display: the real tavio-emulator in a private Xvfb,
// its clock started with F7 at a period of 1 ms and of 10 ms, and the processor time that the
// panel and the X server take meanwhile, read from /proc. The ticks per second come from the
// program it runs: a counter that it stores in memory, saved through the file chooser once the
// clock is stopped and turned into phases by the core. Several programs (a tree before and
// after a change) run in turns in one session, so that their figures compare:
//     tavio_panel_clock_cpu [--seconds S] [--rounds R] [--period MS] [--source]
//                           NAME=PATH [NAME=PATH ...]
// (--period: that period alone, instead of 1 ms and 10 ms. --source: each program also with
// the source window open, F12 pressed before F7, as "NAME+F12"; the last lines then give the
// ratio of the two, panel and X together.)
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/processor.h"
#include "tests/e2e/x_session.h"

namespace {

// ADD ACC,01 / ST ACC,(80) / BNZ 00 / ADD IX,01 / ST IX,(81) / BA 00: a 16-bit counter kept
// at data addresses 80 (low) and 81 (high); registers and flags change at every instruction.
const std::vector<std::uint8_t> kCounter = {0xB2, 0x01, 0x75, 0x80, 0x31, 0x00,
                                            0xBA, 0x01, 0x7D, 0x81, 0x30, 0x00};

// The text of a file under /proc.
std::string ReadProc(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

// Processor time of a process so far, in seconds (user and system), from /proc.
double CpuSeconds(long long pid) {
    const std::string text = ReadProc(QStringLiteral("/proc/%1/stat").arg(pid));
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)  // fields 14 and 15: utime, stime
        if (i >= 14) ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The Xvfb that this program started: its child of that name.
long long XServerPid() {
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs)) {
        bool number = false;
        const long long pid = entry.toLongLong(&number);
        if (!number) continue;
        const std::string text = ReadProc(QStringLiteral("/proc/%1/stat").arg(entry));
        const std::size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        long long ppid = 0;
        rest >> state >> ppid;
        if (text.substr(open + 1, close - open - 1) == "Xvfb" && ppid == getpid()) return pid;
    }
    return -1;
}

// Phases from the start of kCounter until the counter first reads `count`.
long long PhasesTo(unsigned count) {
    CProcessor cpu;
    cpu.Reset(1);
    std::copy(kCounter.begin(), kCounter.end(), std::begin(cpu.m_memory));
    long long phases = 0;
    while ((cpu.m_memory[0x180] | unsigned{cpu.m_memory[0x181]} << 8) != count &&
           phases < (1LL << 32)) {
        cpu.Step(0);
        ++phases;
    }
    return phases;
}

struct Figures {
    double ticksPerSecond = 0, panel = 0, server = 0;  // percent of a core
};

double Now() {
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

constexpr const char* kSourceTitle = "TAVIO ソース$";

bool Measure(const QString& program, int period, bool withSource, double seconds, long long server,
             Figures& out, std::string& error) {
    QTemporaryDir folder;
    e2e::Emulator emulator(program, folder.path());
    if (!emulator.Start()) return error = emulator.Error(), false;
    const QString map = folder.filePath(QStringLiteral("counter.map"));
    {
        QFile file(map);
        if (!file.open(QIODevice::WriteOnly)) return error = "cannot write the map", false;
        for (std::uint8_t byte : kCounter)
            file.write(QByteArray::number(byte, 16).rightJustified(2, '0') + "\n");
    }
    emulator.Click(25, 230, 55, 14);  // "開く"
    if (!emulator.ChooseFile(QStringLiteral("(開く|Open)"), map) || !emulator.AcknowledgeMessage())
        return error = "open: " + emulator.Error(), false;
    emulator.FocusPanel();
    emulator.Click(180, 235, 25, 14);  // the period box
    emulator.Keys({QStringLiteral("ctrl+a")});
    emulator.Type(QString::number(period));
    emulator.FocusPanel();
    if (withSource) {
        // F12: the source window opens beside the panel with the keyboard focus, and the
        // clock's keys are pressed there, as a student running the program from the source.
        emulator.Keys({QStringLiteral("F12")});
        const auto window = emulator.WaitForWindow(QString::fromUtf8(kSourceTitle));
        if (!window || !emulator.WaitForFocus(*window))
            return error = "F12: no source window with the focus", false;
        QThread::msleep(2000);  // its placement settles (it is checked for up to 1.5 s)
    }

    const long long panel = emulator.Process().processId();
    double before = Now();
    emulator.Keys({QStringLiteral("F7")});
    const double started = (before + Now()) / 2;
    QThread::msleep(500);  // the clock settles
    const double t0 = Now(), p0 = CpuSeconds(panel), x0 = CpuSeconds(server);
    QThread::usleep(static_cast<unsigned long>(seconds * 1e6));
    const double t1 = Now(), p1 = CpuSeconds(panel), x1 = CpuSeconds(server);
    before = Now();
    emulator.Keys({QStringLiteral("F7")});
    const double stopped = (before + Now()) / 2;
    if (withSource) {
        emulator.Keys({QStringLiteral("F12")});  // back to the panel for its Save
        if (!emulator.WaitUntilGone(QString::fromUtf8(kSourceTitle)))
            return error = "F12 did not hide the source window", false;
    }
    emulator.FocusPanel();

    const QString saved = folder.filePath(QStringLiteral("counted.map"));
    emulator.Click(90, 230, 55, 14);  // "保存"
    if (!emulator.ChooseFile(QStringLiteral("(名前を付けて保存|Save As)"), saved) ||
        !emulator.AcknowledgeMessage())
        return error = "save: " + emulator.Error(), false;
    QFile file(saved);
    if (!file.open(QIODevice::ReadOnly)) return error = "no saved map", false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.size() < 0x182) return error = "short saved map", false;
    const unsigned count = lines[0x180].trimmed().toUInt(nullptr, 16) |
                           lines[0x181].trimmed().toUInt(nullptr, 16) << 8;
    out.ticksPerSecond = static_cast<double>(PhasesTo(count)) / (stopped - started);
    out.panel = (p1 - p0) / (t1 - t0) * 100;
    out.server = (x1 - x0) / (t1 - t0) * 100;
    emulator.FocusPanel();
    emulator.Keys({QStringLiteral("Escape")});
    emulator.WaitForExit(10000);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    int rounds = 3;
    std::vector<int> periods = {1, 10};
    bool withSource = false;
    std::vector<std::pair<std::string, QString>> programs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (arg == "--period" && i + 1 < argc) {
            periods = {std::atoi(argv[++i])};
        } else if (arg == "--source") {
            withSource = true;
        } else if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
            programs.emplace_back(arg.substr(0, eq), QString::fromStdString(arg.substr(eq + 1)));
        } else {
            std::fprintf(stderr,
                         "usage: %s [--seconds S] [--rounds R] [--period MS] [--source] "
                         "NAME=PATH ...\n",
                         argv[0]);
            return 2;
        }
    }
    if (programs.empty()) return std::fprintf(stderr, "no program given\n"), 2;
    e2e::XServer server;
    // A screen on which the source window fits beside the panel, as on a lecture hall's.
    if (!server.Start(QStringLiteral("1920x1080x24")))
        return std::fprintf(stderr, "%s\n", server.Error().c_str()), 1;
    qputenv("DISPLAY", server.Display().toLocal8Bit());
    QCoreApplication application(argc, argv);
    const long long xPid = XServerPid();
    if (xPid < 0) return std::fprintf(stderr, "Xvfb's process not found\n"), 1;

    std::printf("%-12s %6s %10s %8s %8s %8s\n", "program", "period", "ticks/s", "panel%", "X%",
                "total%");
    std::map<std::pair<std::string, int>, std::vector<Figures>> all;
    for (int round = 0; round < rounds; ++round) {
        for (int period : periods) {
            for (const auto& [program, path] : programs) {
                for (bool source : {false, true}) {
                    if (source && !withSource) continue;
                    const std::string name = source ? program + "+F12" : program;
                    Figures f;
                    std::string error;
                    if (!Measure(path, period, source, seconds, xPid, f, error)) {
                        std::fprintf(stderr, "%s at %d ms: %s\n", name.c_str(), period,
                                     error.c_str());
                        return 1;
                    }
                    std::printf("%-12s %6d %10.1f %8.2f %8.2f %8.2f\n", name.c_str(), period,
                                f.ticksPerSecond, f.panel, f.server, f.panel + f.server);
                    std::fflush(stdout);
                    all[{name, period}].push_back(f);
                }
            }
        }
    }
    std::map<std::pair<std::string, int>, double> medianTotal;
    std::printf("median of %d rounds of %.0f s:\n", rounds, seconds);
    for (const auto& entry : all) {
        const auto& key = entry.first;
        const std::vector<Figures>& list = entry.second;
        const auto median = [&](auto field) {
            std::vector<double> v;
            for (const Figures& f : list)
                v.push_back(f.*field);
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        const double panel = median(&Figures::panel), x = median(&Figures::server);
        std::vector<double> total;
        for (const Figures& f : list)
            total.push_back(f.panel + f.server);
        std::sort(total.begin(), total.end());
        std::printf("%-12s %6d %10.1f %8.2f %8.2f %8.2f\n", key.first.c_str(), key.second,
                    median(&Figures::ticksPerSecond), panel, x, total[total.size() / 2]);
        medianTotal[key] = total[total.size() / 2];
    }
    if (withSource) {
        std::printf("with the source window against the panel alone (panel + X, medians):\n");
        for (const auto& [program, path] : programs)
            for (int period : periods)
                std::printf(
                    "%-8s %6d ms  %.2fx\n", program.c_str(), period,
                    medianTotal[{program + "+F12", period}] / medianTotal[{program, period}]);
    }
    return 0;
}
