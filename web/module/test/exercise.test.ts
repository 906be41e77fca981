// The module's exercise files and PLANs kept for grading again and again (GradePlan): what the
// exercise pane reads from a .tavx, its 採点 of a source against native `tavio test` on the same
// exercise and source with the same seed, and one case run on a Machine whose history then
// steps back through the case.
import { before, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import * as fs from "node:fs";
import * as os from "node:os";
import * as path from "node:path";

import { loadTavio, type CaseGrade, type GradePlan, type Tavio } from "../tavio";

const native = process.env.TAVIO_NATIVE_TAVIO ?? "build/release/cli/tavio";
let tavio: Tavio;
before(async () => {
  tavio = await loadTavio();
});

// An exercise file as `tavio exercise` writes one: a task line that starts with "---" is
// escaped; the case `drawn` fails whatever the program does, with a reason that shows its
// random byte, so that the seed's way through is seen.
const kExercise =
  "TAVIO exercise 1\n" +
  "title: 合計\n" +
  "hidden cases: 2\n" +
  "--- task\n" +
  "# 合計\n" +
  "(80) から (83) の 4 バイトを足して (90) に置く。\n" +
  "\\---\n" +
  "--- starter\n" +
  "; ここに書く\n" +
  "        HLT\n" +
  "--- plan\n" +
  "limit 100000\n" +
  "case ramp\n" +
  "poke (80) 10 20 30 40\n" +
  "run\n" +
  "expect mem 190 A0\n" +
  'say "(80) から (83) の合計を (90) へ"\n' +
  "case small weight 2\n" +
  "poke (80) 1 2 3 4\n" +
  "run\n" +
  "expect ACC 0A\n" +
  "case drawn\n" +
  "poke (80) random 4\n" +
  "run\n" +
  "expect halted\n" +
  "expect mem (80) 00\n" +
  'say "(80) は変えないでください"\n';

const kGood = "        LD  ACC, (80)\n        ADD ACC, (81)\n        ADD ACC, (82)\n        ADD ACC, (83)\n        ST  ACC, (90)\n        HLT\n";
// Leaves (83) out: ramp and small fail.
const kShort = "        LD  ACC, (80)\n        ADD ACC, (81)\n        ADD ACC, (82)\n        ST  ACC, (90)\n        HLT\n";

// Native `tavio test` of the exercise on a source, in a folder of its own: its JSON report.
function nativeCases(source: string, seed: number): { case: string; status: string; message: string; hints: string[] }[] {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "tavio-module-exercise-"));
  try {
    fs.writeFileSync(path.join(dir, "sum.tavx"), kExercise);
    fs.writeFileSync(path.join(dir, "hand-in.tas"), source);
    const r = spawnSync(native, ["test", "sum.tavx", "hand-in.tas", "--format", "json", "--seed", String(seed)], {
      cwd: dir,
      encoding: "utf8",
    });
    assert.equal(r.stderr, "");
    const cases: { case: string; status: string; message: string; hints: string[] }[] = JSON.parse(r.stdout).files[0].cases;
    return cases.map((c) => ({ case: c.case, status: c.status, message: c.message, hints: c.hints }));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function readExercise(): GradePlan {
  const r = tavio.readPlan({ name: "sum.tavx", bytes: kExercise });
  assert.equal(r.error, "");
  assert.ok(r.plan);
  return r.plan;
}

const brief = (c: CaseGrade) => ({ case: c.name, status: c.status, message: c.reason, hints: c.hints });

test("an exercise file gives its title, task, starter, visible cases and the hidden count", () => {
  const plan = readExercise();
  assert.equal(plan.exercise, true);
  assert.equal(plan.title, "合計");
  assert.equal(plan.task, "# 合計\n(80) から (83) の 4 バイトを足して (90) に置く。\n---\n");
  assert.equal(plan.starter, "; ここに書く\n        HLT\n");
  assert.equal(plan.hiddenCases, 2);
  assert.deepEqual(
    plan.cases.map((c) => [c.name, c.weight, c.visibility, c.line, c.random]),
    [
      ["ramp", 1, "visible", 13, false],
      ["small", 2, "visible", 18, false],
      ["drawn", 1, "visible", 22, true],
    ],
  );
  // A PLAN is read too, and says it is no exercise.
  const p = tavio.readPlan({ name: "p.plan", bytes: "case c\nrun\nexpect halted\n" });
  assert.deepEqual([p.error, p.plan?.exercise, p.plan?.hiddenCases, p.plan?.cases.length], ["", false, 0, 1]);
  plan.dispose();
  p.plan?.dispose();
});

test("採点 of a source: each case's status, reason and hints as native tavio test gives them", () => {
  const plan = readExercise();
  for (const [source, seed] of [
    [kShort, 7],
    [kShort, 8],
    [kGood, 7],
  ] as const) {
    const check = plan.check(source, seed);
    assert.equal(check.seed, seed);
    assert.equal(check.assembly.errors, 0);
    assert.deepEqual(check.cases.map(brief), nativeCases(source, seed), `seed ${seed}`);
    assert.equal(check.passed, check.cases.filter((c) => c.status === "pass").length);
  }
  // As data: the short program's first case with its hint, and the drawn byte of seed 7.
  const short = plan.check(kShort, 7);
  assert.deepEqual(brief(short.cases[0]), {
    case: "ramp",
    status: "fail",
    message: "mem 190 is 60, expected A0",
    hints: ["(80) から (83) の合計を (90) へ"],
  });
  assert.match(short.cases[2].reason, /^mem 180 is DC, expected 00/);
  assert.equal(plan.check(kGood, 7).passed, 2);
  // A source with errors is not graded: its diagnostics, no cases.
  const broken = plan.check("        LD ACC, (80\n        HLT\n", 7);
  assert.ok(broken.assembly.errors > 0);
  assert.deepEqual(broken.cases, []);
  // gradeMemory on a loaded map gives what the check of the same image gives.
  assert.deepEqual(plan.gradeMemory(short.assembly.image, 7).map(brief), short.cases.map(brief));
  plan.dispose();
  assert.throws(() => plan.check(kGood, 7), /disposed/);
});

test("one case on a Machine: its result, its memory, and step back through it to its load", () => {
  const plan = readExercise();
  const check = plan.check(kShort, 7);
  const m = tavio.createMachine();
  m.setHistory(true);
  m.writeMemory(0x1ff, [0x77]);  // before the case: its load starts from nothing of this
  const r = plan.runCase(m, 2, check.assembly.image, check.seed);
  assert.deepEqual(brief(r), brief(check.cases[2]));
  assert.equal(r.phases, m.phases());
  const memory = m.memory();
  assert.equal(memory[0x180], 0xdc);
  assert.equal(memory[0x1ff], 0);
  assert.equal(m.status().halted, true);
  // The case's entries: its load (a change), the random poke, the run's phases.
  const entries = m.entries(m.entryBegin());
  const changes = entries.filter((e) => e.kind === "change").map((e) => e.change);
  assert.deepEqual(changes.slice(-2), ["load", "poke"]);
  // Back phase by phase over the whole run, then the poke, then the load itself.
  let back = 0;
  while (m.stepBackPhase() && /^P\d$/.test(m.lastUndone())) ++back;
  assert.equal(back, r.phases);
  assert.equal(m.lastUndone(), "poke");
  assert.deepEqual([...m.memory().subarray(0x180, 0x184)], [0, 0, 0, 0]);
  assert.equal(m.stepBackPhase(), true);
  assert.equal(m.lastUndone(), "load");
  assert.equal(m.memory()[0x1ff], 0x77);
  // The same case again replays the same draw; another index is refused.
  assert.deepEqual(brief(plan.runCase(m, 2, check.assembly.image, check.seed)), brief(r));
  assert.equal(plan.runCase(m, 0, check.assembly.image).reason, "mem 190 is 60, expected A0");
  assert.throws(() => plan.runCase(m, 3, check.assembly.image), RangeError);
  m.dispose();
  plan.dispose();
});

test("a PLAN's reference is given beside it; bad files and names get tavio test's messages", () => {
  const ref = tavio.assemble(kGood);
  const plan = tavio.readPlan(
    { name: "t/sum.plan", bytes: "reference ref.map\ncase c\npoke (80) 1 2 3 4\nrun\nexpect mem (90) same\n" },
    [{ name: "t/ref.map", bytes: tavio.mapText(ref.image) }],
  );
  assert.equal(plan.error, "");
  assert.deepEqual(plan.plan?.cases.map((c) => c.same), [true]);
  assert.deepEqual(plan.plan?.check(kGood).cases.map((c) => c.status), ["pass"]);
  assert.deepEqual(plan.plan?.check(kShort).cases.map((c) => c.reason), ["mem 190 is 06, expected 0A"]);
  plan.plan?.dispose();
  // Without its reference.
  const lost = tavio.readPlan({ name: "sum.plan", bytes: "reference gone.map\ncase c\nrun\nexpect mem (90) same\n" });
  assert.equal(lost.plan, null);
  assert.match(lost.error, /^tavio: reference gone\.map: /);
  const bad = tavio.readPlan({ name: "bad.plan", bytes: "limit 10\ncase x\nrun\nexpect bogus\n" });
  assert.equal(bad.error.split(" (")[0], 'tavio: bad.plan:4: unknown expectation "bogus"');
  for (const name of ["-", "/etc/passwd", "../x.plan", ""]) {
    const r = tavio.readPlan({ name, bytes: "case c\nrun\n" });
    assert.equal(r.plan, null, name);
    assert.match(r.error, /not a PLAN's name/, name);
  }
});
