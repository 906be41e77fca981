// The panel's hot paths with the paint that follows each call counted: one clock tick, and
// RefreshPanel(1) with 8 changed bytes, each followed by the event loop's repaint. Written
// against the panel's public operations only, so that the same file builds against an older
// tree and the two can be run side by side: bench/panel/painted_compare.sh.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>

#include "bench/panel/shown_panel.h"
#include "core/processor.h"
#include "panel/emulator_dlg.h"

namespace {

using tavio::bench::MakePanel;

// LD ACC,(80) / ADD ACC,01 / ST ACC,(80) / BA 00: registers, flags and a data byte change in
// every round, so the marks move as a running program moves them.
void LoadLoop(CEmulatorDlg& dlg) {
    const std::uint8_t program[] = {0x65, 0x80, 0xB2, 0x01, 0x75, 0x80, 0x30, 0x00};
    for (std::size_t i = 0; i < sizeof program; ++i)
        theProcessor.m_memory[i] = program[i];
    dlg.RefreshPanel(1);
    QApplication::processEvents();
}

// One tick and its repaint, the clock running as the user starts it.
void BM_TickPainted(benchmark::State& state) {
    auto dlg = MakePanel();
    LoadLoop(*dlg);
    dlg->CheckDlgButton(IDC_BREAK_ENABLE, 1);  // tested at every tick; never reached
    dlg->SetDlgItemText(IDC_BREAK_ADDRESS, "FF");
    dlg->SetDlgItemText(IDC_CLKFRQ, "100000");
    dlg->OnStartStop();
    for (auto _ : state) {
        dlg->OnTimer(1);
        QApplication::processEvents();
    }
    dlg->OnStartStop();
}
BENCHMARK(BM_TickPainted)->Unit(benchmark::kMicrosecond);

// RefreshPanel(1) and its repaint after 8 bytes changed; one instruction stepped first, so the
// current instruction and what the step read and wrote carry marks.
void BM_RefreshFull8Painted(benchmark::State& state) {
    auto dlg = MakePanel();
    LoadLoop(*dlg);
    dlg->OnStepInstruction();
    dlg->OnStepInstruction();
    dlg->OnStepInstruction();  // ST ACC,(80): a written cell
    QApplication::processEvents();
    unsigned round = 0;
    for (auto _ : state) {
        ++round;
        for (int i = 0; i < 8; ++i) {
            const int a = 16 + (i * 67 + static_cast<int>(round) * 13) % 496;
            theProcessor.m_memory[a] =
                static_cast<std::uint8_t>(theProcessor.m_memory[a] + 1 + round);
        }
        dlg->RefreshPanel(1);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_RefreshFull8Painted)->Unit(benchmark::kMicrosecond);

// SP as the user presses it: read-back, one phase, full refresh, marks and live line, repaint.
void BM_StepPhasePainted(benchmark::State& state) {
    auto dlg = MakePanel();
    LoadLoop(*dlg);
    for (auto _ : state) {
        dlg->OnStepPhase();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_StepPhasePainted)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return tavio::bench::RunBenchmarks(argc, argv);
}
