// The panel's resident memory while its clock runs at 1 ms once the history is full: how much
// it grows per minute, and how much of that the C library's heap (mallinfo2) and the history
// account for. At 1 000 phases a second the default history (16 384 checkpoints, one every 256
// phases) is full only after 70 minutes. Two ways to reach "full" sooner:
//     tavio_panel_clock_memory MINUTES CHECKPOINTS   the history cut to CHECKPOINTS;
//     tavio_panel_clock_memory MINUTES fill           the default history, filled first by calling
//         the panel's own tick (OnTimer, one phase each, as the 1 ms clock calls it) as fast as it
//         goes until every checkpoint is taken, so the history holds what 70 minutes of the 1 ms
//         clock leave in it; then the clock starts at 1 ms.
//     Xvfb :99 &  DISPLAY=:99 tavio_panel_clock_memory ...
// (QT_QPA_PLATFORM=offscreen works too.) Prints a line every half minute and the slopes.
#include <malloc.h>

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/processor.h"
#include "panel/emulator_app.h"
#include "panel/emulator_dlg.h"
#include "panel/toolkit/qt_support.h"

CEmulatorApp theApp;

namespace {

double ResidentMB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    return 0;
}

double HeapMB() {
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 5.0;
    const bool fill = argc > 2 && std::string(argv[2]) == "fill";
    const int checkpoints = fill       ? static_cast<int>(tavio::Machine::kDefaultHistoryLimit)
                            : argc > 2 ? std::atoi(argv[2])
                                       : 64;
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    tk::InitializeToolkit();
    CEmulatorDlg panel;
    panel.Create();
    panel.ShowWindow(SW_SHOW);
    panel.Machine().SetHistoryLimit(static_cast<std::size_t>(checkpoints));
    // ADD ACC,01 / ADD IX,03 / BA 00: registers and flags change at every instruction.
    const std::uint8_t program[] = {0xB2, 0x01, 0xBA, 0x03, 0x30, 0x00};
    for (std::size_t i = 0; i < sizeof program; ++i)
        theProcessor.m_memory[i] = program[i];
    panel.RefreshPanel(1);
    panel.SetDlgItemText(IDC_CLKFRQ, "1");
    if (fill) {
        // The panel's clock tick (timer 1), one phase each, until the ring has dropped a
        // stretch's worth of its oldest checkpoints: full, and turning over.
        const auto start = std::chrono::steady_clock::now();
        const std::uint64_t phases =
            (panel.Machine().HistoryLimit() + 16) * tavio::Machine::kCheckpointInterval;
        while (panel.Machine().Phases() < phases) {
            panel.OnTimer(1);
            if (panel.Machine().Phases() % 65536 == 0) QApplication::processEvents();
        }
        std::printf(
            "filled: %zu of %zu checkpoints, history %.3f MB, %llu phases, %.0f s\n",
            panel.Machine().Checkpoints(), panel.Machine().HistoryLimit(),
            static_cast<double>(panel.Machine().HistoryBytes()) / 1048576,
            static_cast<unsigned long long>(panel.Machine().Phases()),
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        std::fflush(stdout);
    }

    struct Sample {
        double minute, rss, heap, history;
    };
    static Sample first{}, last{};
    static int samples = 0;
    QTimer sampler;
    QTimer::singleShot(500, [&] {
        panel.OnStartStop();
        // The first sample once the history has filled and the caches have settled. After a
        // fill the clock's own mix of entries (its catch-up bursts keep a state of their own
        // each) still replaces the ticks' for the first minutes, until the stretches of
        // entries, at most as many as checkpoints, have all turned over: five minutes.
        QTimer::singleShot(fill ? 300000 : 60000, [&] {
            const auto start = std::chrono::steady_clock::now();
            const auto sample = [&, start] {
                const double minute =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                        .count() /
                    60;
                const Sample s{minute, ResidentMB(), HeapMB(),
                               static_cast<double>(panel.Machine().HistoryBytes()) / 1048576};
                if (samples++ == 0) first = s;
                last = s;
                std::printf(
                    "%6.2f min: resident %.3f MB, heap in use %.3f MB, history %.3f MB, "
                    "%llu phases\n",
                    s.minute, s.rss, s.heap, s.history,
                    static_cast<unsigned long long>(panel.Machine().Phases()));
                std::fflush(stdout);
                if (minute >= minutes) {
                    const double span = last.minute - first.minute;
                    std::printf("per minute: resident %+.4f MB, heap %+.4f MB, history %+.4f MB\n",
                                (last.rss - first.rss) / span, (last.heap - first.heap) / span,
                                (last.history - first.history) / span);
                    QApplication::quit();
                }
            };
            QObject::connect(&sampler, &QTimer::timeout, sample);
            sampler.start(30000);
            sample();
        });
    });
    return QApplication::exec();
}
