/*
 * Builds shown panels and pumps their events for the benchmarks; RunBenchmarks creates the
 * QApplication that the other functions need.
 */
#include "bench/panel/shown_panel.h"

#include <QApplication>
#include <QElapsedTimer>

#include "panel/emulator_app.h"
#include "panel/toolkit/qt_support.h"

CEmulatorApp theApp;

namespace tavio::bench {

std::unique_ptr<CEmulatorDlg> MakePanel() {
    auto dlg = std::make_unique<CEmulatorDlg>();
    dlg->Create();
    dlg->ShowWindow(SW_SHOW);
    QApplication::processEvents();
    return dlg;
}

void RunLoop(int ms) {
    QElapsedTimer clock;
    clock.start();
    // Polls without sleeping while idle; a slow handler can overrun `ms`.
    while (clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

int RunBenchmarks(int argc, char** argv) {
    // Must precede QApplication, which picks its platform when constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt sees only the program name, leaving the benchmark flags for benchmark::Initialize.
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    tk::InitializeToolkit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace tavio::bench
