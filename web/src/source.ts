// The source pane: assembler source beside the panel (below it on a narrow screen), in
// CodeMirror 6 with the notation's highlighting from the module's word lists, line numbers,
// breakpoints in a gutter (a click or Ctrl+B), the PC's line, and the assembler's diagnostics
// as underlines and in a list, in Japanese from the one catalogue. 組み立てて読み込む (and
// Ctrl+Enter) loads the image into the panel's Machine as an Open, so F8 takes it back. The
// source is kept in the browser's storage as it is typed; 開く and 保存 read and write .tas
// files byte for byte (line ends, a byte-order mark and lone CRs as they were).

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
}

export class SourcePane {
  readonly element: HTMLElement;
  readonly view: EditorView;
  private bom = false;
  private name = "program.tas";
  get bomFlag(): boolean {
    return this.bom;
  }
  get fileName(): string {
    return this.name;
  }
  private assembly: Assembly | null = null;
  private readonly list: HTMLElement;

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
    button("開く", ".tas ファイルを開く", () => void this.open());
    button("保存", "ソースを .tas ファイルとしてダウンロード", () => this.save());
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
        if (u.docChanged) this.host.keep(u.state.doc.toString(), this.bom, this.name);
      }),
      EditorView.contentAttributes.of({ "aria-label": "ソース" }),
    ];
    this.bom = kept?.bom ?? false;
    this.name = kept?.name ?? this.name;
    this.view = new EditorView({ state: EditorState.create({ doc: kept?.text ?? "", extensions }) });
    this.element.append(title, bar, this.view.dom, this.list);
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
    this.list.replaceChildren();
    for (const d of assembly.diagnostics) {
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
      this.list.appendChild(item);
    }
    return out;
  }

  assembleAndLoad(): void {
    const assembly = this.host.load(this.view.state.doc.toString());
    this.assembly = assembly;
    this.host.setBreakpoints(this.breakAddresses());
    this.followPc();
  }

  // The PC's line, kept in view.
  followPc(): void {
    const a = this.assembly;
    const line = a ? (a.lines[this.host.pc()] ?? 0) : 0;
    const doc = this.view.state.doc;
    if (!line || line > doc.lines) {
      this.view.dispatch({ effects: setPcLine.of(null) });
      return;
    }
    const from = doc.line(line).from;
    this.view.dispatch({ effects: [setPcLine.of(from), EditorView.scrollIntoView(from, { y: "nearest" })] });
  }

  async open(): Promise<void> {
    const file = await this.host.chooseFile();
    if (!file) return;
    const source = decodeSource(new Uint8Array(await file.arrayBuffer()));
    this.bom = source.bom;
    this.name = file.name;
    this.view.dispatch({ changes: { from: 0, to: this.view.state.doc.length, insert: source.text } });
  }

  save(): void {
    const name = /\.tas$/i.test(this.name) ? this.name : `${this.name}.tas`;
    this.host.download(name, encodeSource({ bom: this.bom, text: this.view.state.doc.toString() }));
  }
}
