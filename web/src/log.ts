// The phase log of the source pane: the last phases the Machine ran, newest at the bottom, in
// register-transfer words with what each changed, as the desktop's source window shows them
// (the words come from the module). It follows the Machine's entries and nothing else:
// update() reads the entries since the last one it read, a line for each phase and for each
// change from outside, and moves its marker up on a step back by exactly what the step back
// took back. The lines below the marker stay, marked as taken back, until the next step drops
// them. A short batch brings a line per phase; a long run is shown by its last phases under one
// line that counts the others, replayed by the Machine only once the run has settled.

import type { Entry, Machine } from "../module/tavio";
import type { LogLine, LogWords, PaneWords } from "./words";

const kMaxLines = 1000;
const kRunTail = 200;
const kReplayAtOnce = kMaxLines;
const kSettleMs = 150;

type Kind = "phase" | "run" | "change";
interface Line {
  kind: Kind;
  phases: number; // 1 for a phase, a run's count, 0 for a change
  words: LogLine;
  row: HTMLTableRowElement;
}

export class PhaseLog {
  readonly element: HTMLElement;
  private readonly body: HTMLTableSectionElement;
  private readonly scroller: HTMLElement;
  private readonly texts: LogWords;
  private lines: Line[] = [];
  private marker = 0;
  private next: number;
  private pending: { first: number; end: number; count: number } | null = null;
  private pendingRow: HTMLTableRowElement | null = null;
  private settle = 0;
  private styled: number[] = [];

  constructor(
    private readonly machine: Machine,
    private readonly words: PaneWords,
    private readonly copyText: (text: string) => void,
  ) {
    this.texts = words.logWords();
    this.element = document.createElement("div");
    this.element.className = "phase-log";
    const head = document.createElement("div");
    head.className = "phase-log-bar";
    const title = document.createElement("h3");
    title.id = "phase-log-title";
    title.textContent = this.texts.name;
    const copy = document.createElement("button");
    copy.type = "button";
    copy.textContent = this.texts.copy;
    copy.title = this.texts.copyTip;
    copy.addEventListener("click", () => this.copyText(this.text()));
    const clear = document.createElement("button");
    clear.type = "button";
    clear.textContent = this.texts.clear;
    clear.addEventListener("click", () => this.clear());
    head.append(title, copy, clear);
    this.scroller = document.createElement("div");
    this.scroller.className = "phase-log-rows";
    this.scroller.tabIndex = 0;
    this.scroller.setAttribute("role", "region");
    this.scroller.setAttribute("aria-labelledby", "phase-log-title");
    const table = document.createElement("table");
    const description = document.createElement("caption");
    description.className = "visually-hidden";
    description.textContent = this.texts.description;
    const headRow = document.createElement("tr");
    for (const c of this.texts.columns) {
      const th = document.createElement("th");
      th.scope = "col";
      th.textContent = c;
      headRow.appendChild(th);
    }
    const thead = document.createElement("thead");
    thead.appendChild(headRow);
    this.body = document.createElement("tbody");
    table.append(description, thead, this.body);
    this.scroller.appendChild(table);
    // Ctrl+C with nothing selected copies the whole log as text.
    this.scroller.addEventListener("keydown", (e) => {
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "c" && !document.getSelection()?.toString()) {
        e.preventDefault();
        this.copyText(this.text());
      }
    });
    this.element.append(head, this.scroller);
    this.next = machine.entryEnd();
  }

  lineCount(): number {
    this.materialise();
    return this.lines.length;
  }
  markerAt(): number {
    this.materialise();
    return this.marker;
  }

  // Brings the log up to the Machine's entries; a call with nothing new compares two numbers.
  update(): void {
    const end = this.machine.entryEnd();
    if (end === this.next) return;
    let i = Math.max(this.next, this.machine.entryBegin());
    // A log that was hidden through a long run starts again from entries that give it all
    // the lines it can hold: the older ones would scroll off at once.
    if (end - i > 4 * kMaxLines) {
      this.clear();
      i = end - 2 * kMaxLines;
    }
    // Entries are read in pieces, so that a log that was hidden for long catches up in steps.
    while (i < end) {
      const to = Math.min(end, i + 500);
      const entries = this.machine.entries(i, to);
      if (entries.length === 0) break;
      let k = 0;
      while (k < entries.length) {
        const entry = entries[k]!;
        if (entry.kind === "change" || entry.kind === "takeBack") {
          this.materialise();
          if (entry.kind === "change") this.append(this.phaseLines([entry]));
          else this.takeBack(entry);
          ++k;
          continue;
        }
        // The phases and batches that follow one another.
        let j = k;
        let count = 0;
        for (; j < entries.length; ++j) {
          const e = entries[j]!;
          if (e.kind !== "phase" && e.kind !== "batch") break;
          count += e.count;
        }
        if (count > kReplayAtOnce) {
          if (!this.pending) {
            this.dropBelowMarker();
            this.pending = { first: i + k, end: i + j, count: 0 };
          }
          this.pending.end = i + j;
          this.pending.count += count;
          this.showPending();
          clearTimeout(this.settle);
          this.settle = window.setTimeout(() => this.materialise(), kSettleMs);
        } else {
          this.materialise();
          this.append(this.phaseLines(this.expand(entries.slice(k, j), i + k)));
        }
        k = j;
      }
      i = to;
    }
    this.next = end;
  }

  // Phase entries for phases and batches, a batch replayed by the Machine.
  private expand(entries: readonly Entry[], first: number): Entry[] {
    const out: Entry[] = [];
    entries.forEach((e, n) => {
      if (e.kind === "phase") out.push(e);
      else out.push(...this.machine.batchPhases(first + n, e.count));
    });
    return out;
  }

  private phaseLines(entries: readonly Entry[]): Line[] {
    const words = this.words.logLines(entries);
    const out: Line[] = [];
    entries.forEach((e, n) => {
      const w = words[n];
      if (!w) return;
      out.push({ kind: e.kind === "change" ? "change" : "phase", phases: e.kind === "change" ? 0 : 1, words: w, row: this.row(w) });
    });
    return out;
  }

  private runLine(phases: number): Line {
    const words = this.words.runLine(phases, false);
    return { kind: "run", phases, words, row: this.row(words) };
  }

  private row(words: LogLine): HTMLTableRowElement {
    const tr = document.createElement("tr");
    for (const c of words.columns) {
      const td = document.createElement("td");
      td.textContent = c;
      tr.appendChild(td);
    }
    return tr;
  }

  private takeBack(entry: Entry): void {
    if (entry.undidChange) {
      // The change is the newest line not taken back, unless the log began after it.
      if (this.marker > 0 && this.lines[this.marker - 1]!.kind === "change") this.setMarker(this.marker - 1);
      return;
    }
    let phases = entry.count;
    let marker = this.marker;
    while (phases > 0 && marker > 0) {
      const line = this.lines[marker - 1]!;
      if (line.kind === "change") break; // phases are never taken back past a change
      if (line.phases <= phases) {
        phases -= line.phases;
        --marker;
        continue;
      }
      // Into a run counted on one line: the line now counts the phases up to here.
      const shorter = this.runLine(line.phases - phases);
      line.row.replaceWith(shorter.row);
      this.lines[marker - 1] = shorter;
      phases = 0;
    }
    this.setMarker(marker);
  }

  // A pending run into lines: its last kRunTail phases and a line that counts the others.
  private materialise(): void {
    const run = this.pending;
    if (!run) return;
    clearTimeout(this.settle);
    this.pending = null;
    this.pendingRow?.remove();
    this.pendingRow = null;
    const tail: Entry[] = [];
    const want = Math.min(run.count, kRunTail);
    for (let i = run.end; i > run.first && tail.length < want; --i) {
      const entry = this.machine.entries(i - 1, i)[0];
      if (!entry || entry.count === 0) break; // no longer kept
      if (entry.kind === "phase") tail.unshift(entry);
      else tail.unshift(...this.machine.batchPhases(i - 1, want - tail.length));
    }
    const lines = this.phaseLines(tail);
    if (run.count > tail.length) lines.unshift(this.runLine(run.count - tail.length));
    this.append(lines);
  }

  private showPending(): void {
    const words = this.words.runLine(this.pending?.count ?? 0, true);
    const row = this.row(words);
    row.className = "pending";
    if (this.pendingRow) this.pendingRow.replaceWith(row);
    else this.body.appendChild(row);
    this.pendingRow = row;
    this.scrollToCurrent();
  }

  private append(lines: Line[]): void {
    if (lines.length === 0) return;
    this.dropBelowMarker();
    const drop = Math.max(0, this.lines.length + lines.length - kMaxLines);
    const dropOld = Math.min(drop, this.lines.length);
    for (const l of this.lines.splice(0, dropOld)) l.row.remove();
    lines = lines.slice(drop - dropOld);
    const fragment = document.createDocumentFragment();
    for (const l of lines) fragment.appendChild(l.row);
    this.body.insertBefore(fragment, this.pendingRow);
    this.lines.push(...lines);
    this.marker = this.lines.length;
    this.restyle();
  }

  private dropBelowMarker(): void {
    for (const l of this.lines.splice(this.marker)) l.row.remove();
  }

  private setMarker(marker: number): void {
    this.marker = marker;
    this.restyle();
  }

  // The current line (above the marker) and the lines taken back (below it); only the rows
  // whose look changes are touched.
  private restyle(): void {
    for (const i of this.styled) {
      const l = this.lines[i];
      if (!l) continue;
      l.row.className = "";
      l.row.removeAttribute("aria-current");
      l.row.title = "";
      l.row.querySelector(".visually-hidden")?.remove();
    }
    this.styled = [];
    for (let i = Math.max(0, this.marker - 1); i < this.lines.length; ++i) {
      const row = this.lines[i]!.row;
      const undone = i >= this.marker;
      row.className = undone ? "undone" : "current";
      row.title = undone ? this.texts.undoneTip : this.texts.currentTip;
      if (undone) {
        // Said as well as shown: a screen reader reads the row as taken back.
        const note = document.createElement("span");
        note.className = "visually-hidden";
        note.textContent = `${this.texts.undoneTip}: `;
        row.firstElementChild?.prepend(note);
      } else {
        row.setAttribute("aria-current", "true");
      }
      this.styled.push(i);
    }
    this.scrollToCurrent();
  }

  private scrollQueued = false;
  private scrollToCurrent(): void {
    if (this.scrollQueued) return;
    this.scrollQueued = true;
    requestAnimationFrame(() => {
      this.scrollQueued = false;
      const row = this.pendingRow ?? (this.marker > 0 ? this.lines[this.marker - 1]!.row : null);
      if (!row) return;
      const s = this.scroller;
      const head = (s.querySelector("thead") as HTMLElement | null)?.offsetHeight ?? 0;
      const top = row.offsetTop;
      if (top - head < s.scrollTop) s.scrollTop = top - head;
      else if (top + row.offsetHeight > s.scrollTop + s.clientHeight) s.scrollTop = top + row.offsetHeight - s.clientHeight;
    });
  }

  // The log as text, one line per entry; the lines taken back follow a line that says so.
  text(): string {
    this.materialise();
    let text = "";
    this.lines.forEach((l, i) => {
      if (i === this.marker) text += `${this.texts.divider}\n`;
      text += `${l.words.text}\n`;
    });
    return text;
  }

  // Empties the log; it goes on from the Machine's next entry.
  clear(): void {
    this.materialise();
    for (const l of this.lines) l.row.remove();
    this.lines = [];
    this.styled = [];
    this.marker = 0;
    this.next = this.machine.entryEnd();
  }
}
