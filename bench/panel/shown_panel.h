// What the panel's benchmarks share: the panel made and shown on Qt's platform (offscreen
// unless QT_QPA_PLATFORM says otherwise), the event loop run for a while, and the program's
// main. Links the one application object. Written against the panel's oldest interface, so
// that painted_compare.sh builds the same benchmark on older trees.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>

#include "panel/emulator_dlg.h"

namespace tavio::bench {

// A panel made and shown, its first paint done.
std::unique_ptr<CEmulatorDlg> MakePanel();

// Runs the event loop for `ms` milliseconds.
void RunLoop(int ms);

// A benchmark program's main: the Qt application with the toolkit's look, then the benchmarks.
int RunBenchmarks(int argc, char** argv);

}  // namespace tavio::bench
