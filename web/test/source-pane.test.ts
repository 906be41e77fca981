// The source pane beyond the editor, in headless Chromium: the instruction reference (F1 in
// the pane, F1 on the panel stays Reset), the log copied as text, the live listing followed
// when memory did not come from the source, typing into a 2 000-line source without a long
// task, the layout at 1366x768 and at 200 % zoom, the examples, and an exercise: opened by the
// chooser and by a drop, 採点 with one failing case, that case opened on the panel and
// stepped back from, the student's work kept and saved.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";

const root = resolve(process.env.TAVIO_SOURCE ?? process.cwd());
const pagePath = resolve(process.env.TAVIO_PAGE ?? join(root, "build/web/tavio.html"));
const native = resolve(process.env.TAVIO_NATIVE ?? join(root, "build/release/cli/tavio"));
const artifacts = resolve(process.env.TAVIO_ARTIFACTS ?? join(dirname(pagePath), "test-artifacts"));
const data = join(root, "web/test/data");
const pageUrl = pathToFileURL(pagePath).href;
const axeSource = readFileSync(join(root, "web/node_modules/axe-core/axe.min.js"), "utf8");
const tourSource = readFileSync(join(root, "tests/cli/data/tour.tas"), "utf8");

let browser: Browser;
let exerciseFile: Buffer;
before(async () => {
  mkdirSync(artifacts, { recursive: true });
  browser = await chromium.launch({ executablePath: process.env.TAVIO_CHROMIUM ?? "/usr/bin/chromium", headless: true, args: ["--no-sandbox"] });
  // The exercise as a teacher makes it.
  const dir = mkdtempSync(join(tmpdir(), "tavio-pane-"));
  const out = join(dir, "sum.tavx");
  execFileSync(native, ["exercise", join(data, "sum.plan"), "--title", "合計", "--task", join(data, "sum-task.md"), "--starter", join(data, "sum-start.tas"), "-o", out]);
  exerciseFile = readFileSync(out);
});
after(async () => browser?.close());

const editor = (page: Page) => page.getByRole("textbox", { name: "ソース", exact: true });
const liveLine = (page: Page) => page.getByRole("status");
const box = (page: Page, name: string) => page.getByRole("textbox", { name, exact: true });
const cell = (page: Page, area: string, a: number) => box(page, `${area} ${a.toString(16).toUpperCase().padStart(2, "0")}`);

async function open(context: BrowserContext): Promise<Page> {
  const page = await context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(pageUrl);
  await page.waitForSelector("body[data-ready]");
  assert.deepEqual(errors, []);
  return page;
}

async function typeSource(page: Page, text: string): Promise<void> {
  await editor(page).click();
  await page.keyboard.press("Control+a");
  await page.keyboard.insertText(text);
}

describe("the pane's reference, log and listing", () => {
  let context: BrowserContext;
  let page: Page;
  before(async () => {
    context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1500, height: 900 } });
    page = await open(context);
    await page.keyboard.press("F4");
    await typeSource(page, tourSource);
    await page.keyboard.press("Control+Enter");
  });
  after(async () => context?.close());

  it("F1 in the pane opens the reference, searchable; F1 on the panel stays Reset", async () => {
    await editor(page).click();
    await page.keyboard.press("F1");
    const dialog = page.getByRole("dialog", { name: "TAVIO 命令一覧" });
    await dialog.waitFor();
    const search = dialog.getByRole("searchbox", { name: "命令の検索" });
    assert.equal(await search.evaluate((e) => e === document.activeElement), true);
    const count = dialog.locator(".reference-count");
    const all = Number.parseInt((await count.textContent()) ?? "", 10);
    assert.ok(all > 100, `${all} entries`);
    await page.keyboard.type("ADC");
    assert.equal(await count.textContent(), "14 件");
    await search.fill("ix+d");
    const shown = dialog.locator("tbody:not([hidden]) .reference-entry th");
    assert.ok((await shown.allTextContents()).every((t) => /IX\+d/i.test(t)));
    await search.fill("RCF");
    assert.deepEqual(await shown.allTextContents(), ["RCF"]);
    assert.match((await dialog.locator("tbody:not([hidden]) .reference-detail").textContent()) ?? "", /P2 {2}CF ← 0/);
    await page.addScriptTag({ content: axeSource });
    const violations = await axe(page);
    assert.deepEqual(violations, []);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "hidden" });
    // On the panel F1 is Reset: the registers go to 0, the reference stays closed.
    await page.keyboard.press("F6");
    assert.equal(await box(page, "PC").inputValue(), "02");
    await box(page, "ACC").click();
    await page.keyboard.press("F1");
    assert.equal(await box(page, "PC").inputValue(), "00");
    assert.equal(await dialog.isVisible(), false);
  });

  it("the log copies as text, the lines taken back below a line that says so", async () => {
    await page.evaluate(() => {
      (window as unknown as { copied: string[] }).copied = [];
      Object.defineProperty(navigator, "clipboard", {
        value: { writeText: async (t: string) => void (window as unknown as { copied: string[] }).copied.push(t) },
      });
    });
    await page.getByRole("button", { name: "記録を消去" }).click();
    await page.keyboard.press("F6");
    await page.keyboard.press("F5");
    await page.keyboard.press("F8");
    await page.getByRole("button", { name: "コピー", exact: true }).click();
    const copied = await page.evaluate(() => (window as unknown as { copied: string[] }).copied);
    assert.deepEqual(copied, [
      "00  LD ACC, 05        P0  MAR ← PC = 00、PC ← PC + 1 = 01  PC 00→01\n" +
        "00  LD ACC, 05        P1  IR ← [00] = 62            IR 00→62\n" +
        "00  LD ACC, 05        P2  MAR ← PC = 01、PC ← PC + 1 = 02  PC 01→02  MAR 00→01\n" +
        "00  LD ACC, 05        P3  ACC ← 05 = 05             ACC 00→05\n" +
        "── ここから下はステップバックで取り消した行 ──\n" +
        "02  ST ACC, (80)      P0  MAR ← PC = 02、PC ← PC + 1 = 03  PC 02→03  MAR 01→02\n",
    ]);
    // Ctrl+C in the log with nothing selected copies it too.
    await page.getByRole("region", { name: "フェーズの記録" }).focus();
    await page.keyboard.press("Control+c");
    assert.equal((await page.evaluate(() => (window as unknown as { copied: string[] }).copied)).length, 2);
  });

  it("memory changed on the panel: the PC is followed in the live listing, kept in view", async () => {
    await editor(page).click();
    await page.keyboard.press("Control+Enter");
    assert.equal(await page.getByRole("tab", { name: "ソース" }).getAttribute("aria-selected"), "true");
    // A byte typed into cell 00 and read by F5: memory is no longer what the source placed.
    await cell(page, "プログラム", 0).click();
    await page.keyboard.type("6A");
    await page.keyboard.press("F5");
    const tab = page.getByRole("tab", { name: "メモリ" });
    assert.equal(await tab.getAttribute("aria-selected"), "true");
    assert.match((await page.locator(".source-state").textContent()) ?? "", /メモリはこのソースと違います/);
    const listing = page.getByRole("textbox", { name: "メモリの逆アセンブル" });
    assert.match((await listing.textContent()) ?? "", /00 : {3}6A 05 {6}LD {7}IX ,/);
    // The PC's line in the listing, and it moves with PC.
    const pcLine = page.locator("#source-tabpanel-1 .src-pc");
    assert.match((await pcLine.textContent()) ?? "", /^00 :/);
    await page.keyboard.press("F6");
    await page.keyboard.press("F6");
    assert.match((await pcLine.textContent()) ?? "", /^04 :/);
    // A program longer than the listing's view: the PC's line is scrolled into view.
    const long = Array.from({ length: 120 }, () => "        NOP").join("\n") + "\n        HLT\n";
    await page.getByRole("tab", { name: "ソース" }).click();
    await typeSource(page, long);
    await page.keyboard.press("Control+Enter");
    await box(page, "PC").fill("70");
    await page.keyboard.press("F5");
    await page.waitForFunction(() => !!document.querySelector("#source-tabpanel-0 .src-pc"));
    const [line, view] = await page.evaluate(() => [
      document.querySelector("#source-tabpanel-0 .src-pc")!.getBoundingClientRect().toJSON(),
      document.querySelector("#source-tabpanel-0 .cm-scroller")!.getBoundingClientRect().toJSON(),
    ]);
    assert.ok(line.top >= view.top && line.bottom <= view.bottom, `PC line ${line.top}-${line.bottom} in ${view.top}-${view.bottom}`);
  });

  it("typing into a 2 000-line source makes no task longer than 50 ms", async () => {
    const lines: string[] = [];
    for (let i = 0; i < 2000; ++i)
      lines.push(i % 7 === 0 ? `L${i}:   ADD ACC, (IX+${(i % 200).toString(16)}) ; line ${i}` : `        LD  ACC, ${(i % 256).toString(16).padStart(2, "0")}`);
    await page.getByRole("tab", { name: "ソース" }).click();
    // The source put in as one edit (typing 2 000 lines through the browser's input takes half
    // a minute), then typed into.
    await page.evaluate((text) => {
      const view = (window as unknown as { tavioPane: { pane: { view: import("@codemirror/view").EditorView } } }).tavioPane.pane.view;
      view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
    }, lines.join("\n") + "\n");
    await editor(page).click();
    await page.waitForTimeout(1000);
    const observe = () =>
      page.evaluate(() => {
        const w = window as unknown as { longTasks: number[] };
        w.longTasks = [];
        new PerformanceObserver((l) => l.getEntries().forEach((e) => w.longTasks.push(e.duration))).observe({ type: "longtask" });
      });
    await observe();
    // The observer sees a long task when there is one.
    await page.evaluate(() => {
      setTimeout(() => {
        const end = performance.now() + 80;
        while (performance.now() < end);
      });
    });
    await page.waitForTimeout(500);
    assert.equal((await page.evaluate(() => (window as unknown as { longTasks: number[] }).longTasks)).length, 1);
    await observe();
    await page.keyboard.press("Control+Home");
    for (let i = 0; i < 12; ++i) {
      await page.keyboard.type("  ADD ACC, 1", { delay: 20 });
      await page.keyboard.press("Enter");
      if (i % 4 === 3) await page.waitForTimeout(400); // a pause: the source is assembled
    }
    await page.waitForTimeout(600);
    assert.deepEqual(await page.evaluate(() => (window as unknown as { longTasks: number[] }).longTasks), []);
  });
});

// axe-core's serious and critical violations.
async function axe(page: Page): Promise<string[]> {
  const result = (await page.evaluate(() => (window as unknown as { axe: { run: (d: Document, o: object) => Promise<unknown> } }).axe.run(document, { resultTypes: ["violations"] }))) as {
    violations: { id: string; impact: string; nodes: { target: string[] }[] }[];
  };
  return result.violations.filter((v) => v.impact === "serious" || v.impact === "critical").map((v) => `${v.id}: ${v.nodes.slice(0, 3).map((n) => n.target.join(" ")).join(", ")}`);
}

// A slow but correct sum: it fails only the case that counts phases.
const slowSum = `; 合計、ただし遅い
        LD  IX, 40
WAIT:   SUB IX, 01
        BNZ WAIT
        LD  ACC, 00
        LD  IX, 04
LOOP:   ADD ACC, (IX+7F)
        SUB IX, 01
        BNZ LOOP
        ST  ACC, (90)
        HLT
`;

describe("an exercise in the pane, and the layout", () => {
  let context: BrowserContext;
  let page: Page;
  before(async () => {
    context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1366, height: 768 } });
    page = await open(context);
    await page.keyboard.press("F4");
  });
  after(async () => context?.close());

  it("opened by the chooser: its task in a pane, its starter in the editor", async () => {
    const choosing = page.waitForEvent("filechooser");
    await page.locator(".source-bar").getByRole("button", { name: "開く" }).click();
    await (await choosing).setFiles({ name: "sum.tavx", mimeType: "text/plain", buffer: exerciseFile });
    const pane = page.locator("details.exercise");
    await pane.waitFor();
    assert.equal(await pane.locator("summary").textContent(), "課題: 合計");
    assert.equal(await page.getByRole("region", { name: "課題の説明" }).locator("h4").textContent(), "合計");
    assert.match((await page.getByRole("region", { name: "課題の説明" }).textContent()) ?? "", /HLT で止める/);
    assert.equal(await pane.locator(".exercise-hidden").textContent(), "先生の採点では, このほかに非公開のケースが 1 個あります");
    assert.match((await editor(page).textContent()) ?? "", /; ここに書く\s*HLT/);
  });

  it("at 1366x768 with the task shown: the editor shows 15 lines, the log 5, all on the page", async () => {
    await page.screenshot({ path: join(artifacts, "pane-1366x768.png") });
    const m = await page.evaluate(() => {
      const r = (s: string) => document.querySelector(s)!.getBoundingClientRect();
      const line = r("#source-tabpanel-0 .cm-line").height;
      const editor = r("#source-tabpanel-0 .cm-scroller");
      const log = r(".phase-log-rows");
      const head = r(".phase-log-rows thead").height;
      const row = parseFloat(getComputedStyle(document.querySelector(".phase-log-rows td") ?? document.body).lineHeight) || 17;
      return { line, editor: editor.toJSON(), log: log.toJSON(), head, row, height: innerHeight, width: innerWidth, task: r("details.exercise").height, scroll: document.documentElement.scrollWidth };
    });
    assert.ok(m.editor.height / m.line >= 15, `editor ${m.editor.height}px / line ${m.line}px`);
    assert.ok((m.log.height - m.head) / m.row >= 5, `log ${m.log.height}px`);
    assert.ok(m.log.bottom <= m.height, `log ends at ${m.log.bottom} of ${m.height}`);
    assert.ok(m.task > 60, "the task is shown");
    assert.ok(m.scroll <= m.width);
  });

  it("採点: the cases with pass or fail and the hints; the failed one opened on the panel, F8 steps back", async () => {
    await typeSource(page, slowSum);
    await page.getByRole("button", { name: "採点" }).click();
    const results = page.getByRole("list", { name: "採点の結果" }).getByRole("listitem");
    assert.deepEqual(await results.allTextContents(), [
      "○ 合格  ramp",
      "○ 合格  zeros",
      "× 不合格  ones: ran 584 phases, expected at most 200\nヒント: 200 フェーズ以内に終わるように、むだなループを減らしましょう",
    ]);
    assert.match((await liveLine(page).textContent()) ?? "", /^採点: 2\/3 合格/);
    await page.screenshot({ path: join(artifacts, "pane-exercise.png") });
    await results.nth(2).getByRole("button").click();
    assert.match((await liveLine(page).textContent()) ?? "", /^ケース ones: ran 584 phases, expected at most 200/);
    // The panel shows the case where it ended: its inputs, its sum, halted after HLT.
    for (let a = 0x80; a < 0x84; ++a) assert.equal(await cell(page, "データ", a).inputValue(), "01");
    assert.equal(await cell(page, "データ", 0x90).inputValue(), "04");
    assert.equal(await box(page, "PC").inputValue(), "13");
    // F8 steps back from there, phase by phase, with the log's marker.
    await page.keyboard.press("F8");
    assert.match((await liveLine(page).textContent()) ?? "", /^取り消し: P2/);
    await page.keyboard.press("F9");
    await page.keyboard.press("F9");
    assert.equal(await box(page, "PC").inputValue(), "10");
    assert.equal(await cell(page, "データ", 0x90).inputValue(), "00");
    assert.ok((await page.locator(".phase-log-rows tr.undone").count()) > 0);
  });

  it("the student's work is kept over a reload with the exercise, and saved as .tas", async () => {
    await page.waitForTimeout(400);
    await page.reload();
    await page.waitForSelector("body[data-ready]");
    assert.equal(await page.locator("details.exercise summary").textContent(), "課題: 合計");
    assert.match((await editor(page).textContent()) ?? "", /WAIT:/);
    const saving = page.waitForEvent("download");
    await page.locator(".source-bar").getByRole("button", { name: "保存" }).click();
    const saved = await saving;
    assert.equal(saved.suggestedFilename(), "sum.tas");
    assert.equal(readFileSync(await saved.path(), "utf8"), slowSum);
  });

  it("the pane folds away; axe-core passes with it open", async () => {
    await page.locator("details.exercise summary").click();
    assert.equal(await page.getByRole("region", { name: "課題の説明" }).isVisible(), false);
    await page.locator("details.exercise summary").click();
    await page.addScriptTag({ content: axeSource });
    assert.deepEqual(await axe(page), []);
  });

  it("a dropped exercise file opens too; a file that is none says why", async () => {
    const drop = async (name: string, bytes: Buffer) => {
      const transfer = await page.evaluateHandle(
        ([n, b]) => {
          const t = new DataTransfer();
          t.items.add(new File([new Uint8Array(b as number[])], n as string));
          return t;
        },
        [name, [...bytes]] as const,
      );
      await page.dispatchEvent("main", "drop", { dataTransfer: transfer });
    };
    await drop("broken.tavx", Buffer.from("TAVIO exercise 2\ntitle: x\n"));
    const message = page.getByRole("dialog");
    await message.waitFor();
    assert.match((await message.textContent()) ?? "", /broken\.tavx/);
    await message.getByRole("button", { name: "OK" }).click();
    await drop("again.tavx", exerciseFile);
    await page.waitForFunction(() => /; ここに書く/.test(document.querySelector("#source-tabpanel-0 .cm-content")?.textContent ?? ""));
  });
});

describe("at 200 % zoom", () => {
  it("nothing lies off the page: the pane below the panel, its lines still shown", async () => {
    // 1366x768 at 200 %: a CSS viewport of 683x384 on twice the pixels.
    const context = await browser.newContext({ viewport: { width: 683, height: 384 }, deviceScaleFactor: 2 });
    const page = await open(context);
    await page.keyboard.press("F4");
    await editor(page).waitFor();
    const off = await page.evaluate(() => {
      const width = document.documentElement.clientWidth;
      const out: string[] = [];
      for (const e of document.querySelectorAll<HTMLElement>("main *")) {
        const r = e.getBoundingClientRect();
        if (r.width === 0 || e.closest(".cm-scroller, .phase-log-rows, .reference-rows, .visually-hidden")) continue;
        if (r.right > width + 0.5 || r.left < -0.5) out.push(`${e.tagName}.${e.className} ${r.left}-${r.right}`);
      }
      return { out, scroll: document.documentElement.scrollWidth, width };
    });
    assert.deepEqual(off.out, []);
    assert.ok(off.scroll <= off.width);
    await page.screenshot({ path: join(artifacts, "pane-zoom-200.png"), fullPage: true });
    await context.close();
  });
});
