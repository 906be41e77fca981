// The source pane: assembler source beside the panel (below it on a narrow screen), in
// CodeMirror 6 with the notation's highlighting from the module's word lists, line numbers,
// breakpoints in a gutter (a click or Ctrl+B), the PC's line, and the assembler's diagnostics
// as underlines and in a list, in Japanese from the one catalogue. 組み立てて読み込む (and
// Ctrl+Enter) loads the image into the panel's Machine as an Open, so F8 takes it back. The
// source is kept in the browser's storage as it is typed; 開く and 保存 read and write .tas
// files byte for byte (line ends, a byte-order mark and lone CRs as they were). Below the
// editor: the live listing of memory (its own tab, followed when memory did not come from this
// source, as the desktop's source window does), the phase log, and the examples and the
// instruction reference (F1 inside the pane) within reach of the bar.

import { EditorState, RangeSet, StateEffect, StateField, type Extension } from "@codemirror/state";
import {
  Decoration,
  EditorView,
  GutterMarker,
  gutter,
  keymap,
  lineNumbers,
  type DecorationSet,
} from "@codemirror/view";
import { HighlightStyle, StreamLanguage, syntaxHighlighting } from "@codemirror/language";
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { linter, lintGutter, type Diagnostic as LintDiagnostic } from "@codemirror/lint";
import { tags } from "@lezer/highlight";
import type { Assembly, Tavio } from "../module/tavio";
import { examples } from "./examples";

export interface Notation {
  mnemonics: string[];
  registers: string[];
  directives: string[];
}

// The notation's words as CodeMirror tokens: comments from ; or * (a * at a line's start),
// mnemonics, registers, directives, numbers, the brackets of the operand forms.
export function notationLanguage(words: Notation): StreamLanguage<unknown> {
  const mnemonics = new Set(words.mnemonics.map((w) => w.toUpperCase()));
  const registers = new Set(words.registers.map((w) => w.toUpperCase()));
  const directives = new Set(words.directives.map((w) => w.toUpperCase()));
  return StreamLanguage.define({
    name: "tavio",
    token(stream) {
      if (stream.eatSpace()) return null;
      if (stream.peek() === ";" || (stream.sol() && stream.peek() === "*")) {
        stream.skipToEnd();
        return "comment";
      }
      if (stream.match(/^[A-Za-z_][A-Za-z0-9_]*/)) {
        const word = stream.current().toUpperCase();
        if (mnemonics.has(word)) return "keyword";
        if (registers.has(word)) return "variableName.special";
        if (directives.has(word)) return "meta";
        return "labelName";
      }
      if (stream.match(/^(0[xX][0-9A-Fa-f]+|[0-9][0-9A-Fa-f]*[hH]?)/)) return "number";
      if (stream.match(/^[()[\]]/)) return "bracket";
      stream.next();
      return null;
    },
  });
}

const highlight = HighlightStyle.define([
  { tag: tags.comment, color: "var(--src-comment)", fontStyle: "italic" },
  { tag: tags.keyword, color: "var(--src-keyword)", fontWeight: "600" },
  { tag: tags.special(tags.variableName), color: "var(--src-register)" },
  { tag: tags.meta, color: "var(--src-directive)" },
  { tag: tags.number, color: "var(--src-number)" },
  { tag: tags.labelName, color: "var(--src-label)" },
]);

// The breakpoints: a set of line starts in the document, kept through edits.
class BreakMarker extends GutterMarker {
  override toDOM() {
    const dot = document.createElement("span");
    dot.className = "src-break";
    dot.textContent = "●";
    return dot;
  }
}
const breakMarker = new BreakMarker();
// The gutter's width without a dot of its own.
class SpacerMarker extends GutterMarker {
  override toDOM() {
    const space = document.createElement("span");
    space.className = "src-break-space";
    space.textContent = "●";
    return space;
  }
}
const toggleBreak = StateEffect.define<number>();
const breakpoints = StateField.define<RangeSet<GutterMarker>>({
  create: () => RangeSet.empty,
  update(set, tr) {
    let next = set.map(tr.changes);
    for (const e of tr.effects) {
      if (!e.is(toggleBreak)) continue;
      let has = false;
      next.between(e.value, e.value, () => {
        has = true;
      });
      next = has
        ? next.update({ filter: (from) => from !== e.value })
        : next.update({ add: [breakMarker.range(e.value)] });
    }
    return next;
  },
});

// The PC's line: a line decoration moved by setPcLine.
const setPcLine = StateEffect.define<number | null>();
const pcLine = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(set, tr) {
    set = set.map(tr.changes);
    for (const e of tr.effects)
      if (e.is(setPcLine))
        set = e.value === null ? Decoration.none : Decoration.set([Decoration.line({ class: "src-pc" }).range(e.value)]);
    return set;
  },
  provide: (f) => EditorView.decorations.from(f),
});

// A file's own way of ending lines, so that saving what was opened gives its bytes back:
// a byte-order mark, and every CR kept as a character of its line (LF alone splits lines).
export interface SourceFile {
  bom: boolean;
  text: string; // without the mark; lines split at LF only
}

export function decodeSource(bytes: Uint8Array): SourceFile {
  const bom = bytes.length >= 3 && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf;
  return { bom, text: new TextDecoder().decode(bom ? bytes.subarray(3) : bytes) };
}

export function encodeSource(file: SourceFile): Uint8Array {
  const body = new TextEncoder().encode(file.text);
  if (!file.bom) return body;
  const out = new Uint8Array(body.length + 3);
  out.set([0xef, 0xbb, 0xbf]);
  out.set(body, 3);
  return out;
}

export interface SourceHost {
  // Loads an assembled image into the panel as an Open; false when the source has errors.
  load(source: string): Assembly;
  // The breakpoints' program-area addresses, for the panel's clock.
  setBreakpoints(addresses: Set<number>): void;
  // The program-area address of the instruction under way or about to start.
  pc(): number;
  download(name: string, bytes: Uint8Array): void;
  chooseFile(): Promise<File | null>;
  keep(text: string, bom: boolean, name: string): void;
  note(text: string): void;
  // The Machine's 512 bytes now.
  memory(): Uint8Array;
  // The instruction reference.
  help(): void;
  // An exercise file opened in the pane: true when it was taken as one.
  exercise(name: string, bytes: Uint8Array): boolean;
}

// An exercise file by its name, or by its first line.
export function isExerciseFile(name: string, bytes: Uint8Array): boolean {
  return /\.tavx$/i.test(name) || new TextDecoder().decode(bytes.subarray(0, 16)) === "TAVIO exercise 1";
}

// Diagnostics listed at most (the desktop window's limit too).
const kShownDiagnostics = 1000;
// The source is written to storage this long after the last keystroke.
const kKeepDelayMs = 250;

const followListingNote = "メモリはこのソースと違います: メモリの逆アセンブルで追います";

// The address at the start of a listing line ("0A :   31 06 ..."), or -1.
export function listingLineAddress(line: string): number {
  if (line.length < 4 || line[2] !== " " || line[3] !== ":") return -1;
  const a = /^[0-9A-Fa-f]{2}$/.test(line.slice(0, 2)) ? parseInt(line.slice(0, 2), 16) : NaN;
  return Number.isNaN(a) ? -1 : a;
}

export class SourcePane {
  readonly element: HTMLElement;
  readonly view: EditorView;
  readonly listing: EditorView;
  private bom = false;
  private name = "program.tas";
  get bomFlag(): boolean {
    return this.bom;
  }
  get fileName(): string {
    return this.name;
  }
  // The latest assembly of the text (after the pause in typing, or a load).
  private assembly: Assembly | null = null;
  // What the last load placed: the image and, per byte, whether the source placed it.
  private loaded: { image: Uint8Array; placed: boolean[] } | null = null;
  private followingSource = false;
  private listingMemory: Uint8Array | null = null;
  private listingAddress: number[] = [];
  private keepTimer = 0;
  private readonly list: HTMLElement;
  private readonly tabs: HTMLButtonElement[] = [];
  private readonly panels: HTMLElement[] = [];
  private readonly state: HTMLElement;
  // Where the exercise pane and the phase log go (main.ts puts them in).
  readonly taskSlot: HTMLElement;
  readonly logSlot: HTMLElement;

  constructor(
    private readonly tavio: Tavio,
    words: Notation,
    private readonly host: SourceHost,
    kept: { text: string; bom: boolean; name: string } | null,
  ) {
    this.element = document.createElement("section");
    this.element.className = "source";
    this.element.setAttribute("aria-labelledby", "source-title");
    const title = document.createElement("h2");
    title.id = "source-title";
    title.textContent = "TAVIO ソース";
    const bar = document.createElement("div");
    bar.className = "source-bar";
    const button = (caption: string, tip: string, run: () => void) => {
      const b = document.createElement("button");
      b.type = "button";
      b.textContent = caption;
      b.title = tip;
      b.addEventListener("click", run);
      bar.appendChild(b);
      return b;
    };
    button("組み立てて読み込む", "アセンブルしてメモリに読み込む  Ctrl+Enter", () => this.assembleAndLoad());
    button("開く", ".tas ファイルか課題ファイル (.tavx) を開く", () => void this.open());
    button("保存", "ソースを .tas ファイルとしてダウンロード", () => this.save());
    // The examples: choosing one puts it in the editor as one edit, which Ctrl+Z takes back.
    const chooser = document.createElement("select");
    chooser.setAttribute("aria-label", "例のプログラム");
    chooser.title = "例のプログラムをエディタに入れる (Ctrl+Z で元に戻す)";
    const none = document.createElement("option");
    none.value = "";
    none.textContent = "例…";
    chooser.appendChild(none);
    examples.forEach((e, i) => {
      const option = document.createElement("option");
      option.value = String(i);
      option.textContent = e.title;
      chooser.appendChild(option);
    });
    chooser.addEventListener("change", () => {
      const example = examples[Number(chooser.value)];
      chooser.value = "";
      if (example) this.putExample(example.text, example.name);
    });
    bar.appendChild(chooser);
    button("命令一覧 (F1)", "命令一覧を開く  F1 (ソースの窓の中で)", () => this.host.help());
    this.taskSlot = document.createElement("div");
    this.taskSlot.className = "source-task-slot";
    this.logSlot = document.createElement("div");
    this.logSlot.className = "source-log-slot";
    this.state = document.createElement("p");
    this.state.className = "source-state";
    this.state.setAttribute("aria-live", "polite");
    this.list = document.createElement("ul");
    this.list.className = "source-diagnostics";
    this.list.setAttribute("aria-label", "診断");
    const extensions: Extension[] = [
      lineNumbers(),
      gutter({
        class: "src-break-gutter",
        markers: (v) => v.state.field(breakpoints),
        initialSpacer: () => new SpacerMarker(),
        domEventHandlers: {
          mousedown: (v, line) => {
            this.toggle(line.from);
            return true;
          },
        },
      }),
      breakpoints,
      pcLine,
      history(),
      EditorState.lineSeparator.of("\n"),
      notationLanguage(words),
      syntaxHighlighting(highlight),
      lintGutter(),
      linter((v) => this.diagnostics(v), { delay: 300 }),
      keymap.of([
        { key: "Mod-Enter", run: () => (this.assembleAndLoad(), true) },
        { key: "Mod-b", run: (v) => (this.toggle(v.state.doc.lineAt(v.state.selection.main.head).from), true) },
        ...defaultKeymap,
        ...historyKeymap,
      ]),
      EditorView.updateListener.of((u) => {
        if (u.docChanged) this.keepSoon();
      }),
      EditorView.contentAttributes.of({ "aria-label": "ソース" }),
    ];
    this.bom = kept?.bom ?? false;
    this.name = kept?.name ?? this.name;
    this.view = new EditorView({ state: EditorState.create({ doc: kept?.text ?? "", extensions }) });
    this.listing = new EditorView({
      state: EditorState.create({
        doc: "",
        extensions: [
          lineNumbers(),
          pcLine,
          EditorState.readOnly.of(true),
          EditorView.editable.of(false),
          notationLanguage(words),
          syntaxHighlighting(highlight),
          EditorView.contentAttributes.of({ "aria-label": "メモリの逆アセンブル", tabindex: "0" }),
        ],
      }),
    });
    // The editor and the listing, as two tabs.
    const tablist = document.createElement("div");
    tablist.className = "source-tabs";
    tablist.setAttribute("role", "tablist");
    [
      ["ソース", this.view.dom],
      ["メモリ", this.listing.dom],
    ].forEach(([caption, content], i) => {
      const tab = document.createElement("button");
      tab.type = "button";
      tab.id = `source-tab-${i}`;
      tab.setAttribute("role", "tab");
      tab.textContent = caption as string;
      const panel = document.createElement("div");
      panel.id = `source-tabpanel-${i}`;
      panel.className = "source-tabpanel";
      panel.setAttribute("role", "tabpanel");
      panel.setAttribute("aria-labelledby", tab.id);
      tab.setAttribute("aria-controls", panel.id);
      panel.appendChild(content as HTMLElement);
      tab.addEventListener("click", () => this.showTab(i));
      tab.addEventListener("keydown", (e) => {
        if (e.key === "ArrowRight" || e.key === "ArrowLeft") {
          e.preventDefault();
          this.showTab(1 - i);
          this.tabs[1 - i]?.focus();
        }
      });
      tablist.appendChild(tab);
      this.tabs.push(tab);
      this.panels.push(panel);
    });
    this.element.append(title, bar, this.taskSlot, tablist, ...this.panels, this.state, this.list, this.logSlot);
    this.showTab(0);
  }

  // Tab 0 the editor, 1 the listing of memory.
  showTab(index: number): void {
    this.tabs.forEach((t, i) => {
      t.setAttribute("aria-selected", String(i === index));
      t.tabIndex = i === index ? 0 : -1;
    });
    this.panels.forEach((p, i) => (p.hidden = i !== index));
    if (index === 1) this.follow();
  }
  get listingShown(): boolean {
    return !this.panels[1]!.hidden;
  }

  private keepSoon(): void {
    clearTimeout(this.keepTimer);
    this.keepTimer = window.setTimeout(() => this.keepNow(), kKeepDelayMs);
  }
  // The source into storage now (also when the page is left).
  keepNow(): void {
    clearTimeout(this.keepTimer);
    this.keepTimer = 0;
    this.host.keep(this.view.state.doc.toString(), this.bom, this.name);
  }

  // A text put in the editor as one edit (an example, an exercise's starter).
  putExample(text: string, name: string): void {
    this.view.dispatch({ changes: { from: 0, to: this.view.state.doc.length, insert: text } });
    this.name = name;
    this.bom = false;
    this.showTab(0);
    this.view.focus();
  }

  private toggle(lineStart: number): void {
    this.view.dispatch({ effects: toggleBreak.of(lineStart) });
    this.host.setBreakpoints(this.breakAddresses());
  }

  // The program-area addresses of the instructions on the lines with a breakpoint: the
  // first byte the last assembly placed from each of those lines.
  breakAddresses(): Set<number> {
    const out = new Set<number>();
    const a = this.assembly;
    if (!a) return out;
    const lines = new Set<number>();
    this.view.state.field(breakpoints).between(0, this.view.state.doc.length, (from) => {
      lines.add(this.view.state.doc.lineAt(from).number);
    });
    for (let i = 0; i < 256; ++i) {
      const line = a.lines[i] ?? 0;
      if (line && lines.has(line) && (i === 0 || a.lines[i - 1] !== line)) out.add(i);
    }
    return out;
  }

  private diagnostics(view: EditorView): LintDiagnostic[] {
    const text = view.state.doc.toString();
    const assembly = this.tavio.assemble(text);
    this.assembly = assembly;
    const doc = view.state.doc;
    const out: LintDiagnostic[] = [];
    const items: HTMLElement[] = [];
    for (const d of assembly.diagnostics.slice(0, kShownDiagnostics)) {
      const line = doc.line(Math.min(Math.max(1, d.line), doc.lines));
      const from = Math.min(line.from + Math.max(0, d.column - 1), line.to);
      const to = Math.min(from + Math.max(d.length, 1), line.to);
      const message = d.ja;
      out.push({ from, to: Math.max(to, from), severity: d.severity, message });
      const item = document.createElement("li");
      const jump = document.createElement("button");
      jump.type = "button";
      jump.textContent = `${d.line} 行目: ${d.severity === "error" ? "エラー" : "警告"}: ${message}`;
      jump.addEventListener("click", () => {
        view.dispatch({ selection: { anchor: from }, scrollIntoView: true });
        view.focus();
      });
      item.appendChild(jump);
      items.push(item);
    }
    this.list.replaceChildren(...items);
    // The breakpoints and the PC line by the new line numbers.
    this.host.setBreakpoints(this.breakAddresses());
    this.follow();
    return out;
  }

  assembleAndLoad(): void {
    const assembly = this.host.load(this.view.state.doc.toString());
    this.assembly = assembly;
    if (assembly.errors === 0) {
      const placed: boolean[] = [];
      for (let i = 0; i < 512; ++i) placed.push((assembly.lines[i] ?? 0) !== 0);
      this.loaded = { image: assembly.image, placed };
    }
    this.host.setBreakpoints(this.breakAddresses());
    this.follow();
  }

  // Whether memory holds what the last load placed.
  private memoryFromSource(memory: Uint8Array): boolean {
    const l = this.loaded;
    if (!l) return false;
    for (let i = 0; i < 512; ++i) if (l.placed[i] && memory[i] !== l.image[i]) return false;
    return true;
  }

  // Whether the text as last assembled places what the last load placed (so that its line
  // numbers name the loaded bytes).
  private relatable(): boolean {
    const l = this.loaded;
    const a = this.assembly;
    if (!l || !a) return false;
    for (let i = 0; i < 512; ++i) if (l.placed[i] !== ((a.lines[i] ?? 0) !== 0) || (l.placed[i] && a.image[i] !== l.image[i])) return false;
    return true;
  }

  // The PC followed: its line in the source when memory came from it, else its line in the
  // live listing of memory (kept live whenever it is shown or followed), kept in view.
  follow(): void {
    const memory = this.host.memory();
    const pc = this.host.pc();
    const fromSource = this.memoryFromSource(memory);
    const relatable = fromSource && this.relatable();
    const a = this.assembly;
    const line = relatable && a ? (a.lines[pc] ?? 0) : 0;
    this.setLine(this.view, line);
    if (!relatable || this.listingShown) {
      this.rebuildListing(memory);
      const at = this.listingAddress.indexOf(pc);
      this.setLine(this.listing, at < 0 ? 0 : at + 1);
    }
    if (fromSource !== this.followingSource) {
      this.followingSource = fromSource;
      // The editor is not taken from a user working in it (a key there took back the load):
      // the note says where the PC is followed, the listing's tab shows it.
      if (fromSource || !this.view.hasFocus) this.showTab(fromSource ? 0 : 1);
      this.state.textContent = !fromSource && this.loaded ? followListingNote : "";
    }
  }
  // For the tests and the page: the PC followed in the source (true) or in the listing.
  get following(): "source" | "listing" {
    return this.followingSource ? "source" : "listing";
  }

  // The line each view marks now, and the text it was marked in: a frame that finds the PC
  // where it was changes nothing.
  private readonly marked = new Map<EditorView, { line: number; doc: unknown }>();
  private setLine(view: EditorView, line: number): void {
    const doc = view.state.doc;
    const was = this.marked.get(view);
    if (was && was.line === line && was.doc === doc) return;
    this.marked.set(view, { line, doc });
    if (!line || line > doc.lines) {
      view.dispatch({ effects: setPcLine.of(null) });
      return;
    }
    const from = doc.line(line).from;
    view.dispatch({ effects: [setPcLine.of(from), EditorView.scrollIntoView(from, { y: "nearest" })] });
  }

  private rebuildListing(memory: Uint8Array): void {
    const m = this.listingMemory;
    if (m && m.every((b, i) => b === memory[i])) return;
    this.listingMemory = memory.slice();
    const text = this.tavio.listing(memory);
    this.listingAddress = text.split("\n").map(listingLineAddress);
    this.listing.dispatch({ changes: { from: 0, to: this.listing.state.doc.length, insert: text } });
  }

  async open(): Promise<void> {
    const file = await this.host.chooseFile();
    if (!file) return;
    await this.openFile(file);
  }

  async openFile(file: File): Promise<void> {
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (isExerciseFile(file.name, bytes) && this.host.exercise(file.name, bytes)) return;
    const source = decodeSource(bytes);
    this.bom = source.bom;
    this.name = file.name;
    this.view.dispatch({ changes: { from: 0, to: this.view.state.doc.length, insert: source.text } });
    this.showTab(0);
  }

  save(): void {
    const name = /\.tas$/i.test(this.name) ? this.name : `${this.name}.tas`;
    this.host.download(name, encodeSource({ bom: this.bom, text: this.view.state.doc.toString() }));
  }
}
