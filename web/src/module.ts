// The WebAssembly module as the page's panel sees it: the module's own typed interface
// (web/module/tavio.ts) with the panel's needs (web/module/panel.cpp), put in the shape the
// panel calls. Nothing here computes what the module computes.

import createTavioWasm, { type TavioWasm } from "tavio-wasm";
import { Tavio, type Machine } from "../module/tavio";

export interface LoadOutcome {
  status: string; // "loaded", "empty", "malformed", "unreadable"
  line: number; // 1-based line where a malformed map stopped
  note: string; // the live line's text for a malformed map
}

export interface Diff {
  registers: readonly boolean[]; // by index of the register table
  written: ArrayLike<number> & Iterable<number>; // memory indices
  read: ArrayLike<number> & Iterable<number>;
}

export interface Current {
  address: number;
  opcode: number;
  operand: number;
  bytes: number; // 1 or 2
}

// One control of the panel's layout table: kind, id, caption, x, y, cx, cy (dialog units),
// style bits, accessible name, tooltip, the id a label names.
export type ControlRow = [
  kind: "frame" | "label" | "edit" | "check" | "button" | "light" | "window",
  id: number,
  caption: string,
  x: number,
  y: number,
  cx: number,
  cy: number,
  style: number,
  name: string,
  tip: string,
  buddy: number,
];

export interface PanelLayout {
  caption: string;
  fontFamilies: string[];
  fixedFamilies: string[];
  pointSize: number;
  cx: number;
  cy: number;
  cellHint: string;
  ids: Record<string, number>; // control ids by the names the page uses
  registers: [name: string, flag: boolean][]; // the register table, in its order
  controls: ControlRow[];
}

export interface PanelTexts {
  caption: string;
  malformed: string;
  loaded: string;
  saved: string;
  disassembled: string;
  nothingToUndo: string;
  undoneEdits: string;
}

const encoder = new TextEncoder();

// The panel's Machine: history on from the start, as the desktop panel's.
export class PanelMachine {
  readonly #m: Machine;
  readonly #tavio: Tavio;

  constructor(tavio: Tavio) {
    this.#tavio = tavio;
    this.#m = tavio.createMachine();
    this.#m.setHistory(true);
  }

  // The Machine itself, for the views that read its entries (the source pane's phase log).
  get core(): Machine {
    return this.#m;
  }
  memory(): Uint8Array {
    return this.#m.memory();
  }
  // The register table's values, then phase, halted and the shift-out latch.
  state(): number[] {
    const s = this.#m.status();
    return [...this.#m.registers(), s.phase, s.halted ? 1 : 0, s.shiftOut];
  }
  // A kept state put back as the start of a fresh history (the page opened again).
  restore(state: ArrayLike<number>, memory: ArrayLike<number>): void {
    this.#m.writeMemory(0, Uint8Array.from(memory));
    const registers = this.#tavio.registers.length;
    for (let i = 0; i < registers; ++i) this.#m.writeRegister(i, state[i] ?? 0);
    this.#m.writeStatus({ phase: (state[registers] ?? 0) % 5, halted: (state[registers + 1] ?? 0) !== 0, shiftOut: state[registers + 2] ?? 0 });
    this.#m.setHistory(false);
    this.#m.setHistory(true);
  }
  step(whole: number): void {
    if (whole) this.#m.stepInstruction();
    else this.#m.stepPhase();
  }
  runPhases(n: number, breakpoints?: Iterable<number>): number {
    return this.#m.runPhases(n, breakpoints);
  }
  runUntil(n: number, address: number): number {
    return this.#m.panelRunUntil(n, address);
  }
  phases(): number {
    return this.#m.phases();
  }
  edit(bytes: [number, number][], registers: [number, number][]): void {
    this.#m.panelEdit(bytes, registers);
  }
  reset(all: boolean): void {
    this.#m.reset(all);
  }
  // An assembled source loaded as an Open: All Reset, then the image.
  loadSource(source: string): void {
    this.#m.loadSource(source);
  }
  // The panel's 開く: an Open entry (All Reset) and a load of the bytes read; a malformed map's
  // note worded from the catalogue ("3 行目で中断: 行の長さ 3 (2 か 5 文字)").
  open(file: Uint8Array): LoadOutcome {
    const r = this.#m.loadMap(file);
    const note = r.status === "malformed" ? this.#tavio.render("phrase", "MapStopped", [String(r.line), r.ja], "ja") : "";
    return { status: r.status, line: r.line, note };
  }
  stepBackPhase(): boolean {
    return this.#m.stepBackPhase();
  }
  stepBackInstruction(): boolean {
    return this.#m.stepBackInstruction();
  }
  // What the last step back took back: its note for the live line and the change's name.
  undone(): { note: string; change: string } {
    return this.#m.panelUndone();
  }
  lastDiff(): Diff {
    return this.#m.lastDiff();
  }
  current(): Current {
    const c = this.#m.current();
    return { ...c, bytes: this.#tavio.instructionBytes(c.opcode) };
  }
  liveLine(running: boolean, note: string, thenState: boolean): string[] {
    return this.#m.panelLiveLine(running, note, thenState);
  }
  // What 保存 and 逆アセンブル write, byte for byte (both texts are ASCII).
  memoryMap(): Uint8Array {
    return encoder.encode(this.#m.mapText());
  }
  listing(): Uint8Array {
    return encoder.encode(this.#m.listing());
  }
}

// The module's functions the panel calls beside its Machine.
export class TavioModule {
  // The module's own C interface too, for the source pane's words (web/pane/bindings.cpp).
  constructor(
    readonly tavio: Tavio,
    readonly wasm: TavioWasm,
  ) {}
  createMachine(): PanelMachine {
    return new PanelMachine(this.tavio);
  }
  panelLayout(): PanelLayout {
    return this.tavio.panelLayout() as PanelLayout;
  }
  panelTexts(): PanelTexts {
    return this.tavio.panelTexts() as unknown as PanelTexts;
  }
  parseLong(text: string, base: number): number {
    return this.tavio.parseLong(text, base);
  }
  normalizeTyped(text: string): string {
    return this.tavio.normalizeTyped(text);
  }
  breakStopNote(at: number): string {
    return this.tavio.panelBreakNote(at, false);
  }
  breakBeforeNote(pc: number): string {
    return this.tavio.panelBreakNote(pc, true);
  }
  fileErrorMessage(operation: 0 | 1, reason: string, name: string): string {
    return this.tavio.fileErrorMessage(operation, reason, name);
  }
}

export async function startModule(): Promise<TavioModule> {
  const wasm = await createTavioWasm();
  return new TavioModule(new Tavio(wasm), wasm);
}
