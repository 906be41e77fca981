// Speed of the panel's hot paths: one clock tick (breakpoint test, one phase, RefreshPanel(0),
// ShowPhase) and RefreshPanel(1) with few or all cells changed, each with and without the
// paint that follows it, and the ways a mark can be put on 512 cells. Runs on the offscreen
// platform unless QT_QPA_PLATFORM says otherwise.
//
// The "Painted" benchmarks let the event loop paint after every call, as it does between two
// ticks of the clock, so that they count what the screen costs as well. The file builds
// against older trees too (without marks), for side-by-side runs:
//     tavio_panel_bench --benchmark_filter=Painted
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>

#include "bench/panel/shown_panel.h"
#include "core/processor.h"
#include "panel/emulator_dlg.h"
#include "panel/toolkit/qt_support.h"

#if __has_include("panel/toolkit/controls.h")
#define TAVIO_BENCH_MARKS 1
#endif

namespace {

using tavio::bench::MakePanel;

// Paints what the last call left to paint, as the event loop does.
void Paint() {
    QApplication::processEvents();
}

// ADD ACC,01 / ADD IX,03 / BA 00: registers and flags change at every instruction.
void LoadLoop(CEmulatorDlg& dlg) {
    const std::uint8_t program[] = {0xB2, 0x01, 0xBA, 0x03, 0x30, 0x00};
    for (std::size_t i = 0; i < sizeof program; ++i)
        theProcessor.m_memory[i] = program[i];
    dlg.RefreshPanel(1);
}

void ClockTick(benchmark::State& state, bool painted) {
    auto dlg = MakePanel();
    LoadLoop(*dlg);
    dlg->CheckDlgButton(IDC_BREAK_ENABLE, 1);  // tested at every tick; never reached
    dlg->SetDlgItemText(IDC_BREAK_ADDRESS, "FF");
    dlg->SetDlgItemText(IDC_CLKFRQ, "100000");
    dlg->OnStartStop();
    Paint();
    int n = 0;
    for (auto _ : state) {
        dlg->OnTimer(1);
        if (painted) {
            Paint();
        } else if (++n % 1024 == 0) {
            // Let the pending repaint happen now and then, outside the timing.
            state.PauseTiming();
            Paint();
            state.ResumeTiming();
        }
    }
    dlg->OnStartStop();
}

void BM_ClockTick(benchmark::State& state) {
    ClockTick(state, false);
}
void BM_ClockTick_Painted(benchmark::State& state) {
    ClockTick(state, true);
}
BENCHMARK(BM_ClockTick);
BENCHMARK(BM_ClockTick_Painted)->Unit(benchmark::kMicrosecond);

// The addresses changed in round `round` when `changed` bytes change.
int ChangedAddress(int changed, int i, unsigned round) {
    return changed == 512 ? i : (i * 67 + static_cast<int>(round) * 13) % 512;
}

// RefreshPanel(1) after `changed` memory bytes got new values; with `marked`, the cells of the
// bytes changed are marked and those of the round before unmarked, as a step's highlighting
// does.
void RefreshFull(benchmark::State& state, int changed, bool painted, bool marked) {
    auto dlg = MakePanel();
    Paint();
    unsigned round = 0;
    for (auto _ : state) {
        // Changing the bytes costs nanoseconds; it stays inside the timing.
        ++round;
        for (int i = 0; i < changed; ++i) {
            const int a = ChangedAddress(changed, i, round);
            theProcessor.m_memory[a] =
                static_cast<std::uint8_t>(theProcessor.m_memory[a] + 1 + round);
        }
        dlg->RefreshPanel(1);
#ifdef TAVIO_BENCH_MARKS
        if (marked) {
            for (int i = 0; i < changed; ++i) {
                const int before = ChangedAddress(changed, i, round - 1);
                dlg->GetDlgItem(IDC_PROGRAM_CELL0 + before)->SetMark(tk::Mark::None);
            }
            for (int i = 0; i < changed; ++i) {
                const int a = ChangedAddress(changed, i, round);
                dlg->GetDlgItem(IDC_PROGRAM_CELL0 + a)->SetMark(tk::Mark::Changed);
            }
        }
#else
        if (marked) state.SkipWithError("no marks in this tree");
#endif
        if (painted) {
            Paint();
        } else if (round % 64 == 0) {
            state.PauseTiming();
            Paint();
            state.ResumeTiming();
        }
    }
}

void BM_RefreshFull_8Changed(benchmark::State& state) {
    RefreshFull(state, 8, false, false);
}
void BM_RefreshFull_512Changed(benchmark::State& state) {
    RefreshFull(state, 512, false, false);
}
void BM_RefreshFull_8Changed_Painted(benchmark::State& state) {
    RefreshFull(state, 8, true, false);
}
BENCHMARK(BM_RefreshFull_8Changed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshFull_512Changed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshFull_8Changed_Painted)->Unit(benchmark::kMicrosecond);

#ifdef TAVIO_BENCH_MARKS
void BM_RefreshFull_8Changed_Marked_Painted(benchmark::State& state) {
    RefreshFull(state, 8, true, true);
}
BENCHMARK(BM_RefreshFull_8Changed_Marked_Painted)->Unit(benchmark::kMicrosecond);

// 512 cells marked and unmarked in turn, painted each time: the toolkit's marks (a tint and a
// frame painted over the cell) against the same tint given by a palette of each cell's own, and
// by a style sheet on each cell.
void BM_Mark512_Toolkit_Painted(benchmark::State& state) {
    auto dlg = MakePanel();
    bool on = false;
    for (auto _ : state) {
        on = !on;
        for (int i = 0; i < 512; ++i)
            dlg->GetDlgItem(IDC_PROGRAM_CELL0 + i)
                ->SetMark(on ? tk::Mark::Changed : tk::Mark::None);
        Paint();
    }
}
BENCHMARK(BM_Mark512_Toolkit_Painted)->Unit(benchmark::kMicrosecond);

void BM_Mark512_Palette_Painted(benchmark::State& state) {
    auto dlg = MakePanel();
    QPalette marked = dlg->GetWidget()->palette();
    marked.setColor(QPalette::Base, tk::ColoursOf(tk::Mark::Changed, marked).tint);
    bool on = false;
    for (auto _ : state) {
        on = !on;
        for (int i = 0; i < 512; ++i)
            dlg->GetDlgItem(IDC_PROGRAM_CELL0 + i)
                ->GetWidget()
                ->setPalette(on ? marked : QPalette());
        Paint();
    }
}
BENCHMARK(BM_Mark512_Palette_Painted)->Unit(benchmark::kMicrosecond);

void BM_Mark512_StyleSheet_Painted(benchmark::State& state) {
    auto dlg = MakePanel();
    const QPalette palette = dlg->GetWidget()->palette();
    const tk::MarkColours colours = tk::ColoursOf(tk::Mark::Changed, palette);
    const QString marked = QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; }")
                               .arg(colours.tint.name(), colours.line.name());
    bool on = false;
    for (auto _ : state) {
        on = !on;
        for (int i = 0; i < 512; ++i)
            dlg->GetDlgItem(IDC_PROGRAM_CELL0 + i)
                ->GetWidget()
                ->setStyleSheet(on ? marked : QString());
        Paint();
    }
}
BENCHMARK(BM_Mark512_StyleSheet_Painted)->Unit(benchmark::kMicrosecond);
#endif

// For comparison: the panel read back into the processor (SP, SI, SS, Reset do this).
void BM_ReadPanel(benchmark::State& state) {
    auto dlg = MakePanel();
    for (auto _ : state)
        dlg->ReadPanel();
}
BENCHMARK(BM_ReadPanel)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return tavio::bench::RunBenchmarks(argc, argv);
}
