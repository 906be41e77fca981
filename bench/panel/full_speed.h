// The panel's clock at full speed, as the benchmarks measure it.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/panel/shown_panel.h"
#include "panel/resource.h"

namespace tavio::bench {

// Starts the clock at period 0, lets its bursts grow to their size, and reports the phases per
// second over the benchmark's iterations (200 ms of the event loop each) in "phases/s".
inline void MeasureFullSpeed(CEmulatorDlg& dlg, benchmark::State& state) {
    dlg.SetDlgItemText(IDC_CLKFRQ, "0");
    dlg.OnStartStop();
    RunLoop(100);  // the bursts grow to their size
    const std::uint64_t start = dlg.Machine().Phases();
    for (auto _ : state)
        RunLoop(200);
    const auto phases = static_cast<double>(dlg.Machine().Phases() - start);
    dlg.OnStartStop();
    state.counters["phases/s"] = benchmark::Counter(phases, benchmark::Counter::kIsRate);
}

}  // namespace tavio::bench
