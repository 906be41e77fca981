// Speed of the source window. The clock tick of the panel (one phase, its refresh and the
// paint that follows) with the window closed and with it open following PC through a loaded
// source: the window redraws on its own frame timer, so the two should be within 10 %. The
// full-speed run (period 0) with the window hidden and open, in phases per second. And
// the work a pause in typing sets off in a 2 000-line source (assembly, the line addresses,
// the diagnostics), which must stay within 5 ms, beside one keystroke's own cost.
//     QT_QPA_PLATFORM=offscreen tavio_views_bench
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTabWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "bench/panel/full_speed.h"
#include "bench/panel/shown_panel.h"
#include "core/processor.h"
#include "panel/emulator_dlg.h"
#include "panel/views/code_editor.h"
#include "panel/views/source_window.h"

namespace {

using tavio::bench::MakePanel;
using tavio::bench::MeasureFullSpeed;

// A loop that runs for ever: every register changes, a store at every round.
constexpr const char* kLoop =
    "LOOP: ADD ACC, 01\n"
    "      ADD IX, 03\n"
    "      ST  ACC, (80)\n"
    "      BA  LOOP\n";

// A long teaching source: comments, names, a program over most of the program area.
QString LongSource(int lines) {
    QString text;
    for (int i = 0; text.count('\n') < lines; ++i) {
        text += QString("; step %1 of the long program\n").arg(i);
        text += QString("N%1 EQU %2\n").arg(i).arg(i % 100, 2, 16, QLatin1Char('0'));
        if (i < 100) text += QString("L%1: ADD ACC, N%1\n     ST ACC, [IX+10]\n").arg(i);
    }
    return text;
}

void ClockTick(benchmark::State& state, bool window) {
    auto dlg = MakePanel();
    if (window) {
        dlg->ToggleSourceWindow();
        tavio::views::SourceWindow* w = dlg->SourceWindow();
        w->Editor()->setPlainText(kLoop);
        w->AssembleAndLoad();
    } else {
        const std::uint8_t program[] = {0xB2, 0x01, 0xBA, 0x03, 0x75, 0x80, 0x30, 0x00};
        dlg->Machine().Change(tavio::ChangeKind::Load, [&](CProcessor& p) {
            for (std::size_t i = 0; i < sizeof program; ++i)
                p.m_memory[i] = program[i];
        });
        dlg->RefreshPanel(1);
    }
    dlg->SetDlgItemText(IDC_CLKFRQ, "100000");
    dlg->OnStartStop();
    QApplication::processEvents();
    for (auto _ : state) {
        dlg->OnTimer(1);
        QApplication::processEvents();  // the paint, and the window's frame when it is due
    }
    dlg->OnStartStop();
}

void BM_ClockTickPanelAlone(benchmark::State& state) {
    ClockTick(state, false);
}
void BM_ClockTickWithSourceWindow(benchmark::State& state) {
    ClockTick(state, true);
}
BENCHMARK(BM_ClockTickPanelAlone);
BENCHMARK(BM_ClockTickWithSourceWindow);

// The full-speed run (period 0, through the batch runner) of the same loop, with the window
// closed (range(0) 0) and open following PC through the source (1): phases per second, to be
// compared side by side. Arg 2 has the window open with the memory tab shown, so that the
// listing is kept live as the loop's store changes a data cell.
void BM_FullSpeed(benchmark::State& state) {
    auto dlg = MakePanel();
    tavio::views::SourceWindow* w = nullptr;
    dlg->ToggleSourceWindow();
    w = dlg->SourceWindow();
    w->Editor()->setPlainText(kLoop);
    w->AssembleAndLoad();
    if (state.range(0) == 0) dlg->ToggleSourceWindow();  // loaded the same way, then hidden
    if (state.range(0) == 2) w->Tabs()->setCurrentWidget(w->ListingView());
    MeasureFullSpeed(*dlg, state);
}
BENCHMARK(BM_FullSpeed)
    ->ArgName("window")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What the quiet time after typing runs, on a source of state.range(0) lines.
void BM_AssembleAfterTyping(benchmark::State& state) {
    auto dlg = MakePanel();
    dlg->ToggleSourceWindow();
    tavio::views::SourceWindow* w = dlg->SourceWindow();
    w->Editor()->setPlainText(LongSource(static_cast<int>(state.range(0))));
    QApplication::processEvents();
    for (auto _ : state) {
        w->Editor()->insertPlainText(" ");  // marks the assembly stale
        w->CurrentAssembly();
    }
    state.counters["lines"] = static_cast<double>(w->Editor()->blockCount());
}
BENCHMARK(BM_AssembleAfterTyping)->Arg(2000)->Unit(benchmark::kMillisecond);

// One keystroke alone: the edit, the colours of its line, the paint.
void BM_Keystroke(benchmark::State& state) {
    auto dlg = MakePanel();
    dlg->ToggleSourceWindow();
    tavio::views::SourceWindow* w = dlg->SourceWindow();
    w->Editor()->setPlainText(LongSource(2000));
    QApplication::processEvents();
    for (auto _ : state) {
        w->Editor()->insertPlainText("A");
        QApplication::processEvents();
    }
}
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMicrosecond);

// Opening a source of `state.range(0)` KiB in the window (reading, assembling, the diagnostics
// and the listing, the layout of the editor) against `tavio check` on the same file, in the
// same run: the window's time and the growth of its resident memory, and check's time and
// peak resident memory (a child process).
long ResidentKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field)) return std::stol(line.substr(std::strlen(field)));
    return 0;
}

void BM_OpenLargeSource(benchmark::State& state) {
    const std::string path = "/tmp/tavio-views-bench-large.tas";
    {
        std::ofstream source(path, std::ios::binary | std::ios::trunc);
        // range(1): every line an instruction (the program area full after 128 of them), or
        // every line an error of its own (an unknown word), the most diagnostics per byte.
        const std::string line = state.range(1)
                                     ? std::string("XY\n")
                                     : std::string("      ADD ACC, 01   ; one more step\n");
        const auto bytes = static_cast<std::size_t>(state.range(0)) << 10;
        for (std::size_t written = 0; written + line.size() <= bytes; written += line.size())
            source << line;
    }
    auto dlg = MakePanel();
    dlg->ToggleSourceWindow();
    tavio::views::SourceWindow* w = dlg->SourceWindow();
    tavio::views::SourceWindow::SetAnswerer(
        [](const QString&) { return tavio::views::SourceWindow::Answer::Discard; });
    QApplication::processEvents();
    double windowSeconds = 0, checkSeconds = 0;
    long grown = 0, checkPeak = 0;
    for (auto _ : state) {
        w->Editor()->clear();
        QApplication::processEvents();
        const long before = ResidentKiB("VmRSS:");
        const auto start = std::chrono::steady_clock::now();
        if (!w->OpenSourceFile(QString::fromStdString(path))) state.SkipWithError("not opened");
        QApplication::processEvents();
        windowSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        grown = std::max(grown, ResidentKiB("VmRSS:") - before);

        const auto checkStart = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::execl(TAVIO_CLI_PATH, "tavio", "check", path.c_str(), nullptr);
            ::_exit(127);
        }
        int status = 0;
        rusage usage{};
        ::wait4(child, &status, 0, &usage);
        checkSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - checkStart).count();
        checkPeak = std::max(checkPeak, usage.ru_maxrss);
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["window_ms"] = 1000 * windowSeconds / runs;
    state.counters["check_ms"] = 1000 * checkSeconds / runs;
    state.counters["time_ratio"] = windowSeconds / checkSeconds;
    state.counters["window_grown_MB"] = static_cast<double>(grown) / 1024;
    state.counters["check_peak_MB"] = static_cast<double>(checkPeak) / 1024;
    tavio::views::SourceWindow::SetAnswerer(nullptr);
    std::remove(path.c_str());
}
BENCHMARK(BM_OpenLargeSource)
    ->ArgNames({"KiB", "errors"})
    ->ArgsProduct({{32}, {0, 1}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return tavio::bench::RunBenchmarks(argc, argv);
}
