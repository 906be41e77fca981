// The panel's clock at period 0: phases per second with and without the breakpoint, and how
// long a key pressed meanwhile waits before the panel sees it. The panel is shown (offscreen
// unless QT_QPA_PLATFORM says otherwise) and the event loop runs as it does for the user:
// bursts of ticks, the repaint after each, input between them.
//     tavio_panel_clock_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "bench/panel/full_speed.h"
#include "bench/panel/shown_panel.h"
#include "core/processor.h"
#include "panel/emulator_dlg.h"

namespace {

using tavio::bench::MakePanel;
using tavio::bench::MeasureFullSpeed;
using tavio::bench::RunLoop;

// ADD ACC,01 / ADD IX,03 / BA 00: forever, registers and flags change at every instruction.
void LoadLoop(CEmulatorDlg& dlg) {
    dlg.Machine().Change(tavio::ChangeKind::Load, [](CProcessor& p) {
        const std::uint8_t program[] = {0xB2, 0x01, 0xBA, 0x03, 0x30, 0x00};
        std::copy(std::begin(program), std::end(program), std::begin(p.m_memory));
    });
    dlg.RefreshPanel(1);
}

// Phases per second at period 0; with range(0) the breakpoint is on (at an address the loop
// never reaches): the batch runner stops only near the address, so the run keeps its speed.
void BM_PeriodZero(benchmark::State& state) {
    auto dlg = MakePanel();
    LoadLoop(*dlg);
    if (state.range(0)) {
        dlg->CheckDlgButton(IDC_BREAK_ENABLE, BST_CHECKED);
        dlg->SetDlgItemText(IDC_BREAK_ADDRESS, "FF");
    }
    MeasureFullSpeed(*dlg, state);
}
BENCHMARK(BM_PeriodZero)
    ->ArgName("breakpoint")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A key posted from another thread while the clock runs at period 0, as input arrives from the
// window system: the time until the panel's key hook sees it, the longest of 20. With
// range(0) 2 the breakpoint is turned on just before the key, after the bursts have grown to
// the size that fits without it: the tick that became dearer must not hold the key up.
void BM_PeriodZeroKeyWait(benchmark::State& state) {
    auto dlg = MakePanel();
    LoadLoop(*dlg);
    if (state.range(0)) dlg->SetDlgItemText(IDC_BREAK_ADDRESS, "FF");
    if (state.range(0) == 1) dlg->CheckDlgButton(IDC_BREAK_ENABLE, BST_CHECKED);
    dlg->SetDlgItemText(IDC_CLKFRQ, "0");
    QWidget* target = dlg->GetDlgItem(IDC_PROGRAM_CELL0 + 0x40)->GetWidget();
    target->setFocus();
    double longest = 0;
    for (auto _ : state) {
        if (state.range(0) == 2) dlg->CheckDlgButton(IDC_BREAK_ENABLE, BST_UNCHECKED);
        dlg->OnStartStop();  // start
        RunLoop(50);
        if (state.range(0) == 2) dlg->CheckDlgButton(IDC_BREAK_ENABLE, BST_CHECKED);
        // F7 stops the clock; the panel's hook sees it before the cell does.
        auto* key = new QKeyEvent(QEvent::KeyPress, Qt::Key_F7, Qt::NoModifier);
        // Posted a little later, from the other thread, while a burst is under way.
        std::chrono::steady_clock::time_point posted;
        std::thread poster([target, key, &posted] {
            std::this_thread::sleep_for(std::chrono::microseconds(1500));
            posted = std::chrono::steady_clock::now();
            QCoreApplication::postEvent(target, key);
        });
        while (dlg->Running())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        poster.join();
        const std::chrono::duration<double, std::milli> waited =
            std::chrono::steady_clock::now() - posted;
        longest = std::max(longest, waited.count());
        state.SetIterationTime(waited.count() / 1000);
    }
    state.counters["longest_ms"] = longest;
}
BENCHMARK(BM_PeriodZeroKeyWait)
    ->ArgName("breakpoint")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Which controls one frame of the clock repaints: a burst at 1 ms and at 10 ms, and the paint
// after it. Prints the widgets painted per burst, by class.
class PaintCounter : public QObject {
  public:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++counts[object->metaObject()->className()];
        return false;
    }
    std::map<std::string, long> counts;
};

void BM_PaintsPerBurst(benchmark::State& state) {
    auto dlg = MakePanel();
    LoadLoop(*dlg);
    dlg->SetDlgItemText(IDC_CLKFRQ, std::to_string(state.range(0)));
    dlg->OnStartStop();
    RunLoop(200);
    PaintCounter counter;
    qApp->installEventFilter(&counter);
    const std::uint64_t start = dlg->Machine().Phases();
    for (auto _ : state)
        RunLoop(1000);
    qApp->removeEventFilter(&counter);
    state.counters["phases/s"] = benchmark::Counter(
        static_cast<double>(dlg->Machine().Phases() - start), benchmark::Counter::kIsRate);
    for (const auto& [name, n] : counter.counts)
        state.counters[name] =
            benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
    dlg->OnStartStop();
}
BENCHMARK(BM_PaintsPerBurst)
    ->ArgName("period")
    ->Arg(1)
    ->Arg(10)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return tavio::bench::RunBenchmarks(argc, argv);
}
