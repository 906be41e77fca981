// The module's Machine, assembler and map functions on the fixtures of the command line's tests,
// against the native tavio of the release build on the same inputs (TAVIO_NATIVE_TAVIO), and
// what only the module offers (changes, step back, typed arrays) against expected values.
import { before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import * as fs from "node:fs";
import * as path from "node:path";

import { loadTavio, type Machine, type Tavio } from "../tavio";

const data = process.env.TAVIO_CLI_DATA ?? "tests/cli/data";
const native = process.env.TAVIO_NATIVE_TAVIO ?? "build/release/cli/tavio";
let tavio: Tavio;
before(async () => {
  tavio = await loadTavio();
});

function fixture(name: string): Uint8Array {
  return new Uint8Array(fs.readFileSync(path.join(data, name)));
}

function nativeTavio(args: string[]): string {
  return execFileSync(native, args, { cwd: data, encoding: "utf8" });
}

// The state as `tavio --json run` prints it.
function stateOf(m: Machine): Record<string, number> {
  const r = m.registers();
  const s = m.status();
  const state: Record<string, number> = { phase: s.phase };
  tavio.registers.forEach((info, i) => (state[info.name] = r[i]));
  state.shift = s.shiftOut;
  state.halted = s.halted ? 1 : 0;
  state.phases = m.phases();
  return state;
}

test("a run ends where native tavio's run ends", () => {
  const cases: [string, number][] = [
    ["sum.map", 1_000_000],
    ["worked.map", 1_000_000],
    ["loop.map", 1001],
    ["loop.map", 12_345_679],
    ["class/earlyhlt.map", 1_000_000],
  ];
  for (const [file, budget] of cases) {
    const m = tavio.createMachine();
    assert.equal(m.loadMap(fixture(file)).status, "loaded", file);
    m.runPhases(budget);
    // Exit status 1 when the budget ran out: the state line is printed all the same.
    const run = spawnSync(native, ["--json", "run", file, "--max-phases", String(budget)], {
      cwd: data,
      encoding: "utf8",
    });
    const want = JSON.parse(run.stdout);
    assert.deepEqual(stateOf(m), want, `${file} after ${budget} phases`);
    m.dispose();
  }
});

test("listing and map text are native tavio's disasm and normalize", () => {
  for (const file of ["sum.map", "worked.map", "class/lower.map"]) {
    const m = tavio.createMachine();
    m.loadMap(fixture(file));
    assert.equal(m.listing(), nativeTavio(["disasm", file]), file);
    assert.equal(m.mapText(), nativeTavio(["normalize", file]), file);
    assert.equal(tavio.listing(m.memory()), m.listing());
    assert.equal(tavio.mapText(m.memory()), m.mapText());
    m.dispose();
  }
});

test("a malformed map reports its line and reason, and keeps the lines before it", () => {
  const m = tavio.createMachine();
  const load = m.loadMap(fixture("bad.map"));
  // tavio: bad.map:LINE: REASON, from the same reader.
  let message = "";
  try {
    nativeTavio(["run", "bad.map"]);
  } catch (e) {
    message = String((e as { stderr: string }).stderr);
  }
  assert.equal(load.status, "malformed");
  assert.equal(message, `tavio: bad.map:${load.line}: malformed memory map: ${load.en}\n`);
  assert.equal(load.code, "LineLength");
  assert.deepEqual(load.arguments, ["4"]);
  assert.equal(
    tavio.render("phrase", "MapStopped", [String(load.line), load.ja, "bad.map"], "ja"),
    `3 行目で中断: ${load.ja}`,
  );
  const read = tavio.readMap(fixture("bad.map"));
  assert.deepEqual(read.memory, m.memory());
  assert.equal(tavio.readMap("").status, "empty");
  assert.equal(tavio.readMap(new Uint8Array([0xef, 0xbb, 0xbf])).status, "empty");
});

test("the assembler gives native tavio asm's bytes, and codes with their arguments", () => {
  const source = new TextDecoder().decode(fixture("tour.tas"));
  const assembly = tavio.assemble(source);
  assert.equal(assembly.errors, 0);
  assert.equal(tavio.mapText(assembly.image), nativeTavio(["asm", "tour.tas"]));

  const errors = tavio.assemble("LD ACC, 05\nBNZ NOWHERE\n\tLD ACC, (IX+5\nST ACC, [90]\n");
  assert.deepEqual(
    errors.diagnostics.map((d) => [d.line, d.column, d.length, d.code, d.severity, d.arguments]),
    [
      [2, 5, 7, "UndefinedName", "error", ["NOWHERE"]],
      [3, 15, 0, "ExpectedClose", "error", [")", ""]],
      [4, 9, 4, "StoreIntoProgram", "warning", ["[90]", "(90)"]],
    ],
  );
  assert.equal(errors.diagnostics[0].en, "NOWHERE is not defined");
  assert.equal(errors.diagnostics[0].ja, "未定義の名前 NOWHERE");
  assert.equal(errors.errors, 2);
});

test("every byte knows its line and column, and labels their area", () => {
  const a = tavio.assemble("START: LD ACC, 03\n  ORG 10\nLOOP: ADD ACC, (DATA)\n  HLT\n  ORG 180\nDATA: DB 7\n");
  assert.deepEqual(Array.from(a.image.subarray(0, 2)), [0x62, 0x03]);
  assert.deepEqual([a.lines[0], a.columns[0], a.lines[1], a.columns[1]], [1, 8, 1, 16]);
  assert.deepEqual([a.lines[0x10], a.columns[0x10]], [3, 7]);
  assert.equal(a.lines[2], 0, "a byte no statement placed");
  assert.deepEqual(
    a.symbols.map((s) => [s.name, s.kind, s.area, s.index, s.value]),
    [
      ["START", "label", "program", 0x000, 0x00],
      ["LOOP", "label", "program", 0x010, 0x10],
      ["DATA", "label", "data", 0x180, 0x80],
    ],
  );
});

test("writes from outside are changes that a step back takes back", () => {
  const m = tavio.createMachine();
  m.setHistory(true);
  m.loadSource("LD ACC, 03\nADD ACC, (80)\nHLT\n");
  m.writeMemory(0x180, Uint8Array.of(0x04, 0x05), "poke");
  const afterPoke = m.entryEnd();
  assert.deepEqual(Array.from(m.lastDiff().written), [0x180, 0x181]);
  m.writeRegister("IX", 0x7f);
  assert.deepEqual(m.lastDiff().registers, [false, false, false, false, true, false, false, false, false]);
  m.runPhases(100);
  assert.equal(m.registers()[3], 0x07, "ACC = 03 + 04");
  assert.equal(m.status().halted, true);

  // The entries since the poke: the register edit, then the run as one batch.
  const [edit, batch] = m.entries(afterPoke);
  assert.equal(m.entries(afterPoke).length, 2);
  assert.deepEqual([edit.kind, edit.change, edit.after.registers[4]], ["change", "edit", 0x7f]);
  assert.deepEqual([batch.kind, batch.count, batch.phases], ["batch", m.phases(), m.phases()]);
  assert.equal(batch.after.halted, true);
  // HLT runs P0 to P2.
  const last = m.batchPhases(afterPoke + 1, 2);
  assert.deepEqual(
    last.map((e) => [e.kind, e.before.phase, e.instruction.opcode]),
    [
      ["phase", 1, 0x0f],
      ["phase", 2, 0x0f],
    ],
  );

  assert.equal(m.stepBackInstruction(), true);
  assert.equal(m.status().halted, false);
  assert.equal(m.current().opcode, 0x0f, "back before HLT");
  assert.equal(m.stepBackPhase(), true);
  assert.equal(m.lastUndone(), "P4");
  while (m.phases() > 0) assert.ok(m.stepBackPhase());
  assert.equal(m.stepBackPhase(), true);
  assert.equal(m.lastUndone(), "edit");
  assert.equal(m.registers()[4], 0x00, "IX as it was");
  assert.equal(m.stepBackPhase(), true);
  assert.equal(m.lastUndone(), "poke");
  assert.deepEqual(Array.from(m.memory().subarray(0x180, 0x182)), [0, 0]);
  m.dispose();
  assert.throws(() => m.memory(), /disposed/);
});

test("breakpoints stop a run before their instruction, the first one too", () => {
  const m = tavio.createMachine();
  m.loadSource("LD ACC, 00\nL: ADD ACC, 01\n BA L\n");
  const ran = m.runPhases(1_000_000, [0x02]);
  assert.equal(m.current().address, 0x02);
  assert.equal(m.status().phase, 0);
  assert.equal(ran, m.phases());
  assert.equal(m.runPhases(1_000_000, [0x02]), 0, "a run that starts on a breakpoint");
  m.stepInstruction();
  assert.equal(m.runPhases(1_000_000, [0x02]), 4, "BA, then the breakpoint again");
  assert.equal(m.current().address, 0x02);
  assert.equal(m.registers()[3], 0x01);
  assert.equal(m.runInstructions(3), 3);
  assert.equal(m.registers()[3], 0x03, "ADD, BA, ADD");
  // Whole instructions stop at the same place: before BA, however large the budget.
  assert.equal(m.runInstructions(1_000_000, [0x02]), 1, "BA, then the breakpoint");
  assert.equal(m.runInstructions(1_000_000, [0x02]), 0, "on the breakpoint: nothing runs");
  m.stepPhase();
  assert.equal(m.runInstructions(1_000_000, [0x02]), 2, "ADD finished, BA, then the breakpoint");
  assert.deepEqual([m.current().address, m.status().phase, m.registers()[3]], [0x02, 0, 0x04]);
  assert.equal(m.runInstructions(5, []), 5, "no breakpoints: the budget");
});

test("phase words: what comes next and what the last phase did", () => {
  const m = tavio.createMachine();
  m.loadSource("LD ACC, 03\nHLT\n");
  assert.equal(m.nextPhaseText(), "MAR ← PC、PC ← PC + 1");
  m.stepPhase();
  assert.equal(m.phaseDoneText(), "MAR ← PC = 00、PC ← PC + 1 = 01");
  assert.equal(m.nextPhaseText(), "IR ← [MAR]");
  m.stepInstruction();
  assert.equal(m.phaseDoneText(), "");
  assert.equal(tavio.phaseReferenceText(0x62, 0), "MAR ← PC、PC ← PC + 1");
  assert.equal(tavio.instructionText(0x62, 0x03), "LD ACC, 03");
});

test("memory crosses as copies: changing one changes no machine", () => {
  const m = tavio.createMachine();
  const copy = m.memory();
  copy[0] = 0x99;
  assert.equal(m.memory()[0], 0);
  assert.equal(m.memory().length, 512);
  m.writeMemory(0x1ff, [1, 2, 3]);
  assert.equal(m.memory()[0x1ff], 1, "bytes past 1FF are dropped");
});
