// The source pane's words from the module (web/pane/bindings.cpp): the phase log's lines for
// the Machine's entries and the instruction reference's table, both as the desktop's source
// window words them. Nothing here words anything itself.

import type { TavioWasm } from "tavio-wasm";
import type { Entry, RegisterState } from "../module/tavio";

export type Columns = [instruction: string, action: string, changes: string];

export interface LogLine {
  columns: Columns;
  // The line as the log's text writes it (the columns padded).
  text: string;
}

export interface LogWords {
  columns: [string, string, string];
  name: string;
  description: string;
  divider: string;
  undoneTip: string;
  currentTip: string;
  copy: string;
  copyTip: string;
  clear: string;
}

export interface ReferenceEntry {
  form: string;
  opcodes: string;
  bytes: number;
  phases: string;
  flags: string;
  // Its meaning, the words of each phase, a note on opcodes the listing names otherwise.
  lines: string[];
}

export interface Reference {
  title: string;
  name: string;
  columns: string[];
  listName: string;
  listDescription: string;
  searchName: string;
  searchHint: string;
  searchTip: string;
  countName: string;
  entries: ReferenceEntry[];
}

export interface ExerciseWords {
  title: string;
  taskName: string;
  grade: string;
  gradeTip: string;
  resultsName: string;
  hiddenName: string;
  caseTip: string;
  notExercise: string;
}

const decoder = new TextDecoder();
const encoder = new TextEncoder();
const kinds = ["phase", "batch", "change", "takeBack"];

export class PaneWords {
  private readonly changeNames: string[];

  constructor(private readonly w: TavioWasm) {
    this.changeNames = this.json<string[]>(w._tavio_change_names!());
  }

  private text(pointer: number): string {
    const size = this.w._tavio_text_size!();
    return decoder.decode(this.w.HEAPU8.subarray(pointer, pointer + size));
  }
  private json<T>(pointer: number): T {
    return JSON.parse(this.text(pointer)) as T;
  }

  // The lines of phase and change entries (null for a batch or a take-back), in one call.
  logLines(entries: readonly Entry[]): (LogLine | null)[] {
    if (entries.length === 0) return [];
    let size = 0;
    for (const e of entries) size += 39 + 4 * e.bytes.length;
    const data = new Uint8Array(size);
    let at = 0;
    const state = (s: RegisterState) => {
      data.set(s.registers.subarray(0, 9), at);
      data[at + 9] = s.phase;
      data[at + 10] = s.halted ? 1 : 0;
      data[at + 11] = s.shiftOut;
      at += 12;
    };
    const change = (b: { index: number; before: number; after: number } | null) => {
      const index = b ? b.index : 0xffff;
      data[at] = index & 0xff;
      data[at + 1] = index >> 8;
      data[at + 2] = b ? b.before : 0;
      data[at + 3] = b ? b.after : 0;
      at += 4;
    };
    for (const e of entries) {
      data[at++] = Math.max(0, kinds.indexOf(e.kind));
      data[at++] = Math.max(0, this.changeNames.indexOf(e.change));
      state(e.before);
      state(e.after);
      data[at++] = e.instruction.address;
      data[at++] = e.instruction.opcode;
      data[at++] = e.instruction.operand;
      change(e.read);
      change(e.written);
      data[at++] = e.bytes.length & 0xff;
      data[at++] = e.bytes.length >> 8;
      for (const b of e.bytes) change(b);
    }
    const pointer = this.w._tavio_buffer!(data.length);
    this.w.HEAPU8.set(data, pointer);
    const lines = this.json<string[][]>(this.w._tavio_pane_log_lines!(entries.length, data.length));
    return lines.map((l) => (l.length === 4 ? { columns: [l[0]!, l[1]!, l[2]!], text: l[3]! } : null));
  }

  // The line that counts a long run's phases before its last ones ("…実行中" while it runs).
  runLine(phases: number, running: boolean): LogLine {
    const l = this.json<string[]>(this.w._tavio_pane_run_line!(phases, running ? 1 : 0));
    return { columns: [l[0]!, l[1]!, l[2]!], text: l[3]! };
  }

  logWords(): LogWords {
    return this.json<LogWords>(this.w._tavio_pane_log_words!());
  }

  reference(): Reference {
    return this.json<Reference>(this.w._tavio_pane_reference!());
  }

  referenceCount(shown: number): string {
    return this.text(this.w._tavio_pane_reference_count!(shown));
  }

  exerciseWords(): ExerciseWords {
    return this.json<ExerciseWords>(this.w._tavio_pane_exercise_words!());
  }
  private exerciseText(kind: number, n: number, m: number, strings: readonly string[]): string {
    const data = encoder.encode(strings.map((t) => `${t}\0`).join(""));
    const pointer = this.w._tavio_buffer!(data.length);
    this.w.HEAPU8.set(data, pointer);
    return this.text(this.w._tavio_pane_exercise_text!(kind, n, m, data.length));
  }
  // "○ 合格  ramp", or "× 不合格  ramp: REASON" and a line per hint.
  resultLine(pass: boolean, name: string, reason: string, hints: readonly string[]): string {
    return this.exerciseText(0, pass ? 1 : 0, 0, [name, reason, ...hints]);
  }
  hiddenText(hidden: number): string {
    return this.exerciseText(1, hidden, 0, []);
  }
  cannotAssemble(errors: number): string {
    return this.exerciseText(2, errors, 0, []);
  }
  gradeNote(passed: number, cases: number): string {
    return this.exerciseText(3, passed, cases, []);
  }
  caseNote(name: string, pass: boolean, reason: string): string {
    return this.exerciseText(4, pass ? 1 : 0, 0, [name, reason]);
  }
  exerciseTitle(title: string): string {
    return this.exerciseText(5, 0, 0, [title]);
  }
}
