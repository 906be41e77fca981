// The panel's resident memory while its clock runs at 1 ms once the history is full: how much
// it grows per minute, and how much of that the C library's heap (mallinfo2) and the history
// account for. The history is cut to `checkpoints` so that it fills within seconds rather than
// after an hour; what grows beyond it is what the measure is for.
//     Xvfb :99 &  DISPLAY=:99 tavio_panel_clock_memory [minutes [checkpoints]]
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
    const int checkpoints = argc > 2 ? std::atoi(argv[2]) : 64;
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

    struct Sample {
        double minute, rss, heap, history;
    };
    static Sample first{}, last{};
    static int samples = 0;
    QTimer sampler;
    QTimer::singleShot(500, [&] {
        panel.OnStartStop();
        // The first sample once the history has filled and the caches have settled.
        QTimer::singleShot(60000, [&] {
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
