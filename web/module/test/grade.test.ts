// The module's grader on the class of tests/cli/data/class against native `tavio test` on the
// same files: every report format byte for byte (JUnit's times masked) and the exit status.
import { before, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import * as fs from "node:fs";
import * as path from "node:path";

import { loadTavio, type GradeFile, type ReportFormat, type Tavio } from "../tavio";

const data = process.env.TAVIO_CLI_DATA ?? "tests/cli/data";
const native = process.env.TAVIO_NATIVE_TAVIO ?? "build/release/cli/tavio";
let tavio: Tavio;
before(async () => {
  tavio = await loadTavio();
});

function file(name: string): GradeFile {
  return { name, bytes: new Uint8Array(fs.readFileSync(path.join(data, name))) };
}

function nativeTest(args: string[]): { status: number | null; stdout: string; stderr: string } {
  return spawnSync(native, ["test", ...args], { cwd: data, encoding: "utf8" });
}

const maskTimes = (text: string) => text.replace(/time="[0-9.]+"/g, 'time="*"');

test("the class's reports are native tavio test's, in every format", () => {
  const maps = fs
    .readdirSync(path.join(data, "class"))
    .filter((n) => n.endsWith(".map") && n !== "endless.map")
    .sort()
    .map((n) => `class/${n}`);
  const grading = tavio.grade(file("class/sum.plan"), maps.map(file));
  assert.equal(grading.error, "");
  for (const format of ["text", "csv", "json", "junit", "tap"] as ReportFormat[]) {
    const want = nativeTest(["class/sum.plan", ...maps, "--format", format]);
    assert.equal(grading.status, want.status, format);
    assert.equal(maskTimes(grading.reports[format]), maskTimes(want.stdout), format);
  }
  // The results behind the reports: a failing case with its reason, a file that is no map.
  const offByOne = grading.files.find((f) => f.name === "class/offbyone.map");
  assert.ok(offByOne);
  const ramp = offByOne.cases.find((c) => c.name === "ramp");
  assert.deepEqual([ramp?.status, ramp?.reason], ["fail", "mem 190 is 60, expected A0"]);
  assert.deepEqual(ramp?.failures.map((f) => f.expectation), ["expect mem 190 A0"]);
  const malformed = grading.files.find((f) => f.name === "class/malformed.map");
  assert.equal(malformed?.load, "malformed");
  assert.ok(malformed?.cases.every((c) => c.status === "error"));
});

test("limits: the PLAN's budget and --max-phases", () => {
  const grading = tavio.grade(file("class/sum.plan"), [file("class/endless.map")], { maxPhases: 5000 });
  const want = nativeTest(["class/sum.plan", "class/endless.map", "--max-phases", "5000"]);
  assert.equal(grading.status, want.status);
  assert.equal(grading.reports.text, want.stdout);
  assert.ok(grading.files[0].cases.every((c) => c.status === "timeout"));
});

test("a bad PLAN gives tavio test's message, and names outside the grader's folder are refused", () => {
  const bad = { name: "bad.plan", bytes: "case x\nload sum.map\n" };
  const grading = tavio.grade(bad, [file("sum.map")]);
  fs.writeFileSync(path.join(data, "..", "bad-module-test.plan"), bad.bytes);
  try {
    const want = nativeTest(["../bad-module-test.plan", "sum.map"]);
    assert.equal(grading.error + "\n", want.stderr.replace("../bad-module-test.plan", "bad.plan"));
  } finally {
    fs.rmSync(path.join(data, "..", "bad-module-test.plan"));
  }
  assert.equal(grading.status, 2);
  assert.deepEqual(grading.files, []);
  for (const name of ["-", "/etc/passwd", "../x.map", "a/../../x.map", ""]) {
    const r = tavio.grade(file("class/sum.plan"), [{ name, bytes: "0F\n" }]);
    assert.equal(r.status, 2, name);
    assert.match(r.error, /not a file name to grade/, name);
  }
});
