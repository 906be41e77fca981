// Speed of the panel's hot paths: one clock tick (breakpoint test, one phase, RefreshPanel(0),
// ShowPhase) and RefreshPanel(1) with few or all cells changed. Runs on the offscreen
// platform unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>

#include "core/processor.h"
#include "panel/emulator_app.h"
#include "panel/emulator_dlg.h"
#include "panel/toolkit/qt_support.h"

CEmulatorApp theApp;

namespace {

std::unique_ptr<CEmulatorDlg> MakePanel() {
    auto dlg = std::make_unique<CEmulatorDlg>();
    dlg->Create();
    dlg->ShowWindow(SW_SHOW);
    QApplication::processEvents();
    return dlg;
}

// ADD ACC,01 / ADD IX,03 / BA 00: registers and flags change at every instruction.
void LoadLoop(CEmulatorDlg& dlg) {
    const std::uint8_t program[] = {0xB2, 0x01, 0xBA, 0x03, 0x30, 0x00};
    for (std::size_t i = 0; i < sizeof program; ++i)
        theProcessor.m_memory[i] = program[i];
    dlg.RefreshPanel(1);
}

void BM_ClockTick(benchmark::State& state) {
    auto dlg = MakePanel();
    LoadLoop(*dlg);
    dlg->CheckDlgButton(IDC_BREAK_ENABLE, 1);  // tested at every tick; never reached
    dlg->SetDlgItemText(IDC_BREAK_ADDRESS, "FF");
    dlg->SetDlgItemText(IDC_CLKFRQ, "100000");
    dlg->OnStartStop();
    int n = 0;
    for (auto _ : state) {
        dlg->OnTimer(1);
        // Let the pending repaint happen now and then, as the event loop does between ticks.
        if (++n % 1024 == 0) {
            state.PauseTiming();
            QApplication::processEvents();
            state.ResumeTiming();
        }
    }
    dlg->OnStartStop();
}
BENCHMARK(BM_ClockTick);

// RefreshPanel(1) after `changed` memory bytes got new values.
void RefreshFull(benchmark::State& state, int changed) {
    auto dlg = MakePanel();
    unsigned round = 0;
    for (auto _ : state) {
        // Changing the bytes costs nanoseconds; it stays inside the timing.
        ++round;
        for (int i = 0; i < changed; ++i) {
            const int a = changed == 512 ? i : (i * 67 + static_cast<int>(round) * 13) % 512;
            theProcessor.m_memory[a] =
                static_cast<std::uint8_t>(theProcessor.m_memory[a] + 1 + round);
        }
        dlg->RefreshPanel(1);
        if (round % 64 == 0) {
            state.PauseTiming();
            QApplication::processEvents();
            state.ResumeTiming();
        }
    }
}

void BM_RefreshFull_8Changed(benchmark::State& state) {
    RefreshFull(state, 8);
}
void BM_RefreshFull_512Changed(benchmark::State& state) {
    RefreshFull(state, 512);
}
BENCHMARK(BM_RefreshFull_8Changed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshFull_512Changed)->Unit(benchmark::kMicrosecond);

// For comparison: the panel read back into the processor (SP, SI, SS, Reset do this).
void BM_ReadPanel(benchmark::State& state) {
    auto dlg = MakePanel();
    for (auto _ : state)
        dlg->ReadPanel();
}
BENCHMARK(BM_ReadPanel)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    tk::InitializeToolkit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
