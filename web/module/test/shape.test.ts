// Every function and class that the module's declarations (build/web/module/tavio.d.ts, which
// tsc writes from tavio.ts) publish exists at run time and returns what they declare. The
// declarations are read with the TypeScript compiler itself; each declared method is called
// from the table of calls below (a method without a call fails the test), and its result is
// checked against the declared return type, down to every property and array element.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as path from "node:path";
import ts from "typescript";

import * as tavioModule from "../tavio";
import { loadTavio, type GradePlan, type Machine, type Tavio } from "../tavio";

const declarations = path.resolve(process.env.TAVIO_MODULE_DTS ?? "build/web/module/tavio.d.ts");

// A value against a declared type; returns the first mismatch, or "".
function mismatch(checker: ts.TypeChecker, type: ts.Type, value: unknown, at: string): string {
  const f = type.flags;
  const fail = (want: string) => `${at}: declared ${want}, got ${describe(value)}`;
  if (f & ts.TypeFlags.Void || f & ts.TypeFlags.Undefined)
    return value === undefined ? "" : fail("void");
  if (f & ts.TypeFlags.Any || f & ts.TypeFlags.Unknown) return "";
  if (f & ts.TypeFlags.Null) return value === null ? "" : fail("null");
  if (f & ts.TypeFlags.StringLiteral) {
    const want = (type as ts.StringLiteralType).value;
    return value === want ? "" : fail(JSON.stringify(want));
  }
  if (f & ts.TypeFlags.NumberLiteral) {
    const want = (type as ts.NumberLiteralType).value;
    return value === want ? "" : fail(String(want));
  }
  if (f & ts.TypeFlags.BooleanLiteral) {
    return value === (checker.typeToString(type) === "true") ? "" : fail(checker.typeToString(type));
  }
  if (type.isUnion()) {
    const fits = type.types.some((t) => mismatch(checker, t, value, at) === "");
    return fits ? "" : fail(checker.typeToString(type));
  }
  if (f & ts.TypeFlags.String) return typeof value === "string" ? "" : fail("string");
  if (f & ts.TypeFlags.Number) {
    return typeof value === "number" && Number.isFinite(value) ? "" : fail("number");
  }
  if (f & ts.TypeFlags.Boolean) return typeof value === "boolean" ? "" : fail("boolean");
  const name = type.getSymbol()?.getName() ?? "";
  if (name === "Promise") throw new Error(`${at}: a promise is checked by its caller`);
  for (const typed of ["Uint8Array", "Uint16Array", "Uint32Array"] as const) {
    if (name === typed) return value instanceof globalThis[typed] ? "" : fail(typed);
  }
  if (checker.isArrayType(type) || checker.isTupleType(type)) {
    if (!Array.isArray(value)) return fail(checker.typeToString(type));
    const element = checker.getTypeArguments(type as ts.TypeReference)[0];
    for (let i = 0; i < value.length; ++i) {
      const m = mismatch(checker, element, value[i], `${at}[${i}]`);
      if (m) return m;
    }
    return "";
  }
  if (f & ts.TypeFlags.Object) {
    if (typeof value !== "object" || value === null) return fail(checker.typeToString(type));
    // A class instance is of that class; an interface's properties are each checked.
    const declaration = type.getSymbol()?.declarations?.[0];
    if (declaration && ts.isClassDeclaration(declaration)) {
      return value.constructor.name === name ? "" : fail(`an instance of ${name}`);
    }
    for (const property of checker.getPropertiesOfType(type)) {
      const propertyType = checker.getTypeOfSymbol(property);
      if (propertyType.getCallSignatures().length > 0) continue;
      const optional = (property.flags & ts.SymbolFlags.Optional) !== 0;
      const v = (value as Record<string, unknown>)[property.getName()];
      if (optional && v === undefined) continue;
      const m = mismatch(checker, propertyType, v, `${at}.${property.getName()}`);
      if (m) return m;
    }
    return "";
  }
  return fail(checker.typeToString(type));
}

function describe(value: unknown): string {
  if (value === null) return "null";
  if (typeof value === "object") return value.constructor?.name ?? "object";
  return `${typeof value} ${JSON.stringify(value)}`;
}

// One call of each declared method, by class and name, with arguments that exercise it.
type Calls = Record<string, (target: never) => unknown>;
const kSource = "START: LD ACC, 03\n ADD ACC, 04\n ST ACC, (80)\n HLT\n";
let tavio: Tavio;
const tavioCalls: Calls = {
  createMachine: (t: Tavio) => t.createMachine(),
  assemble: (t: Tavio) => t.assemble(kSource + " FOO\n"),
  readMap: (t: Tavio) => t.readMap("B5 80\n30 00\n"),
  listing: (t: Tavio) => t.listing(new Uint8Array(512)),
  mapText: (t: Tavio) => t.mapText(new Uint8Array(512)),
  instructionText: (t: Tavio) => t.instructionText(0x62, 0x03),
  phaseReferenceText: (t: Tavio) => t.phaseReferenceText(0x62, 2),
  render: (t: Tavio) => t.render("diagnostic", "UndefinedName", ["X"], "ja"),
  panelLayout: (t: Tavio) => t.panelLayout(),
  panelTexts: (t: Tavio) => t.panelTexts(),
  panelBreakNote: (t: Tavio) => t.panelBreakNote(0x0e, true),
  notationWords: (t: Tavio) => t.notationWords(),
  parseLong: (t: Tavio) => t.parseLong(" -0x1f", 16),
  normalizeTyped: (t: Tavio) => t.normalizeTyped("０ｆ"),
  fileErrorMessage: (t: Tavio) => t.fileErrorMessage(1, "EFBIG", "x.map"),
  instructionBytes: (t: Tavio) => t.instructionBytes(0x62),
  grade: (t: Tavio) =>
    t.grade({ name: "p.plan", bytes: "case c\nrun\nexpect halted\n" }, [
      { name: "a.map", bytes: "0F\n" },
      { name: "b.map", bytes: "zzz\n" },
    ]),
  readPlan: (t: Tavio) => t.readPlan({ name: "p.plan", bytes: kPlan }),
};
const kPlan = "case c\npoke (80) random 1\nrun\nexpect halted\nsay \"止まるはず\"\ncase d\nrun\nexpect ACC 99\n";
const planCalls: Calls = {
  dispose: (p: GradePlan) => p.dispose(),
  gradeMemory: (p: GradePlan) => p.gradeMemory(new Uint8Array(512), 3),
  check: (p: GradePlan) => p.check(kSource),
  runCase: (p: GradePlan) => p.runCase(tavio.createMachine(), 1, new Uint8Array(512)),
};
const machineCalls: Calls = {
  dispose: (m: Machine) => m.dispose(),
  memory: (m: Machine) => m.memory(),
  writeMemory: (m: Machine) => m.writeMemory(0x100, [1, 2, 3], "poke"),
  registers: (m: Machine) => m.registers(),
  status: (m: Machine) => m.status(),
  writeRegister: (m: Machine) => m.writeRegister("acc", 0x12),
  writeStatus: (m: Machine) => m.writeStatus({ phase: 1 }),
  reset: (m: Machine) => m.reset(false),
  loadMap: (m: Machine) => m.loadMap("62 03\n0F\n"),
  loadSource: (m: Machine) => m.loadSource(kSource),
  setHistory: (m: Machine) => m.setHistory(true),
  history: (m: Machine) => m.history(),
  stepPhase: (m: Machine) => m.stepPhase(),
  stepInstruction: (m: Machine) => m.stepInstruction(),
  runPhases: (m: Machine) => m.runPhases(7, [0x04]),
  runInstructions: (m: Machine) => m.runInstructions(2, [0x06]),
  stepBackPhase: (m: Machine) => m.stepBackPhase(),
  stepBackInstruction: (m: Machine) => m.stepBackInstruction(),
  lastUndone: (m: Machine) => m.lastUndone(),
  phases: (m: Machine) => m.phases(),
  entryEnd: (m: Machine) => m.entryEnd(),
  entryBegin: (m: Machine) => m.entryBegin(),
  entries: (m: Machine) => m.entries(0),
  batchPhases: (m: Machine) => (m.runPhases(20), m.batchPhases(m.entryEnd() - 1, 3)),
  current: (m: Machine) => m.current(),
  lastDiff: (m: Machine) => m.lastDiff(),
  nextPhaseText: (m: Machine) => m.nextPhaseText(),
  phaseDoneText: (m: Machine) => m.phaseDoneText(),
  listing: (m: Machine) => m.listing(),
  mapText: (m: Machine) => m.mapText(),
  panelEdit: (m: Machine) => m.panelEdit([[0x180, 0x7f]], [[3, 0x12]]),
  panelRunUntil: (m: Machine) => m.panelRunUntil(10, 0x04),
  panelLiveLine: (m: Machine) => m.panelLiveLine(false, "", true),
  panelUndone: (m: Machine) => (m.stepBackPhase(), m.panelUndone()),
};

test("every declared function and class exists and returns its declared shape", async () => {
  const program = ts.createProgram([declarations], { strict: true, noEmit: true });
  const checker = program.getTypeChecker();
  const file = program.getSourceFile(declarations);
  assert.ok(file, `no declarations at ${declarations}`);
  const moduleSymbol = checker.getSymbolAtLocation(file);
  assert.ok(moduleSymbol);
  const exports = checker.getExportsOfModule(moduleSymbol);
  const runtime = tavioModule as unknown as Record<string, unknown>;

  tavio = await loadTavio();
  const classes: Record<string, { calls: Calls; target: () => unknown }> = {
    Tavio: { calls: tavioCalls, target: () => tavio },
    Machine: {
      calls: machineCalls,
      target: () => {
        const m = tavio.createMachine();
        m.loadSource(kSource);
        m.setHistory(true);
        m.stepInstruction();
        return m;
      },
    },
    GradePlan: {
      calls: planCalls,
      target: () => {
        const r = tavio.readPlan({ name: "p.plan", bytes: kPlan });
        assert.ok(r.plan, r.error);
        return r.plan;
      },
    },
  };
  const checked: string[] = [];
  for (const symbol of exports) {
    const name = symbol.getName();
    const declaration = symbol.declarations?.[0];
    if (!declaration) continue;
    if (ts.isInterfaceDeclaration(declaration) || ts.isTypeAliasDeclaration(declaration)) continue;
    assert.ok(name in runtime, `${name} is declared but not exported`);
    if (ts.isFunctionDeclaration(declaration)) {
      assert.equal(typeof runtime[name], "function", name);
      const signature = checker.getSignatureFromDeclaration(declaration);
      assert.ok(signature);
      let returned = checker.getReturnTypeOfSignature(signature);
      let value = (runtime[name] as () => unknown)();
      if (returned.getSymbol()?.getName() === "Promise") {
        assert.ok(value instanceof Promise, `${name} returns a promise`);
        value = await value;
        returned = checker.getTypeArguments(returned as ts.TypeReference)[0];
      }
      assert.equal(mismatch(checker, returned, value, `${name}()`), "");
      checked.push(name);
    } else if (ts.isClassDeclaration(declaration)) {
      assert.equal(typeof runtime[name], "function", `${name} is a class`);
      const entry = classes[name];
      assert.ok(entry, `class ${name} has no calls in this test`);
      const instanceType = checker.getDeclaredTypeOfSymbol(symbol);
      for (const member of checker.getPropertiesOfType(instanceType)) {
        const memberName = member.getName();
        const memberType = checker.getTypeOfSymbol(member);
        const target = entry.target() as Record<string, unknown>;
        const signatures = memberType.getCallSignatures();
        if (signatures.length === 0) {
          // A property: its value as declared.
          assert.equal(mismatch(checker, memberType, target[memberName], `${name}.${memberName}`), "");
        } else {
          assert.equal(typeof target[memberName], "function", `${name}.${memberName}`);
          const call = entry.calls[memberName];
          assert.ok(call, `${name}.${memberName} is declared but this test has no call of it`);
          const value = call(target as never);
          const returned = checker.getReturnTypeOfSignature(signatures[0]);
          assert.equal(mismatch(checker, returned, value, `${name}.${memberName}()`), "");
        }
        checked.push(`${name}.${memberName}`);
      }
    } else if (ts.isVariableDeclaration(declaration)) {
      const type = checker.getTypeOfSymbol(symbol);
      assert.equal(mismatch(checker, type, runtime[name], name), "");
      checked.push(name);
    }
  }
  // The walk itself reached the interface: a few names it must have checked.
  for (const name of ["loadTavio", "Tavio.assemble", "Machine.runPhases", "Machine.lastDiff", "GradePlan.runCase", "Tavio.readPlan"])
    assert.ok(checked.includes(name), `${name} was not checked`);
});
