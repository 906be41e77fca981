// The TAVIO module for pages and node: the same Machine, assembler, listing, map reader and
// writer, phase words and grader as the desktop programs, compiled to WebAssembly, behind typed
// classes. Memory crosses as typed arrays; nothing here computes what the core computes.
//
//   import { loadTavio } from "./tavio";
//   const tavio = await loadTavio();
//   const m = tavio.createMachine();
//   m.loadSource("LD ACC, 03\nHLT\n");
//   m.runPhases(1000);
//   m.registers();  // Uint8Array, in the order of tavio.registers
import createTavioWasm, { type TavioWasm } from "tavio-wasm";

/** A register or flag of the register table, in the order of the state line. */
export interface RegisterInfo {
  readonly name: string;
  /** A flag holds 0 or 1, a register a byte. */
  readonly flag: boolean;
}

/** The state beyond the registers. */
export interface ProcessorStatus {
  readonly phase: number;
  readonly halted: boolean;
  readonly shiftOut: number;
}

/** What the last step, run, change or step back did, for highlighting. */
export interface StepDiff {
  /** By register-table index: the register or flag now holds another value. */
  readonly registers: readonly boolean[];
  readonly phase: boolean;
  readonly halted: boolean;
  readonly shiftOut: boolean;
  /** Memory indices written, ascending. */
  readonly written: Uint16Array;
  /** Memory indices that a step's phases read, in order; empty for everything else. */
  readonly read: Uint16Array;
}

/** The instruction under way (phases 1 to 4) or about to start (phase 0). */
export interface CurrentInstruction {
  readonly address: number;
  readonly opcode: number;
  readonly operand: number;
}

export type LoadStatus = "loaded" | "empty" | "malformed" | "unreadable";

/** How a memory map read: a malformed map stopped at `line`, for a code of the catalogue. */
export interface MapLoad {
  readonly status: LoadStatus;
  /** The line where the load stopped; 0 when it was complete. */
  readonly line: number;
  /** The map reader's code ("LineLength", ...; "None" when complete) and its arguments. */
  readonly code: string;
  readonly arguments: readonly string[];
  /** The reason in English and in Japanese; empty when complete. */
  readonly en: string;
  readonly ja: string;
  /** The malformed line as read, its first 80 bytes, and whether it goes on past them. */
  readonly lineText: string;
  readonly lineCut: boolean;
}

/** A memory map read without a machine: the report and the 512 bytes. */
export interface MapRead extends MapLoad {
  readonly memory: Uint8Array;
}

export type Severity = "error" | "warning";

/** A diagnostic of the assembler: a code with its arguments, where it was found. */
export interface Diagnostic {
  /** From 1. */
  readonly line: number;
  /** In characters from 1. */
  readonly column: number;
  /** In characters; 0 points between two characters. */
  readonly length: number;
  /** The code's name: "UnknownMnemonic", "StoreIntoProgram", ... */
  readonly code: string;
  readonly severity: Severity;
  readonly arguments: readonly string[];
  /** The text in English and in Japanese, from the one catalogue, without position or severity. */
  readonly en: string;
  readonly ja: string;
}

export interface AssemblySymbol {
  readonly name: string;
  readonly kind: "label" | "equ";
  /** A label's offset within its area; an EQU's byte. */
  readonly value: number;
  readonly area: "program" | "data" | "none";
  /** A label's memory index (0x000 to 0x1FF). */
  readonly index: number;
  readonly valid: boolean;
  readonly line: number;
  readonly column: number;
}

export interface Assembly {
  /** The 512 bytes of memory. */
  readonly image: Uint8Array;
  /** Per memory byte, the source line that placed it (0 for none) and its column. */
  readonly lines: Uint32Array;
  readonly columns: Uint32Array;
  /** Labels and EQU names, in the order of their definitions. */
  readonly symbols: readonly AssemblySymbol[];
  /** By line and column; the stop note last. */
  readonly diagnostics: readonly Diagnostic[];
  readonly errors: number;
}

/** What loading a source into a machine did: loaded only when it has no errors. */
export interface SourceLoad {
  readonly loaded: boolean;
  readonly assembly: Assembly;
}

/** What changed the state from outside the phases, by the history's names. */
export type ChangeName =
  | "Reset"
  | "All Reset"
  | "Open"
  | "load"
  | "edit"
  | "set"
  | "poke"
  | "read-back"
  | "unrecorded";

/** The registers (in the order of Tavio.registers), flags, phase, latch and halted state. */
export interface RegisterState extends ProcessorStatus {
  readonly registers: Uint8Array;
}

/** A byte of memory an entry touched (0x100 and up: the data area), before and after. */
export interface ByteChange {
  readonly index: number;
  readonly before: number;
  readonly after: number;
}

export type EntryKind = "phase" | "batch" | "change" | "takeBack";

/** One entry of what the Machine did, read by index (Machine.entries). */
export interface Entry {
  readonly kind: EntryKind;
  /** A change: its kind. A take-back of a change: the kind it took back. */
  readonly change: ChangeName;
  /** A take-back: it took back a change (else `count` phases). */
  readonly undidChange: boolean;
  /** For a phase, before.phase is the phase that ran. */
  readonly before: RegisterState;
  readonly after: RegisterState;
  /** A phase: the instruction it belongs to; any other entry: the current one after it. */
  readonly instruction: CurrentInstruction;
  /** A phase: the byte it read and the byte it stored, or null. */
  readonly read: ByteChange | null;
  readonly written: ByteChange | null;
  /** A phase: 1; a batch: the phases it ran; a take-back: the phases taken back. */
  readonly count: number;
  /** Machine.phases() after the entry. */
  readonly phases: number;
  /** A batch, change or take-back: every byte whose value differs after, ascending. */
  readonly bytes: readonly ByteChange[];
}

export type Language = "en" | "ja";
export type CataloguePart = "diagnostic" | "map" | "phrase";

/** A code of the catalogue with its texts: patterns over its arguments ({0}, {1q}, ...). */
export interface CatalogueEntry {
  readonly name: string;
  readonly en: string;
  readonly ja: string;
}

/** The catalogue: the assembler's codes, the map reader's and the framing phrases. */
export interface Catalogue {
  readonly diagnostic: readonly CatalogueEntry[];
  readonly map: readonly CatalogueEntry[];
  readonly phrase: readonly CatalogueEntry[];
}

/** A file given to the grader: its name (relative, as a report shows it) and its bytes. */
export interface GradeFile {
  readonly name: string;
  readonly bytes: Uint8Array | string;
}

export interface GradeOptions {
  /** Overrides the PLAN's `limit` for every run (tavio test --max-phases). */
  readonly maxPhases?: number;
  /** Seconds of wall time for each run (--timeout). */
  readonly timeout?: number;
  /** The warnings of tavio check beside each file (--strict). */
  readonly strict?: boolean;
}

export type ReportFormat = "text" | "csv" | "json" | "junit" | "tap";
export type CaseStatus = "pass" | "fail" | "timeout" | "error";

export interface CaseFailure {
  readonly line: number;
  /** "expect mem 190 88" */
  readonly expectation: string;
  readonly got: string;
  /** "mem 190 is 78, expected 88" */
  readonly reason: string;
}

/** Who sees a case's result on a course platform (Gradescope's names). */
export type Visibility = "visible" | "hidden" | "after_due_date" | "after_published";

export interface CaseGrade {
  readonly name: string;
  readonly weight: number;
  readonly status: CaseStatus;
  readonly phases: number;
  readonly halted: boolean;
  /** In words, as tavio test reports it ("mem 190 is 60, expected A0"); empty for a pass. */
  readonly reason: string;
  /** The PLAN's `say` texts (as the teacher wrote them, Japanese in our exercises) for the
   * expectations that failed, in order; empty for a pass. */
  readonly hints: readonly string[];
  readonly visibility: Visibility;
  readonly failures: readonly CaseFailure[];
  /** Memory indices the case's runs changed, and those that no expectation named. */
  readonly written: readonly number[];
  readonly unexpected: readonly number[];
}

export interface FileGrade {
  readonly name: string;
  readonly load: "ok" | "unreadable" | "empty" | "malformed";
  /** Why a file could not be graded. */
  readonly loadMessage: string;
  readonly phases: number;
  readonly passed: number;
  readonly weightPassed: number;
  readonly weightTotal: number;
  readonly cases: readonly CaseGrade[];
  /** With `strict`: tavio check's notes. */
  readonly warnings: readonly { readonly line: number; readonly error: boolean; readonly message: string }[];
}

/** A PLAN on files, as tavio test grades them. */
export interface Grading {
  /** The PLAN's message ("tavio: PLAN:3: ..."), or "" when it was read. */
  readonly error: string;
  /** tavio test's exit status: 0 all passed, 1 a case failed or timed out, 2 a bad PLAN, 3 a
   * file that could not be graded. */
  readonly status: number;
  readonly files: readonly FileGrade[];
  /** The report in every format, byte for byte as tavio test writes it. */
  readonly reports: Readonly<Record<ReportFormat, string>>;
}

/** A case of a PLAN, as it is before it runs. */
export interface PlanCase {
  readonly name: string;
  readonly weight: number;
  readonly visibility: Visibility;
  /** The PLAN line of its `case` (1 for the whole PLAN without `case` lines, named "all"). */
  readonly line: number;
  /** It draws random inputs (so its values depend on the seed). */
  readonly random: boolean;
  /** It compares with the teacher's reference (never so in an exercise file). */
  readonly same: boolean;
}

/** What the 採点 of a source gives: its assembly, and, when it has no errors, every case. */
export interface SourceCheck {
  readonly assembly: Assembly;
  /** The seed the random inputs came from: runCase with it replays the same draw. */
  readonly seed: number;
  /** Empty when the source has errors (assembly.errors > 0). */
  readonly cases: readonly CaseGrade[];
  readonly passed: number;
}

/** What Tavio.readPlan gives: the PLAN, or the message why it is none. */
export interface PlanRead {
  /** "" when read; else tavio test's message ("tavio: ex.tavx:12: ..."). */
  readonly error: string;
  /** null when `error` is set. */
  readonly plan: GradePlan | null;
}

/** Seeds are integers below 2^53 (the grader's are 64-bit; a page's are drawn below 2^32). */
function seedOf(seed: number | undefined): number {
  if (seed === undefined) return Math.floor(Math.random() * 2 ** 32);
  if (!Number.isSafeInteger(seed) || seed < 0) throw new RangeError(`no seed ${seed}`);
  return seed;
}

export const kMemorySize = 512;

const encoder = new TextEncoder();
const decoder = new TextDecoder();

// The register table's size, then phase, halted and shift-out in the state bytes.
const kPhaseSlot = 9;

class Bridge {
  readonly changeNames: readonly string[];
  constructor(readonly w: TavioWasm) {
    this.changeNames = this.json<string[]>(w._tavio_change_names());
  }

  /** The ordinal of a change kind, as bindings.cpp takes it. */
  kind(name: ChangeName): number {
    const i = this.changeNames.indexOf(name);
    if (i < 0) throw new RangeError(`no change kind ${name}`);
    return i;
  }

  /** Bytes into the module's input buffer. */
  put(bytes: Uint8Array): number {
    const at = this.w._tavio_buffer(bytes.length);
    this.w.HEAPU8.set(bytes, at);
    return bytes.length;
  }
  text(pointer: number): string {
    const size = this.w._tavio_text_size();
    return decoder.decode(this.w.HEAPU8.subarray(pointer, pointer + size));
  }
  json<T>(pointer: number): T {
    return JSON.parse(this.text(pointer)) as T;
  }
  bytes(pointer: number, size: number): Uint8Array {
    return this.w.HEAPU8.slice(pointer, pointer + size);
  }
  assembly(pointer: number): Assembly {
    const r = this.json<{
      errors: number;
      symbols: AssemblySymbol[];
      diagnostics: Diagnostic[];
    }>(pointer);
    const image = this.bytes(this.w._tavio_assembly_image(), kMemorySize);
    const origin = this.w._tavio_assembly_origin();
    const pairs = this.w.HEAPU32.slice(origin >> 2, (origin >> 2) + 2 * kMemorySize);
    const lines = new Uint32Array(kMemorySize);
    const columns = new Uint32Array(kMemorySize);
    for (let i = 0; i < kMemorySize; ++i) {
      lines[i] = pairs[2 * i];
      columns[i] = pairs[2 * i + 1];
    }
    return { image, lines, columns, symbols: r.symbols, diagnostics: r.diagnostics, errors: r.errors };
  }
}

function asBytes(data: Uint8Array | string): Uint8Array {
  return typeof data === "string" ? encoder.encode(data) : data;
}

/** Every machine the page holds is freed with it, or by dispose(). */
const registry =
  typeof FinalizationRegistry === "function"
    ? new FinalizationRegistry<() => void>((free) => free())
    : undefined;

/** A machine's handle in the module, for GradePlan.runCase (not part of the interface). */
let machineHandle: (m: Machine) => number = () => 0;

/**
 * tavio::Machine over a processor of its own: steps, runs, steps back, and every change from
 * outside (a memory or register write, a reset, a load) as one entry of its history.
 */
export class Machine {
  readonly #b: Bridge;
  #m: number;

  static {
    machineHandle = (m) => m.#handle();
  }

  /** Made by Tavio.createMachine(). */
  constructor(bridge: Bridge) {
    this.#b = bridge;
    const m = bridge.w._tavio_machine_new();
    this.#m = m;
    registry?.register(this, () => bridge.w._tavio_machine_free(m), this);
  }

  #handle(): number {
    if (this.#m === 0) throw new Error("the machine has been disposed of");
    return this.#m;
  }

  /** Frees the machine now; any later call throws. */
  dispose(): void {
    if (this.#m === 0) return;
    registry?.unregister(this);
    this.#b.w._tavio_machine_free(this.#m);
    this.#m = 0;
  }

  /** A copy of the 512 bytes of memory (0x000-0x0FF program area, 0x100-0x1FF data area). */
  memory(): Uint8Array {
    return this.#b.bytes(this.#b.w._tavio_machine_memory(this.#handle()), kMemorySize);
  }

  /** Writes bytes from memory index `index` on (past 0x1FF they are dropped): one change. */
  writeMemory(index: number, bytes: Uint8Array | readonly number[], kind: ChangeName = "edit"): void {
    const data = bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes);
    const count = this.#b.put(data);
    this.#b.w._tavio_machine_write_memory(this.#handle(), index, count, this.#b.kind(kind));
  }

  /** The registers and flags, in the order of Tavio.registers. */
  registers(): Uint8Array {
    const at = this.#b.w._tavio_machine_state(this.#handle());
    return this.#b.bytes(at, kPhaseSlot);
  }

  status(): ProcessorStatus {
    const s = this.#b.bytes(this.#b.w._tavio_machine_state(this.#handle()), kPhaseSlot + 3);
    return { phase: s[kPhaseSlot], halted: s[kPhaseSlot + 1] !== 0, shiftOut: s[kPhaseSlot + 2] };
  }

  /** Sets a register or flag (by table index or name, any case) as one change. */
  writeRegister(register: number | string, value: number, kind: ChangeName = "edit"): void {
    this.#write(this.#index(register), value, kind);
  }

  /** Sets the phase (0 to 255; above 4 no phase runs), the halted state or the shift-out latch. */
  writeStatus(status: Partial<ProcessorStatus>, kind: ChangeName = "edit"): void {
    if (status.phase !== undefined) this.#write(kPhaseSlot, status.phase, kind);
    if (status.halted !== undefined) this.#write(kPhaseSlot + 1, status.halted ? 1 : 0, kind);
    if (status.shiftOut !== undefined) this.#write(kPhaseSlot + 2, status.shiftOut, kind);
  }

  #index(register: number | string): number {
    if (typeof register === "number") {
      if (!Number.isInteger(register) || register < 0 || register >= kPhaseSlot)
        throw new RangeError(`no register ${register}`);
      return register;
    }
    const i = registerNames.indexOf(register.toUpperCase());
    if (i < 0) throw new RangeError(`no register ${register}`);
    return i;
  }

  #write(index: number, value: number, kind: ChangeName): void {
    this.#b.w._tavio_machine_write_register(this.#handle(), index, value & 0xff, this.#b.kind(kind));
  }

  /** Reset (registers, flags, phase) or All Reset (memory too): one change. */
  reset(clearMemory: boolean): void {
    this.#b.w._tavio_machine_reset(this.#handle(), clearMemory ? 1 : 0);
  }

  /** Loads a memory map as the panel opens a file: an "Open" (All Reset), then a "load". */
  loadMap(map: Uint8Array | string): MapLoad {
    const size = this.#b.put(asBytes(map));
    return this.#b.json<MapLoad>(this.#b.w._tavio_machine_load_map(this.#handle(), size));
  }

  /** Assembles a source and, when it has no errors, loads its image ("Open", then "load"). */
  loadSource(source: string): SourceLoad {
    const size = this.#b.put(encoder.encode(source));
    const assembly = this.#b.assembly(this.#b.w._tavio_assemble(size));
    if (assembly.errors === 0) this.#b.w._tavio_machine_load_assembly(this.#handle());
    return { loaded: assembly.errors === 0, assembly };
  }

  /** History on or off (off at first); `limit` is the most checkpoints kept. */
  setHistory(on: boolean, limit = 0): void {
    this.#b.w._tavio_machine_set_history(this.#handle(), on ? 1 : 0, limit);
  }
  history(): boolean {
    return this.#b.w._tavio_machine_history(this.#handle()) !== 0;
  }

  /** Runs the one phase that the phase register names. */
  stepPhase(): void {
    this.#b.w._tavio_machine_step(this.#handle(), 0);
  }
  /** Runs the rest of the current instruction. */
  stepInstruction(): void {
    this.#b.w._tavio_machine_step(this.#handle(), 1);
  }

  /**
   * Runs at most `budget` phases, stopping at HLT and before any instruction whose address is
   * a breakpoint, the first one too (a run that starts on a breakpoint runs nothing). Returns
   * the phases run.
   */
  runPhases(budget: number, breakpoints?: Iterable<number>): number {
    const n = Math.max(0, Math.floor(budget));
    const breaks = this.#breakpoints(breakpoints);
    return this.#b.w._tavio_machine_run_phases(this.#handle(), n, breaks);
  }
  /**
   * Runs at most `budget` whole instructions (an instruction under way is finished first),
   * stopping at HLT and before any instruction whose address is a breakpoint, the first one
   * too, as runPhases stops. Returns the instructions run.
   */
  runInstructions(budget: number, breakpoints?: Iterable<number>): number {
    const n = Math.max(0, Math.floor(budget));
    const breaks = this.#breakpoints(breakpoints);
    return this.#b.w._tavio_machine_run_instructions(this.#handle(), n, breaks);
  }

  /** The breakpoints into the module's buffer: 1 when there are any to test, else 0. */
  #breakpoints(breakpoints: Iterable<number> | undefined): number {
    if (breakpoints === undefined) return 0;
    const set = new Uint8Array(256);
    for (const address of breakpoints) if (address >= 0 && address < 256) set[address] = 1;
    this.#b.put(set);
    return 1;
  }

  /** Takes back the last phase or change; false when the history has nothing more. */
  stepBackPhase(): boolean {
    return this.#b.w._tavio_machine_step_back(this.#handle(), 0) !== 0;
  }
  /** Back to the P0 of the current or previous instruction; false when nothing is left. */
  stepBackInstruction(): boolean {
    return this.#b.w._tavio_machine_step_back(this.#handle(), 1) !== 0;
  }
  /** What the last step back took back: "P2", "P0-P2", a change's name, or "". */
  lastUndone(): string {
    return this.#b.text(this.#b.w._tavio_machine_last_undone(this.#handle()));
  }

  /** Phases run since the last change that reset the count (a load, a reset). */
  phases(): number {
    return this.#b.w._tavio_machine_phases(this.#handle());
  }

  current(): CurrentInstruction {
    const [address, opcode, operand] = this.#b.bytes(this.#b.w._tavio_machine_current(this.#handle()), 3);
    return { address, opcode, operand };
  }

  lastDiff(): StepDiff {
    const d = this.#b.json<{
      registers: boolean[];
      phase: boolean;
      halted: boolean;
      shiftOut: boolean;
      written: number[];
      read: number[];
    }>(this.#b.w._tavio_machine_last_diff(this.#handle()));
    return { ...d, written: Uint16Array.from(d.written), read: Uint16Array.from(d.read) };
  }

  /** The number of the next entry (entries ever recorded, with the history on). */
  entryEnd(): number {
    return this.#b.w._tavio_machine_entry_end(this.#handle());
  }
  /** The number of the oldest entry still kept (entryEnd() when none is). */
  entryBegin(): number {
    return this.#b.w._tavio_machine_entry_begin(this.#handle());
  }
  /** Entries `from` to `to` (not included), as far as they are kept; a view keeps the number
   * of the next entry it has not read and reads the ones since. */
  entries(from: number, to = this.entryEnd()): Entry[] {
    const list = this.#b.json<EntryJson[]>(this.#b.w._tavio_machine_entries(this.#handle(), from, to));
    return list.map(entryOf);
  }
  /** The last `last` phases of batch entry `index`, oldest first, as phase entries. */
  batchPhases(index: number, last: number): Entry[] {
    const list = this.#b.json<EntryJson[]>(this.#b.w._tavio_machine_batch_phases(this.#handle(), index, last));
    return list.map(entryOf);
  }

  /** What the next phase does ("MAR ← PC"); empty above phase 4. */
  nextPhaseText(): string {
    return this.#b.text(this.#b.w._tavio_machine_next_phase_text(this.#handle()));
  }
  /** What the last stepPhase did, with values; empty after anything else. */
  phaseDoneText(): string {
    return this.#b.text(this.#b.w._tavio_machine_phase_done_text(this.#handle()));
  }

  /** The disassembly listing, as the panel's 逆アセンブル saves it. */
  listing(): string {
    return this.#b.text(this.#b.w._tavio_machine_listing(this.#handle()));
  }
  /** The 512-line memory map (CR LF), as the panel's 保存 writes it. */
  mapText(): string {
    return this.#b.text(this.#b.w._tavio_machine_map_text(this.#handle()));
  }

  // ---------------------------------------------------------------------------------------
  // The front panel's own ways of changing the machine (web/module/panel.cpp).

  /** The panel's read-back of edited fields as one "edit" entry: [memory index, byte] pairs
   * and [register-table index, value] pairs (a value as strtol read it; a flag 0 or 1). */
  panelEdit(bytes: readonly (readonly [number, number])[], registers: readonly (readonly [number, number])[]): void {
    const data = new Uint8Array(4 * bytes.length + 8 * registers.length);
    const view = new DataView(data.buffer);
    bytes.forEach(([index, value], i) => {
      view.setUint16(4 * i, index, true);
      view.setUint8(4 * i + 2, value & 0xff);
    });
    registers.forEach(([index, value], i) => {
      view.setUint32(4 * bytes.length + 8 * i, index, true);
      view.setInt32(4 * bytes.length + 8 * i + 4, value | 0, true);
    });
    this.#b.put(data);
    this.#b.w._tavio_panel_edit(this.#handle(), bytes.length, registers.length);
  }

  /** Up to `budget` phases one at a time, stopping before a phase with PC == address. */
  panelRunUntil(budget: number, address: number): number {
    return this.#b.w._tavio_panel_run_until(this.#handle(), Math.max(0, Math.floor(budget)), address | 0);
  }

  /** The live line's texts, longest first, for the state of the machine. */
  panelLiveLine(running: boolean, note: string, thenState: boolean): string[] {
    const size = this.#b.put(encoder.encode(note));
    return this.#b.json(this.#b.w._tavio_panel_live_line(this.#handle(), running ? 1 : 0, thenState ? 1 : 0, size));
  }

  /** What the last step back took back: the live line's note, and the change's name, if any. */
  panelUndone(): { note: string; change: string } {
    return this.#b.json(this.#b.w._tavio_panel_undone(this.#handle()));
  }
}

let registerNames: string[] = [];


/** The pieces of files as bindings.cpp reads them: a count, each size, then their bytes. */
function pieces(files: readonly GradeFile[]): Uint8Array {
  const parts: Uint8Array[] = [];
  for (const f of files) parts.push(encoder.encode(f.name), asBytes(f.bytes));
  const header = new Uint32Array(1 + parts.length);
  header[0] = parts.length;
  parts.forEach((p, i) => (header[1 + i] = p.length));
  const all = new Uint8Array(header.byteLength + parts.reduce((n, p) => n + p.length, 0));
  all.set(new Uint8Array(header.buffer), 0);
  let at = header.byteLength;
  for (const p of parts) {
    all.set(p, at);
    at += p.length;
  }
  return all;
}

type PlanInfo = {
  exercise: boolean;
  title: string;
  task: string;
  starter: string;
  hiddenCases: number;
  cases: PlanCase[];
};

/**
 * A PLAN or an exercise file (.tavx) read into the module (Tavio.readPlan), to grade one
 * program again and again and to run a chosen case on a Machine, as the desktop's exercise
 * pane does: 採点 runs every case on processors of their own; choosing a case runs it on the
 * panel's Machine, so that with its history on the page steps back through the case's phases
 * from where it failed. An exercise file holds only the visible cases; the teacher's hidden
 * ones are there by count (hiddenCases).
 *
 *   const { plan } = tavio.readPlan({ name: "sum.tavx", bytes });
 *   editor.text = plan.starter;
 *   const check = plan.check(editor.text);        // check.cases[i].status, reason, hints
 *   machine.setHistory(true);
 *   plan.runCase(machine, 0, check.assembly.image, check.seed);  // then stepBackPhase() ...
 */
export class GradePlan {
  readonly #b: Bridge;
  #p: number;
  /** The name it was read under. */
  readonly name: string;
  /** An exercise file: it has a title, a task, a starter and a count of hidden cases. */
  readonly exercise: boolean;
  /** The exercise's title, its task (Markdown) and the starter source; "" for a PLAN. */
  readonly title: string;
  readonly task: string;
  readonly starter: string;
  /** The cases the teacher's PLAN adds beyond those here (an exercise file's, else 0). */
  readonly hiddenCases: number;
  /** The cases, in the PLAN's order: each result array below has one entry per case. */
  readonly cases: readonly PlanCase[];

  /** Made by Tavio.readPlan(). */
  constructor(bridge: Bridge, handle: number, name: string, info: PlanInfo) {
    this.#b = bridge;
    this.#p = handle;
    this.name = name;
    this.exercise = info.exercise;
    this.title = info.title;
    this.task = info.task;
    this.starter = info.starter;
    this.hiddenCases = info.hiddenCases;
    this.cases = Object.freeze(info.cases);
    registry?.register(this, () => bridge.w._tavio_plan_free(handle), this);
  }

  #handle(): number {
    if (this.#p === 0) throw new Error("the PLAN has been disposed of");
    return this.#p;
  }

  /** Frees the PLAN now; any later call throws. */
  dispose(): void {
    if (this.#p === 0) return;
    registry?.unregister(this);
    this.#b.w._tavio_plan_free(this.#p);
    this.#p = 0;
  }

  /**
   * Every case on a 512-byte memory (a loaded map, an assembled image), each on a processor of
   * its own, as tavio test grades a file. Random inputs come from `seed` (drawn afresh when
   * not given, as the desktop's 採点 draws them at each check).
   */
  gradeMemory(memory: Uint8Array, seed?: number, options: Omit<GradeOptions, "strict"> = {}): CaseGrade[] {
    this.#b.put(memory.subarray(0, kMemorySize));
    return this.#b.json<CaseGrade[]>(
      this.#b.w._tavio_plan_grade_memory(this.#handle(), seedOf(seed), options.maxPhases ?? -1, options.timeout ?? 0),
    );
  }

  /** The exercise pane's 採点: assembles the source and, when it has no errors, runs every
   * case on its image. */
  check(source: string, seed?: number, options: Omit<GradeOptions, "strict"> = {}): SourceCheck {
    const size = this.#b.put(encoder.encode(source));
    const assembly = this.#b.assembly(this.#b.w._tavio_assemble(size));
    const s = seedOf(seed);
    const cases = assembly.errors === 0 ? this.gradeMemory(assembly.image, s, options) : [];
    return { assembly, seed: s, cases, passed: cases.filter((c) => c.status === "pass").length };
  }

  /**
   * Case `index` on `machine`, from `memory` (the image the check graded, with the check's
   * seed for the same random inputs): the load is one "load" change of the machine, then the
   * PLAN's prologue and the case's lines run through it. With the machine's history on
   * (setHistory(true); its setting is left as it is), stepBackPhase and stepBackInstruction
   * go back through the case from its end. Returns the case's result, as gradeMemory gives it.
   */
  runCase(machine: Machine, index: number, memory: Uint8Array, seed = 0, options: Omit<GradeOptions, "strict"> = {}): CaseGrade {
    if (!Number.isInteger(index) || index < 0 || index >= this.cases.length) throw new RangeError(`no case ${index}`);
    this.#b.put(memory.subarray(0, kMemorySize));
    return this.#b.json<CaseGrade>(
      this.#b.w._tavio_plan_run_case(
        this.#handle(),
        machineHandle(machine),
        index,
        seedOf(seed),
        options.maxPhases ?? -1,
        options.timeout ?? 0,
      ),
    );
  }
}

type RegisterJson = Omit<RegisterState, "registers"> & { registers: number[] };
type EntryJson = Omit<Entry, "before" | "after"> & { before: RegisterJson; after: RegisterJson };

function registersOf(r: RegisterJson): RegisterState {
  return { ...r, registers: Uint8Array.from(r.registers) };
}
function entryOf(e: EntryJson): Entry {
  return { ...e, before: registersOf(e.before), after: registersOf(e.after) };
}

/** The module: machines and the functions that need none. */
export class Tavio {
  readonly #b: Bridge;
  /** The register table, in the order of the state line: PC MAR IR ACC IX CF VF NF ZF. */
  readonly registers: readonly RegisterInfo[];
  /** Every code and phrase of the catalogue with its English and Japanese texts. */
  readonly catalogue: Catalogue;

  constructor(w: TavioWasm) {
    this.#b = new Bridge(w);
    this.registers = Object.freeze(this.#b.json<RegisterInfo[]>(w._tavio_registers()));
    this.catalogue = Object.freeze(this.#b.json<Catalogue>(w._tavio_catalogue()));
    registerNames = this.registers.map((r) => r.name);
  }

  /**
   * A code of the catalogue in `language` with its arguments filled in: render("map",
   * "LineLength", ["3"], "ja"), render("phrase", "MapStopped", [line, reason, file], "en").
   */
  render(part: CataloguePart, code: string, args: readonly string[], language: Language): string {
    const index = this.catalogue[part].findIndex((e) => e.name === code);
    if (index < 0) throw new RangeError(`no ${part} code ${code}`);
    const size = this.#b.put(encoder.encode(args.map((a) => a + "\0").join("")));
    const l = language === "ja" ? 1 : 0;
    return this.#b.text(this.#b.w._tavio_render(["diagnostic", "map", "phrase"].indexOf(part), index, l, size));
  }

  createMachine(): Machine {
    return new Machine(this.#b);
  }

  /** Assembles a source text (lines end with LF or CR LF). */
  assemble(source: string): Assembly {
    const size = this.#b.put(encoder.encode(source));
    return this.#b.assembly(this.#b.w._tavio_assemble(size));
  }

  /** Reads a memory map into 512 bytes, as a load does. */
  readMap(map: Uint8Array | string): MapRead {
    const size = this.#b.put(asBytes(map));
    const report = this.#b.json<MapLoad>(this.#b.w._tavio_read_map(size));
    return { ...report, memory: this.#b.bytes(this.#b.w._tavio_map_memory(), kMemorySize) };
  }

  /**
   * Grades every file with the cases of the PLAN, as `tavio test PLAN FILE...` does. The
   * names are relative ("class/ann.map"), not "-", without "..".
   */
  grade(plan: GradeFile, files: readonly GradeFile[], options: GradeOptions = {}): Grading {
    this.#b.put(pieces([plan, ...files]));
    const r = this.#b.json<Partial<Grading> & { error: string; status: number }>(
      this.#b.w._tavio_grade(options.maxPhases ?? -1, options.timeout ?? 0, options.strict ? 1 : 0),
    );
    const none = { text: "", csv: "", json: "", junit: "", tap: "" };
    return { error: r.error, status: r.status, files: r.files ?? [], reports: r.reports ?? none };
  }

  /**
   * Reads a PLAN or an exercise file (.tavx) as tavio test reads it, for grading one program
   * again and again (GradePlan). `beside` are files the PLAN names (its reference), by names
   * relative to the PLAN's; an exercise file needs none. Names are relative, without "..".
   * For a page's exercise pane: plan.exercise false means the file is a PLAN, not an exercise.
   */
  readPlan(plan: GradeFile, beside: readonly GradeFile[] = []): PlanRead {
    this.#b.put(pieces([plan, ...beside]));
    const handle = this.#b.w._tavio_plan_new();
    const r = this.#b.json<PlanInfo & { error: string }>(this.#b.w._tavio_plan_read(handle));
    if (r.error !== "") {
      this.#b.w._tavio_plan_free(handle);
      return { error: r.error, plan: null };
    }
    return { error: "", plan: new GradePlan(this.#b, handle, plan.name, r) };
  }

  /** The disassembly listing of a 512-byte memory. */
  listing(memory: Uint8Array): string {
    this.#b.put(memory.subarray(0, kMemorySize));
    return this.#b.text(this.#b.w._tavio_listing(0));
  }
  /** The 512-line memory map of a 512-byte memory. */
  mapText(memory: Uint8Array): string {
    this.#b.put(memory.subarray(0, kMemorySize));
    return this.#b.text(this.#b.w._tavio_listing(1));
  }

  /** One instruction in the listing's notation: "LD IX, 03". */
  instructionText(opcode: number, operand = 0): string {
    return this.#b.text(this.#b.w._tavio_instruction_text(opcode & 0xff, operand & 0xff));
  }
  /** The instruction reference's words for phase `phase` of `opcode`; empty if not reached. */
  phaseReferenceText(opcode: number, phase: number): string {
    return this.#b.text(this.#b.w._tavio_phase_reference_text(opcode & 0xff, phase));
  }

  // ---------------------------------------------------------------------------------------
  // The front panel's layout and words (web/module/panel.cpp).

  /** The desktop panel's layout table, as JSON data (see web/src/module.ts for its shape). */
  panelLayout(): unknown {
    return this.#b.json(this.#b.w._tavio_panel_layout());
  }
  /** The panel's message texts and notes that need no machine. */
  panelTexts(): Record<string, string> {
    return this.#b.json(this.#b.w._tavio_panel_texts());
  }
  /** "ブレークポイント 0E で停止", or before an instruction "ブレークポイント 0E の前で停止". */
  panelBreakNote(at: number, before = false): string {
    return this.#b.text(this.#b.w._tavio_panel_break_note(at & 0xff, before ? 1 : 0));
  }
  /** The notation's reserved words, for highlighting: mnemonics, registers, directives. */
  notationWords(): { mnemonics: string[]; registers: string[]; directives: string[] } {
    return this.#b.json(this.#b.w._tavio_notation_words());
  }
  /** strtol on a 32-bit long, as the panel reads a typed number. */
  parseLong(text: string, base: number): number {
    const size = this.#b.put(encoder.encode(text));
    return this.#b.w._tavio_panel_parse_long(size, base);
  }
  /** The typed text with the full-width forms a number box reads as ASCII. */
  normalizeTyped(text: string): string {
    const size = this.#b.put(encoder.encode(text));
    return this.#b.text(this.#b.w._tavio_panel_normalize_typed(size));
  }
  /** The warning for a file that could not be opened (0) or read (1), for an errno name. */
  fileErrorMessage(operation: 0 | 1, reason: string, name: string): string {
    const size = this.#b.put(encoder.encode(`${reason}\0${name}`));
    return this.#b.text(this.#b.w._tavio_panel_file_error(operation, size));
  }
  /** 1 or 2: the bytes of the instruction an opcode starts, as it executes. */
  instructionBytes(opcode: number): number {
    return this.#b.w._tavio_panel_instruction_bytes(opcode & 0xff);
  }
}

/** Loads the module (the wasm is inside this file): in a page, a worker or node. */
export async function loadTavio(): Promise<Tavio> {
  return new Tavio(await createTavioWasm());
}
