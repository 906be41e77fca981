// The WebAssembly module as the page sees it: the declarations of what the page calls, and the
// one place that starts the module. The module is inlined into the page as a classic script
// that defines the factory `TavioModule`.

export interface LoadOutcome {
  status: number; // 0 complete, 1 malformed line, 2 read error
  line: number; // 1-based line where a malformed map stopped
  note: string; // the live line's text for a malformed map
}

export interface Diff {
  registers: boolean[]; // by index of the register table
  written: number[]; // memory indices
  read: number[];
}

export interface Current {
  address: number;
  opcode: number;
  operand: number;
  bytes: number; // 1 or 2
}

export interface PanelMachine {
  memory(): Uint8Array; // a view into the module's memory: copy what is kept
  state(): Uint8Array; // register table order, then phase, halted, shift-out latch
  restore(state: ArrayLike<number>, memory: ArrayLike<number>): void;
  step(whole: number): void;
  runPhases(n: number): number;
  runUntil(n: number, address: number): number;
  phases(): number; // since the last load or reset
  edit(bytes: number[], registers: number[]): void;
  reset(all: number, what: string): void;
  load(file: Uint8Array): LoadOutcome;
  stepBackPhase(): boolean;
  stepBackInstruction(): boolean;
  lastUndone(): string;
  undoneNote(): string;
  lastDiff(): Diff;
  current(): Current;
  liveLine(running: boolean, note: string, thenState: boolean): string[];
  memoryMap(): Uint8Array;
  listing(): Uint8Array;
}

export interface TavioModule {
  PanelMachine: new () => PanelMachine;
  panelLayoutJson(): string;
  panelTextsJson(): string;
  parseLong(text: string, base: number): number;
  normalizeTyped(text: string): string;
  breakStopNote(at: number): string;
  fileErrorMessage(operation: number, reason: string, name: string): string;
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
  undoneEdit: string;
  // The names of the history entries the panel makes.
  entries: { reset: string; allReset: string; open: string; load: string; readError: string };
}

declare const TavioModule: () => Promise<TavioModule>;

export function startModule(): Promise<TavioModule> {
  return TavioModule();
}
