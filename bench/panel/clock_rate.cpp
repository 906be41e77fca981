// Measures how many phases per second the panel's clock achieves at a period of 1 ms (or the
// one given), with the panel shown and painted on a real display (for example Xvfb):
//     Xvfb :99 &  DISPLAY=:99 tavio_panel_clock_rate [seconds [period]]
// Prints the rate; the target is at least 999 phases per second at 1 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/processor.h"
#include "panel/emulator_app.h"
#include "panel/emulator_dlg.h"
#include "panel/toolkit/qt_support.h"

CEmulatorApp theApp;

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const int period = argc > 2 ? std::atoi(argv[2]) : 1;
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    tk::InitializeToolkit();
    CEmulatorDlg panel;
    panel.Create();
    panel.ShowWindow(SW_SHOW);
    // ADD ACC,01 / ADD IX,03 / BA 00: registers and flags change at every instruction.
    const std::uint8_t program[] = {0xB2, 0x01, 0xBA, 0x03, 0x30, 0x00};
    for (std::size_t i = 0; i < sizeof program; ++i)
        theProcessor.m_memory[i] = program[i];
    panel.RefreshPanel(1);
    panel.SetDlgItemText(IDC_CLKFRQ, std::to_string(period));

    QElapsedTimer elapsed;
    QTimer::singleShot(500, [&] {  // let the window settle first
        panel.OnStartStop();
        elapsed.start();
        const std::uint64_t start = panel.Machine().Phases();
        QTimer::singleShot(static_cast<int>(seconds * 1000), [&, start] {
            const double s = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
            const auto ticks = static_cast<long long>(panel.Machine().Phases() - start);
            panel.OnStartStop();
            std::printf(
                "platform %s: %lld phases in %.3f s at a period of %d ms: %.1f phases/s (%.1f%%)\n",
                qPrintable(QGuiApplication::platformName()), ticks, s, period,
                static_cast<double>(ticks) / s, static_cast<double>(ticks) / s / (10.0 / period));
            QApplication::quit();
        });
    });
    return QApplication::exec();
}
