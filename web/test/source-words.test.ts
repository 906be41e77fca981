// The source pane's tables and words under node, over the module itself: the highlighting
// against the instruction encoding (every opcode's instruction, as the listing writes it, gets
// its mnemonic, registers and numbers coloured as such), the phase log's lines for one
// instruction of every group (data, and the columns cross-checked with the native
// `tavio run --explain`), the instruction reference, and the examples.
import { before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import createTavioWasm, { type TavioWasm } from "tavio-wasm";
import { EditorState } from "@codemirror/state";
import { ensureSyntaxTree } from "@codemirror/language";
import { highlightTree, tagHighlighter, tags } from "@lezer/highlight";
import { Tavio } from "../module/tavio";
import { PaneWords } from "../src/words";
import { notationLanguage } from "../src/source";
import { examples } from "../src/examples";

const root = resolve(process.env.TAVIO_SOURCE ?? process.cwd());
const native = resolve(process.env.TAVIO_NATIVE ?? join(root, "build/release/cli/tavio"));

let wasm: TavioWasm;
let tavio: Tavio;
let words: PaneWords;
before(async () => {
  wasm = await createTavioWasm();
  tavio = new Tavio(wasm);
  words = new PaneWords(wasm);
});

// The tokens of one line as [text, class] pairs.
const classes = tagHighlighter([
  { tag: tags.keyword, class: "mnemonic" },
  { tag: tags.special(tags.variableName), class: "register" },
  { tag: tags.meta, class: "directive" },
  { tag: tags.number, class: "number" },
  { tag: tags.labelName, class: "label" },
  { tag: tags.comment, class: "comment" },
]);
function tokens(text: string): [string, string][] {
  const state = EditorState.create({ doc: text, extensions: [notationLanguage(tavio.notationWords())] });
  const tree = ensureSyntaxTree(state, state.doc.length, 5000);
  assert.ok(tree);
  const out: [string, string][] = [];
  highlightTree(tree, classes, (from, to, c) => out.push([text.slice(from, to), c]));
  return out;
}

describe("the highlighting tables", () => {
  it("every opcode's instruction: its mnemonic, its registers and its operand as such", () => {
    const w = tavio.notationWords();
    const registers = new Set(w.registers.map((r) => r.toUpperCase()));
    const seen = new Set<string>();
    for (let op = 0; op < 256; ++op) {
      const text = tavio.instructionText(op, 0x3c);
      const t = tokens(`        ${text}`);
      const [first, ...rest] = text.split(/[\s,()[\]+]+/).filter(Boolean);
      // A byte the listing writes bare, or an opcode it writes without a mnemonic ("ACC, 20").
      if (!first || /^[0-9A-F]{2}$/.test(first) || registers.has(first.toUpperCase())) continue;
      seen.add(first.toUpperCase());
      assert.deepEqual(t[0], [first, "mnemonic"], `${op.toString(16)}: ${text}`);
      for (const word of rest) {
        const token = t.find(([s]) => s === word);
        assert.ok(token, `${text}: ${word}`);
        assert.equal(token[1], registers.has(word.toUpperCase()) ? "register" : "number", `${text}: ${word}`);
      }
    }
    // The table holds no mnemonic the encoding lacks, nor lacks one it has.
    const table = new Set(w.mnemonics.map((m) => m.toUpperCase()));
    for (const m of seen) assert.ok(table.has(m), `${m} not in the table`);
    for (const m of table) {
      const unknown = tavio.assemble(`        ${m}\n`).diagnostics.some((d) => d.code === "UnknownMnemonic");
      assert.equal(unknown, false, `${m} in the table is no mnemonic of the assembler`);
    }
    // Directives and registers are the assembler's: none is taken for a label.
    for (const d of w.directives) assert.equal(tokens(`        ${d} 1`)[0]?.[1], "directive", d);
    for (const r of w.registers) assert.equal(tokens(`        LD ${r}, 1`)[1]?.[1], "register", r);
  });

  it("comments from ; and from a * at a line's start; labels; numbers in every form", () => {
    assert.deepEqual(tokens("* a comment"), [["* a comment", "comment"]]);
    assert.deepEqual(tokens("LOOP: ADD ACC, 0x1F ; and 10h"), [
      ["LOOP", "label"],
      ["ADD", "mnemonic"],
      ["ACC", "register"],
      ["0x1F", "number"],
      ["; and 10h", "comment"],
    ]);
    assert.deepEqual(tokens("  ld ix, 10H"), [
      ["ld", "mnemonic"],
      ["ix", "register"],
      ["10H", "number"],
    ]);
  });
});

// One instruction of every group, run phase by phase: bytes, then the log's line of its last
// phase (instruction, action, what changed), as data.
const program = [
  0x62, 0x05, 0x75, 0x80, 0x82, 0x01, 0x95, 0x80, 0xaa, 0x01, 0xb6, 0x10, 0xc1, 0xd2, 0x0f, 0xe2, 0xf0, 0xf2, 0x00, 0x00,
  0x10, 0x28, 0x41, 0x50, 0x30, 0x1a, 0x0f,
];
const lastPhases: [group: string, columns: [string, string, string]][] = [
  ["LD", ["00  LD ACC, 05", "P3  ACC ← 05 = 05", "ACC 00→05"]],
  ["ST", ["02  ST ACC, (80)", "P4  (80) ← ACC = 05", "(80) 00→05"]],
  ["SBC", ["04  SBC ACC, 01", "P3  ACC ← ACC - 01 - CF = 04", "ACC 05→04"]],
  ["ADC", ["06  ADC ACC, (80)", "P4  ACC ← ACC + (80) + CF = 09", "ACC 04→09"]],
  ["SUB", ["08  SUB IX, 01", "P3  IX ← IX - 01 = FF", "IX 00→FF  NF 0→1"]],
  ["ADD", ["0A  ADD ACC, [IX+10]", "P4  ACC ← ACC + [0F] = EB", "ACC 09→EB"]],
  ["EOR", ["0C  EOR ACC, IX", "P2  ACC ← ACC EOR IX = 14", "ACC EB→14  NF 1→0"]],
  ["OR", ["0D  OR ACC, 0F", "P3  ACC ← ACC OR 0F = 1F", "ACC 14→1F"]],
  ["AND", ["0F  AND ACC, F0", "P3  ACC ← ACC AND F0 = 10", "ACC 1F→10"]],
  ["CMP", ["11  CMP ACC, 00", "P3  比較 ACC - 00", ""]],
  ["NOP", ["13  NOP", "P2  なし", ""]],
  ["OUT", ["14  OUT", "P3  なし", ""]],
  ["SCF", ["15  SCF", "P2  CF ← 1", "CF 0→1"]],
  ["SLA", ["16  SLA ACC", "P3  CF ← シフト出力 = 0、VF=0 NF=0 ZF=0", "CF 1→0"]],
  ["(none)", ["17  (命令なし)", "P4  なし", ""]],
  ["BA", ["18  BA 1A", "P3  PC = 1A", ""]],
  ["HLT", ["1A  HLT", "P2  停止 (HLT)", "停止"]],
];

describe("the phase log's lines", () => {
  it("one instruction of every group: its last phase, and the line as text", () => {
    const m = tavio.createMachine();
    m.setHistory(true);
    m.writeMemory(0, program, "load");
    const start = m.entryEnd();
    for (let n = 0; n < 200 && !m.status().halted; ++n) m.stepPhase();
    const entries = m.entries(start);
    const lines = words.logLines(entries);
    // The last phase of each instruction: the next line names another instruction.
    const last: [string, string, string][] = [];
    lines.forEach((l, i) => {
      assert.ok(l);
      if (lines[i + 1]?.columns[0] !== l.columns[0]) last.push(l.columns);
    });
    assert.deepEqual(last, lastPhases.map(([, c]) => c));
    assert.equal(lines[1]?.text, "00  LD ACC, 05        P1  IR ← [00] = 62            IR 00→62");
    m.dispose();
  });

  it("a batch replayed by the Machine gives the same lines, and they are `tavio run --explain`'s", (t) => {
    const m = tavio.createMachine();
    m.setHistory(true);
    m.writeMemory(0, program, "load");
    const start = m.entryEnd();
    const ran = m.runPhases(1000);
    const [batch] = m.entries(start);
    assert.equal(batch?.kind, "batch");
    const replayed = words.logLines(m.batchPhases(start, ran));
    assert.equal(replayed.length, ran);
    if (!existsSync(native)) return t.skip("no native tavio");
    const dir = mkdtempSync(join(tmpdir(), "tavio-words-"));
    writeFileSync(join(dir, "groups.map"), tavio.mapText(Uint8Array.from([...program, ...new Array(512 - program.length).fill(0)])));
    const explained = execFileSync(native, ["run", join(dir, "groups.map"), "--explain"], { encoding: "utf8" }).split("\n");
    replayed.forEach((l, i) => assert.equal(`${l?.columns[0]}  ${l?.columns[1]}`, explained[i]));
    m.dispose();
  });

  it("a change from outside: its title and every value it changed, the fifth byte on counted", () => {
    const m = tavio.createMachine();
    m.setHistory(true);
    const start = m.entryEnd();
    m.writeMemory(0x180, [1, 2, 3, 4, 5, 6], "poke");
    m.writeRegister("ACC", 0x7f);
    m.reset(true);
    const texts = words.logLines(m.entries(start)).map((l) => l?.columns);
    assert.deepEqual(texts, [
      ["—", "poke", "(80) 00→01  (81) 00→02  (82) 00→03  (83) 00→04  ほか 2 バイト"],
      ["—", "パネルでの変更", "ACC 00→7F"],
      ["—", "All Reset", "ACC 7F→00  (80) 01→00  (81) 02→00  (82) 03→00  (83) 04→00  ほか 2 バイト"],
    ]);
    assert.deepEqual(words.runLine(1234, false).columns, ["…", "1234 フェーズを全速で実行", ""]);
    m.dispose();
  });
});

describe("the instruction reference", () => {
  it("one entry per form, each with its phases' words; the count in words", () => {
    const r = words.reference();
    const ld = r.entries.find((e) => e.form === "LD ACC, (IX+d)");
    assert.deepEqual(ld, {
      form: "LD ACC, (IX+d)",
      opcodes: "67",
      bytes: 2,
      phases: "P0-P4",
      flags: "なし",
      lines: [
        "読み込み: A ← 第 2 オペランド",
        "P0  MAR ← PC、PC ← PC + 1",
        "P1  IR ← [MAR]",
        "P2  MAR ← PC、PC ← PC + 1",
        "P3  MAR ← IX + [MAR]",
        "P4  ACC ← (MAR)",
      ],
    });
    // Every opcode is in exactly one entry.
    const opcodes = new Set<string>();
    for (const e of r.entries)
      for (const part of e.opcodes.split(" ")) {
        const [a, b = a] = part.split("-").map((h) => parseInt(h, 16));
        for (let op = a!; op <= b!; ++op) {
          assert.ok(!opcodes.has(String(op)), `opcode ${op} twice`);
          opcodes.add(String(op));
        }
      }
    assert.equal(opcodes.size, 256);
    assert.equal(words.referenceCount(12), "12 件");
  });
});

describe("the examples", () => {
  it("each assembles without a note; the tour is the README's, as tests/cli/data/tour.tas has it", () => {
    for (const e of examples) assert.deepEqual(tavio.assemble(e.text).diagnostics, [], e.title);
    assert.equal(examples[0]?.text, readFileSync(join(root, "tests/cli/data/tour.tas"), "utf8"));
  });
});
