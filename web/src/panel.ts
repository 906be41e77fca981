// The front panel in the page: the controls of the layout table over one Machine of the
// module. It runs as the desktop panel runs: only the fields the user edited are read back, a
// refresh leaves an edit not yet read alone, every step and every change from outside is a
// history entry that F8 and F9 take back, the clock ticks one phase per period in bursts on the
// screen's frames (period 0: the batch runner in slices), and the live line says what comes
// next. Everything it shows comes from the module; this file lays out, takes input and draws.

import { buildPanel, type BuiltPanel, type ExtraControl } from "./layout";
import type { Diff, LoadOutcome, PanelLayout, PanelMachine, PanelTexts, TavioModule } from "./module";
import type { Assembly, Machine } from "../module/tavio";

const hex2 = (v: number) => (v & 0xff).toString(16).toUpperCase().padStart(2, "0");
const emptyDiff = (): Diff => ({ registers: [], written: [], read: [] });

type Mark = "" | "changed" | "read" | "written" | "current" | "breakpoint";

// The clock settings that All Reset and Open set back to their defaults, kept for a step back.
interface Settings {
  period: string;
  breakAddress: string;
  breakEnabled: boolean;
}

// What the page keeps in the browser's storage.
export interface Kept {
  version: 1;
  state: number[];
  memory: string; // 1024 hexadecimal digits
  period: string;
  breakAddress: string;
  breakEnabled: boolean;
  hideDialogs: boolean;
  forceMapUpdate: boolean;
  edits: [number, string][]; // cells typed and not yet read: memory index, text
  registerEdits: [number, string | boolean][]; // register table index, text or tick
  opened: string | null;
  handTyped: boolean;
}

// The page's own controls, beside the buttons SP, SI and SS (dialog units).
export const pageExtras: ExtraControl[] = [
  { key: "source", caption: "ソース (F4)", x: 335, y: 292, cx: 50, cy: 14, name: "ソース", tip: "ソースの窓を開く・閉じる  F4" },
  { key: "backPhase", caption: "戻る P (F8)", x: 395, y: 292, cx: 50, cy: 14, name: "戻る P", tip: "1 フェーズ取り消す  F8" },
  { key: "backInstruction", caption: "戻る 命令 (F9)", x: 455, y: 292, cx: 50, cy: 14, name: "戻る 命令", tip: "1 命令取り消す (命令の途中ならその P0 へ)  F9" },
];
export const extraHeight = 18;

export interface PanelHost {
  // A message box: caption, text, warning or information; resolves when it is closed.
  message(caption: string, text: string, warning: boolean): Promise<void>;
  // Offers bytes as a download named `name`.
  download(name: string, bytes: Uint8Array): void;
  // Asks for a file (the chooser); resolves with nothing when cancelled.
  chooseFile(): Promise<File | null>;
  // Something worth keeping changed.
  changed(): void;
}

export class Panel {
  readonly built: BuiltPanel;
  readonly machine: PanelMachine;
  private readonly texts: PanelTexts;
  private readonly cells: HTMLInputElement[] = [];
  private readonly cellShown: string[] = new Array(512).fill("");
  private readonly cellModified: boolean[] = new Array(512).fill(false);
  private readonly cellMark: Mark[] = new Array(512).fill("");
  private markedCells: number[] = [];
  private readonly registers: HTMLInputElement[] = [];
  private readonly registerFlag: boolean[] = [];
  private readonly registerModified: boolean[] = [];
  private readonly registerMark: Mark[] = [];
  private readonly lights: HTMLInputElement[] = [];
  private readonly op: HTMLInputElement;
  private readonly period: HTMLInputElement;
  private readonly breakEnable: HTMLInputElement;
  private readonly breakAddress: HTMLInputElement;
  private readonly hideDialogs: HTMLInputElement;
  private readonly forceMapUpdate: HTMLInputElement;
  private readonly liveLine: HTMLElement;
  private readonly measure: CanvasRenderingContext2D | null;
  private settingsStack: Settings[] = [];
  // The source pane's breakpoints (program-area addresses): the clock stops at phase 0 with PC
  // on one of them, before the instruction; the first tick of a clock started there runs it.
  private sourceBreaks = new Set<number>();
  private firstTick = false;
  // Called after every refresh, for the source pane's PC line.
  onRefresh: () => void = () => {};
  // The ソース button and F4.
  onSource: () => void = () => {};
  // F1 inside the source pane: the instruction reference.
  onHelp: () => void = () => {};
  private stepDiff: Diff = emptyDiff();
  running = false;
  private clockFrame = 0;
  private clockLast = 0;
  private clockOwed = 0;
  private fastChannel: MessageChannel | null = null;
  private fastSlice = 20000;
  private modal = false;
  opened: string | null = null;
  handTyped = false;

  constructor(
    private readonly module: TavioModule,
    private readonly layout: PanelLayout,
    private readonly host: PanelHost,
  ) {
    this.texts = module.panelTexts();
    this.machine = module.createMachine();
    this.built = buildPanel(layout, pageExtras, extraHeight);
    const ids = layout.ids;
    const byId = (name: string) => {
      const control = this.built.byId.get(ids[name] ?? -1);
      if (!control) throw new Error(`the layout has no ${name}`);
      return control.element;
    };
    for (let i = 0; i < 512; ++i) {
      const id = i < 256 ? (ids.programCell0 ?? 0) + i : (ids.dataCell0 ?? 0) + i - 256;
      const cell = this.built.byId.get(id)?.element as HTMLInputElement;
      cell.dataset.index = String(i);
      this.cells.push(cell);
    }
    for (const [name, flag] of layout.registers) {
      this.registers.push(byId(name) as HTMLInputElement);
      this.registerFlag.push(flag);
      this.registerModified.push(false);
      this.registerMark.push("");
    }
    for (let p = 0; p < 5; ++p) this.lights.push(this.built.byId.get((ids.phase0 ?? 0) + p)?.element as HTMLInputElement);
    this.op = byId("op") as HTMLInputElement;
    this.period = byId("period") as HTMLInputElement;
    this.breakEnable = byId("breakEnable") as HTMLInputElement;
    this.breakAddress = byId("breakAddress") as HTMLInputElement;
    this.hideDialogs = byId("hideDialogs") as HTMLInputElement;
    this.forceMapUpdate = byId("forceMapUpdate") as HTMLInputElement;
    this.liveLine = byId("liveLine");
    this.liveLine.classList.add("live");
    this.liveLine.setAttribute("role", "status");
    this.liveLine.setAttribute("aria-live", "polite");
    this.measure = document.createElement("canvas").getContext("2d");
    if (this.measure) this.measure.font = this.built.labelFont;
    this.wireInput();
    this.wireButtons(byId);
  }

  // ---------------------------------------------------------------------------------------
  // Start: everything zero, or what the browser kept.

  start(kept: Kept | null): void {
    this.period.value = "10";
    this.breakAddress.value = "";
    if (kept) this.restore(kept);
    this.refreshPanel(1);
    this.showPhase();
    this.cells[0]?.focus();
    this.cells[0]?.select();
  }

  private restore(kept: Kept): void {
    const memory: number[] = [];
    for (let i = 0; i < 512; ++i) memory.push(parseInt(kept.memory.substr(2 * i, 2), 16) || 0);
    this.machine.restore(kept.state, memory);
    this.period.value = kept.period;
    this.breakAddress.value = kept.breakAddress;
    this.breakEnable.checked = kept.breakEnabled;
    this.hideDialogs.checked = kept.hideDialogs;
    this.forceMapUpdate.checked = kept.forceMapUpdate;
    this.opened = kept.opened;
    this.handTyped = kept.handTyped;
    this.refreshPanel(1);
    for (const [index, text] of kept.edits) {
      const cell = this.cells[index];
      if (!cell) continue;
      cell.value = text;
      this.cellModified[index] = true;
    }
    for (const [index, value] of kept.registerEdits) {
      const box = this.registers[index];
      if (!box) continue;
      if (typeof value === "boolean") box.checked = value;
      else box.value = value;
      this.registerModified[index] = true;
    }
  }

  kept(): Kept {
    const memory = Array.from(this.machine.memory(), hex2).join("");
    const edits: [number, string][] = [];
    this.cellModified.forEach((m, i) => m && edits.push([i, this.cells[i]?.value ?? ""]));
    const registerEdits: [number, string | boolean][] = [];
    this.registerModified.forEach((m, i) => {
      const box = this.registers[i];
      if (m && box) registerEdits.push([i, this.registerFlag[i] ? box.checked : box.value]);
    });
    return {
      version: 1,
      state: Array.from(this.machine.state()),
      memory,
      period: this.period.value,
      breakAddress: this.breakAddress.value,
      breakEnabled: this.breakEnable.checked,
      hideDialogs: this.hideDialogs.checked,
      forceMapUpdate: this.forceMapUpdate.checked,
      edits,
      registerEdits,
      opened: this.opened,
      handTyped: this.handTyped,
    };
  }

  // Memory typed by hand and saved nowhere since: leaving the page asks first.
  hasUnsavedTyping(): boolean {
    return this.handTyped && (this.machine.memory().some((b) => b !== 0) || this.cellModified.some((m) => m));
  }

  // ---------------------------------------------------------------------------------------
  // Processor to controls and back.

  // The 512 cells when `full` or マップ強制更新, then registers and flags; a field holding an
  // edit not yet read keeps it. Then the marks and, while the clock is off, the live line.
  refreshPanel(full: number, known?: number[]): void {
    const grids = full !== 0 || this.forceMapUpdate.checked;
    if (grids) {
      const memory = this.machine.memory();
      for (let i = 0; i < 512; ++i) {
        if (this.cellModified[i]) continue;
        const text = hex2(memory[i] ?? 0);
        if (this.cellShown[i] !== text || this.cells[i]?.value !== text) {
          this.cellShown[i] = text;
          const cell = this.cells[i];
          if (cell) cell.value = text;
        }
      }
    }
    const state = known ?? this.machine.state();
    this.registers.forEach((box, i) => {
      if (this.registerModified[i]) return;
      const value = state[i] ?? 0;
      if (this.registerFlag[i]) {
        if (box.checked !== (value !== 0)) box.checked = value !== 0;
      } else if (box.value !== hex2(value)) box.value = hex2(value);
    });
    this.showMarks(grids);
    if (!this.running) this.showLiveLine();
    this.host.changed();
    this.onRefresh();
  }

  // Every edited cell, register box and flag box to the processor, as one entry.
  readPanel(): void {
    const bytes: [number, number][] = [];
    for (let i = 0; i < 512; ++i) {
      if (!this.cellModified[i]) continue;
      bytes.push([i, this.module.parseLong(this.cells[i]?.value ?? "", 16) & 0xff]);
      this.cellModified[i] = false;
    }
    const registers: [number, number][] = [];
    this.registers.forEach((box, i) => {
      if (!this.registerModified[i]) return;
      registers.push([i, this.registerFlag[i] ? (box.checked ? 1 : 0) : this.module.parseLong(box.value, 16)]);
      this.registerModified[i] = false;
    });
    if (bytes.length || registers.length) this.machine.edit(bytes, registers);
  }

  private hasUnreadEdits(): boolean {
    return this.cellModified.some((m) => m) || this.registerModified.some((m) => m);
  }

  showPhase(known?: number[]): void {
    const phase = (known ?? this.machine.state())[this.registers.length] ?? 0;
    this.lights.forEach((light, p) => {
      if (light.checked !== (p === phase)) light.checked = p === phase;
    });
  }

  private setMark(element: HTMLElement, mark: Mark): void {
    element.classList.remove("mark-changed", "mark-read", "mark-written", "mark-current", "mark-breakpoint");
    if (mark) element.classList.add(`mark-${mark}`);
  }

  private showMarks(grids: boolean): void {
    // Only what changed: a class set again, even to what it was, costs a style recalculation.
    this.registers.forEach((box, i) => {
      const mark: Mark = this.stepDiff.registers[i] ? "changed" : "";
      if (this.registerMark[i] === mark) return;
      this.registerMark[i] = mark;
      this.setMark(this.registerFlag[i] ? (box.parentElement ?? box) : box, mark);
    });
    if (!grids) return;
    // Weakest first: what the step wrote shows over what it read, both over the instruction.
    const next = new Map<number, Mark>();
    for (const a of this.sourceBreaks) next.set(a, "breakpoint");
    const current = this.machine.current();
    next.set(current.address, "current");
    if (current.bytes === 2) next.set((current.address + 1) & 0xff, "current");
    for (const i of this.stepDiff.read) next.set(i, "read");
    for (const i of this.stepDiff.written) next.set(i, "written");
    const apply = (i: number) => {
      const mark = next.get(i) ?? "";
      if (this.cellMark[i] === mark) return;
      this.cellMark[i] = mark;
      const cell = this.cells[i];
      if (cell) this.setMark(cell, mark);
    };
    for (const i of this.markedCells) apply(i);
    for (const i of next.keys()) apply(i);
    this.markedCells = [...next.keys()];
  }

  // The first of the module's texts that fits the line; the last cut with "…" when none does.
  showLiveLine(note = "", thenState = true): void {
    const texts = this.machine.liveLine(this.running, note, thenState);
    const room = this.built.liveLineWidth;
    const width = (t: string) => (this.measure ? this.measure.measureText(t).width : t.length * 6);
    let shown = texts.find((t) => width(t) <= room);
    if (shown === undefined) {
      const last = texts[texts.length - 1] ?? "";
      let n = last.length;
      while (n > 0 && width(last.slice(0, n) + "…") > room) --n;
      shown = last.slice(0, n) + "…";
    }
    if (this.liveLine.textContent !== shown) this.liveLine.textContent = shown;
  }

  // ---------------------------------------------------------------------------------------
  // Run control.

  // Reset or All Reset; with `file`, the panel's Open of those bytes (its reset is All Reset's);
  // with `load`, an Open by that loader, which says whether it loaded anything.
  private resetPanelAs(all: boolean, file?: Uint8Array, load?: () => void): LoadOutcome | null {
    if (all) {
      // Edits this reset overwrites unread become an entry of their own, so that taking back
      // the reset brings them back too.
      this.readPanel();
      this.settingsStack.push({
        period: this.period.value,
        breakAddress: this.breakAddress.value,
        breakEnabled: this.breakEnable.checked,
      });
    }
    const outcome = file ? this.machine.open(file) : null;
    if (load) load();
    else if (!file) this.machine.reset(all);
    if (all) {
      this.period.value = "10";
      this.breakAddress.value = "";
      this.breakEnable.checked = false;
    }
    this.stepDiff = emptyDiff();
    this.stopClock();
    return outcome;
  }

  private stopClock(): void {
    this.running = false;
    if (this.clockFrame) cancelAnimationFrame(this.clockFrame);
    this.clockFrame = 0;
    if (this.fastChannel) this.fastChannel.port1.close();
    this.fastChannel = null;
    this.refreshPanel(1);
    this.showPhase();
  }

  private halted(): boolean {
    return (this.machine.state()[this.registers.length + 1] ?? 0) !== 0;
  }

  private pc(): number {
    return this.machine.state()[0] ?? 0;
  }

  private stepFromPanel(whole: number): void {
    if (this.halted()) return;
    this.op.checked = true;
    this.readPanel();
    this.machine.step(whole);
    this.stepDiff = this.machine.lastDiff();
    this.refreshPanel(1);
    this.showPhase();
    this.op.checked = false;
  }

  onStepPhase(): void {
    this.stepFromPanel(0);
  }

  onStepInstruction(): void {
    this.stepFromPanel(1);
  }

  onStartStop(): void {
    if (this.halted() || this.running) {
      this.readPanel();
      this.stopClock();
      this.op.checked = false;
      return;
    }
    this.readPanel();
    const period = this.module.parseLong(this.period.value, 10);
    this.op.checked = true;
    this.running = true;
    this.firstTick = true;
    this.showLiveLine(); // "実行中", left alone by the ticks
    if (period > 0) this.startFrames(period);
    else this.startFast();
  }

  onReset(): void {
    this.readPanel();
    this.resetPanelAs(false);
  }

  onAllReset(): void {
    this.resetPanelAs(true);
    this.handTyped = false;
  }

  onStepBackPhase(): void {
    this.stepBack(false);
  }

  onStepBackInstruction(): void {
    this.stepBack(true);
  }

  private stepBack(instruction: boolean): void {
    if (this.running) this.onStartStop(); // its stop branch: the edits typed meanwhile are read
    if (this.hasUnreadEdits()) {
      this.cellModified.fill(false);
      this.registerModified.fill(false);
      this.refreshPanel(1);
      this.showLiveLine(this.texts.undoneEdits);
      return;
    }
    if (!(instruction ? this.machine.stepBackInstruction() : this.machine.stepBackPhase())) {
      this.showLiveLine(this.texts.nothingToUndo);
      return;
    }
    let undone = this.machine.undone();
    const first = this.machine.lastDiff();
    let diff: Diff = { registers: [...first.registers], written: [...first.written], read: [...first.read] };
    // An Open is two entries, its reset and its bytes; one step back takes both.
    if (undone.change === "load" && this.machine.stepBackPhase()) {
      undone = this.machine.undone();
      const reset = this.machine.lastDiff();
      diff = {
        registers: diff.registers.map((c, i) => c || (reset.registers[i] ?? false)),
        written: [...diff.written, ...reset.written],
        read: diff.read,
      };
    }
    if (undone.change === "All Reset" || undone.change === "Open") {
      const settings = this.settingsStack.pop();
      if (settings) {
        this.period.value = settings.period;
        this.breakAddress.value = settings.breakAddress;
        this.breakEnable.checked = settings.breakEnabled;
      }
    }
    this.stepDiff = diff;
    this.refreshPanel(1);
    this.showPhase();
    this.showLiveLine(undone.note);
  }

  // One tick: the halted stop, the breakpoint test, one phase, a refresh.
  private tick(): void {
    if (!this.running) return;
    if (this.halted()) {
      this.readPanel();
      this.stopClock();
      this.op.checked = false;
      return;
    }
    // The source pane's breakpoints stop before the instruction: no phase runs on this tick.
    const first = this.firstTick;
    this.firstTick = false;
    const state = this.machine.state();
    if (!first && state[this.registers.length] === 0 && this.sourceBreaks.has(this.pc())) {
      this.onStartStop();
      this.showLiveLine(this.module.breakBeforeNote(this.pc()), true);
      return;
    }
    // Tested before every phase; the whole parsed value must equal the PC, so 100 or -1 never
    // match.
    let stopped = false;
    if (this.breakEnable.checked && this.module.parseLong(this.breakAddress.value, 16) === this.pc()) {
      this.onStartStop();
      stopped = !this.running;
    }
    const at = this.pc();
    this.machine.step(0);
    this.stepDiff = this.machine.lastDiff();
    const after = this.machine.state();
    this.refreshPanel(0, after);
    this.showPhase(after);
    if (stopped) {
      this.showMarks(true);
      this.showLiveLine(this.module.breakStopNote(at), false);
    }
  }

  // Ticks that neither stop nor show anything, up to n, each one phase; they stop before the
  // tick that would stop the clock (halted, the breakpoint at PC), which goes to tick().
  private ahead(n: number): number {
    if (n <= 0 || this.halted()) return 0;
    const atSourceBreak = () =>
      this.sourceBreaks.size > 0 && !this.firstTick && this.machine.state()[this.registers.length] === 0 && this.sourceBreaks.has(this.pc());
    let ran = 0;
    if (this.breakEnable.checked) {
      // Compared before every phase, not only where an instruction starts.
      const address = this.module.parseLong(this.breakAddress.value, 16);
      if (this.sourceBreaks.size === 0) {
        ran = this.machine.runUntil(n, address);
        this.firstTick = false;
      } else {
        while (ran < n && this.pc() !== address && !this.halted() && !atSourceBreak()) {
          this.machine.step(0);
          this.firstTick = false;
          ++ran;
        }
      }
      if (ran > 0) this.stepDiff = this.machine.lastDiff();
      return ran;
    }
    // A clock started on a source breakpoint: its first phase runs here, one tick.
    if (this.firstTick) {
      this.firstTick = false;
      this.machine.step(0);
      ran = 1;
      this.stepDiff = this.machine.lastDiff();
      if (this.halted() || ran === n) return ran;
    }
    // The batch runner (it stops before a source breakpoint's instruction), the last phase
    // through Step so that the marks show it as a tick would.
    const rest = n - ran;
    let batch = rest > 1 ? this.machine.runPhases(rest - 1, this.sourceBreaks.size ? this.sourceBreaks : undefined) : 0;
    if (batch === rest - 1 && !this.halted() && !atSourceBreak()) {
      this.machine.step(0);
      ++batch;
    }
    ran += batch;
    if (ran > 0) this.stepDiff = this.machine.lastDiff();
    return ran;
  }

  // The source pane's breakpoints, marked on the cells.
  setSourceBreaks(addresses: Set<number>): void {
    this.sourceBreaks = new Set(addresses);
    this.showMarks(true);
  }

  // An assembled source into memory as an Open (the period and breakpoint set back, F8 takes
  // both entries back); nothing happens when it has errors.
  loadSource(source: string): Assembly {
    const assembly = this.module.tavio.assemble(source);
    if (assembly.errors > 0) return assembly;
    this.resetPanelAs(true, undefined, () => this.machine.loadSource(source));
    this.handTyped = false;
    return assembly;
  }

  // A run on the panel's Machine from outside (an exercise's case, which loads its memory and
  // runs through the Machine, so F8 and F9 step back from where it ended): the clock stopped and
  // the edits typed read first, the panel drawn from the Machine after, a note on the live line.
  runOnPanel(run: (machine: Machine) => void, note: string): void {
    if (this.running) this.onStartStop();
    this.readPanel();
    run(this.machine.core);
    this.stepDiff = emptyDiff();
    this.refreshPanel(1);
    this.showLiveLine(note, true);
  }

  // A period of at least 1 ms: the ticks that came due since the last frame, run on each
  // frame; all but the last ahead, the last as a tick that draws. A stall (a hidden tab, a
  // busy machine) is not rushed to catch up: at most 100 ms of ticks are owed at once.
  private startFrames(period: number): void {
    this.clockLast = performance.now();
    this.clockOwed = 0;
    const frame = (now: number) => {
      if (!this.running) return;
      const elapsed = Math.min(now - this.clockLast, 100);
      this.clockLast = now;
      this.clockOwed += elapsed / period;
      const due = Math.floor(this.clockOwed);
      this.clockOwed -= due;
      if (due > 0) {
        this.ahead(due - 1);
        this.tick(); // the last of the burst draws, or stops the clock where ahead() stopped
      }
      if (this.running) this.clockFrame = requestAnimationFrame(frame);
    };
    this.clockFrame = requestAnimationFrame(frame);
  }

  // Period 0 (or less, or no digits): as fast as the page stays responsive. The batch runner
  // runs in slices of about 8 ms between which the browser handles input; each frame draws
  // the state with one tick.
  private startFast(): void {
    const channel = new MessageChannel();
    this.fastChannel = channel;
    this.fastSlice = 20000;
    channel.port1.onmessage = () => {
      if (!this.running || this.fastChannel !== channel) return;
      const t0 = performance.now();
      const want = this.fastSlice;
      const ran = this.ahead(want);
      const spent = performance.now() - t0;
      if (ran < want) {
        this.tick(); // the tick that stops the clock
        if (!this.running) return;
      } else if (spent > 0) {
        // Slices of about 8 ms: a key waits at most that long.
        this.fastSlice = Math.max(1000, Math.min(50_000_000, Math.round((want * 8) / spent)));
      } else {
        this.fastSlice = Math.min(50_000_000, want * 2);
      }
      channel.port2.postMessage(0);
    };
    const frame = () => {
      if (!this.running || this.fastChannel !== channel) return;
      this.tick();
      if (this.running) this.clockFrame = requestAnimationFrame(frame);
    };
    this.clockFrame = requestAnimationFrame(frame);
    channel.port2.postMessage(0);
  }

  // ---------------------------------------------------------------------------------------
  // Files.

  async onOpen(): Promise<void> {
    const file = await this.host.chooseFile();
    if (file) await this.openFile(file);
  }

  // Far more than any memory map, typed or written.
  static readonly openLimit = 16 * 1024 * 1024;

  async openFile(file: File): Promise<void> {
    let bytes: Uint8Array | null = null;
    let reason = "";
    if (file.size > Panel.openLimit) reason = "EFBIG";
    else {
      try {
        bytes = new Uint8Array(await file.arrayBuffer());
      } catch (e) {
        reason = e instanceof DOMException && e.name === "NotFoundError" ? "ENOENT" : e instanceof DOMException && e.name === "SecurityError" ? "EACCES" : "EIO";
      }
    }
    if (!bytes) {
      // As on the desktop: the reset has happened, and the panel shows it.
      this.resetPanelAs(true, new Uint8Array(0));
      await this.message(this.module.fileErrorMessage(1, reason, file.name), true);
      return;
    }
    await this.openBytes(file.name, bytes);
  }

  async openBytes(name: string, bytes: Uint8Array): Promise<void> {
    const outcome = this.resetPanelAs(true, bytes);
    this.opened = name;
    this.handTyped = false;
    const wellFormed = outcome?.status !== "malformed";
    this.refreshPanel(1);
    if (!wellFormed) this.showLiveLine(outcome?.note ?? "", false);
    if (!wellFormed) await this.message(this.texts.malformed, true);
    else if (!this.hideDialogs.checked) await this.message(this.texts.loaded + name, false);
  }

  private store(kind: "map" | "listing"): void {
    this.readPanel();
    // Grids the clock left stale show memory now, so the file and the screen agree.
    this.refreshPanel(1);
    const bytes = kind === "map" ? this.machine.memoryMap() : this.machine.listing();
    const base = this.opened ? this.opened.replace(/\.[^.]*$/, "") : "";
    const name = kind === "map" ? (this.opened ?? "memory.map") : base ? `${base}.txt` : "listing.txt";
    this.host.download(name, bytes);
    if (kind === "map") this.handTyped = false;
    if (!this.hideDialogs.checked) void this.message((kind === "map" ? this.texts.saved : this.texts.disassembled) + name, false);
  }

  onSave(): void {
    this.store("map");
  }

  onDisassemble(): void {
    this.store("listing");
  }

  private async message(text: string, warning: boolean): Promise<void> {
    this.modal = true;
    try {
      await this.host.message(this.texts.caption, text, warning);
    } finally {
      this.modal = false;
    }
  }

  // ---------------------------------------------------------------------------------------
  // Input.

  private wireButtons(byId: (name: string) => HTMLElement): void {
    const on = (element: HTMLElement | undefined, run: () => void) =>
      element?.addEventListener("click", () => {
        if (!this.modal) run();
      });
    on(byId("SP"), () => this.onStepPhase());
    on(byId("SI"), () => this.onStepInstruction());
    on(byId("SS"), () => this.onStartStop());
    on(byId("reset"), () => this.onReset());
    on(byId("allReset"), () => this.onAllReset());
    on(byId("open"), () => void this.onOpen());
    on(byId("save"), () => this.onSave());
    on(byId("disassemble"), () => this.onDisassemble());
    on(this.built.extras.get("backPhase"), () => this.onStepBackPhase());
    on(this.built.extras.get("backInstruction"), () => this.onStepBackInstruction());
    on(this.built.extras.get("source"), () => this.onSource());
    for (const box of [this.hideDialogs, this.forceMapUpdate, this.breakEnable, this.period, this.breakAddress])
      box.addEventListener("input", () => this.host.changed());
  }

  // The typed text as a box takes it: full-width forms to ASCII, letters upper case where the
  // box says so, at most what fits (two characters) where the box does not scroll.
  private normalize(input: HTMLInputElement, upper: boolean): void {
    const before = input.value;
    let text = this.module.normalizeTyped(before);
    if (upper) text = text.toUpperCase();
    if (input.maxLength > 0 && text.length > input.maxLength) text = text.slice(0, input.maxLength);
    if (text !== before) {
      const caret = input.selectionStart ?? text.length;
      input.value = text;
      input.setSelectionRange(Math.min(caret, text.length), Math.min(caret, text.length));
    }
  }

  private wireInput(): void {
    this.cells.forEach((cell, i) => {
      cell.addEventListener("input", () => {
        this.normalize(cell, true);
        this.cellModified[i] = true;
        this.handTyped = true;
        this.host.changed();
      });
      // A click selects the two digits, so that typing replaces them.
      cell.addEventListener("mousedown", (e) => {
        if (e.button !== 0) return;
        e.preventDefault(); // no caret where the pointer is: the whole byte, wherever it lands
        cell.focus();
        cell.select();
      });
    });
    this.registers.forEach((box, i) => {
      box.addEventListener(this.registerFlag[i] ? "change" : "input", () => {
        if (!this.registerFlag[i]) this.normalize(box, true);
        this.registerModified[i] = true;
        this.host.changed();
      });
    });
    this.breakAddress.addEventListener("input", () => this.normalize(this.breakAddress, true));
  }

  // The function keys act wherever the focus is, also in a cell being edited; Shift and Ctrl
  // make no difference; Alt combinations are the browser's. Enter does nothing anywhere.
  onKey(e: KeyboardEvent): boolean {
    if (e.altKey || e.metaKey) return false;
    const act = (run: () => void) => {
      e.preventDefault();
      e.stopPropagation();
      if (!this.modal) run();
      return true;
    };
    const inPane = !!(e.target as HTMLElement | null)?.closest?.(".source, .pane-dialog");
    switch (e.key) {
      case "Enter":
        // In the source pane and its dialogs Enter is theirs (a line break in the editor,
        // Ctrl+Enter assembles and loads there).
        if (inPane) return false;
        return act(() => {});
      case "F1":
        return act(() => (inPane ? this.onHelp() : this.onReset()));
      case "F2":
        return act(() => this.onAllReset());
      case "F3":
        return act(() => {}); // the browser's find: not on the panel
      case "F4":
        return act(() => this.onSource());
      case "F5":
        return act(() => this.onStepPhase());
      case "F6":
        return act(() => this.onStepInstruction());
      case "F7":
        return act(() => this.onStartStop());
      case "F8":
        return act(() => this.onStepBackPhase());
      case "F9":
        return act(() => this.onStepBackInstruction());
      case "Tab":
        if (this.modal || (document.activeElement as HTMLElement | null)?.closest?.(".source, .pane-dialog")) return false;
        return act(() => this.moveTab(e.shiftKey ? -1 : 1));
      case "ArrowUp":
      case "ArrowDown":
      case "ArrowLeft":
      case "ArrowRight":
        if (this.moveBetweenCells(e.key)) {
          e.preventDefault();
          return true;
        }
        return false;
      default:
        return false;
    }
  }

  private moveTab(direction: number): void {
    const order = this.built.tabOrder;
    const at = order.indexOf(document.activeElement as HTMLElement);
    const next = order[at < 0 ? (direction > 0 ? 0 : order.length - 1) : (at + direction + order.length) % order.length];
    if (!next) return;
    next.focus();
    if (next instanceof HTMLInputElement && next.type === "text") next.select();
  }

  private moveBetweenCells(key: string): boolean {
    const focused = document.activeElement;
    if (!(focused instanceof HTMLInputElement) || focused.dataset.index === undefined) return false;
    const index = Number(focused.dataset.index);
    const area = index & 0x100;
    const a = index & 0xff;
    const column = a % 16;
    const row = Math.floor(a / 16);
    const start = focused.selectionStart ?? 0;
    const end = focused.selectionEnd ?? 0;
    const all = start === 0 && end === focused.value.length && end > 0;
    const atStart = all || (start === end && start === 0);
    const atEnd = all || (start === end && end === focused.value.length);
    let target = a;
    switch (key) {
      case "ArrowUp":
        target = row > 0 ? a - 16 : a;
        break;
      case "ArrowDown":
        target = row < 15 ? a + 16 : a;
        break;
      case "ArrowLeft":
        if (!atStart) return false;
        target = column > 0 ? a - 1 : a;
        break;
      case "ArrowRight":
        if (!atEnd) return false;
        target = column < 15 ? a + 1 : a;
        break;
    }
    if (target !== a) {
      const next = this.cells[area + target];
      next?.focus();
      next?.select(); // typing replaces the byte
    }
    return true; // at the grid's edge the key does nothing
  }
}
