// The source pane in headless Chromium: the tour typed as source, loaded with Ctrl+Enter (the
// cells equal what native `tavio asm` writes), a breakpoint in the gutter stops the clock
// before its instruction, F9 steps back, the source saved (the download equals what was
// typed, line ends kept), a reload brings it back, a file with CR LF and a byte-order mark
// saved back byte for byte, diagnostics in Japanese, axe-core with the pane open.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";

const root = resolve(process.env.TAVIO_SOURCE ?? process.cwd());
const pagePath = resolve(process.env.TAVIO_PAGE ?? join(root, "build/web/tavio.html"));
const native = resolve(process.env.TAVIO_NATIVE ?? join(root, "build/release/cli/tavio"));
const artifacts = resolve(process.env.TAVIO_ARTIFACTS ?? join(dirname(pagePath), "test-artifacts"));
const pageUrl = pathToFileURL(pagePath).href;
const axeSource = readFileSync(join(root, "web/node_modules/axe-core/axe.min.js"), "utf8");
const tourSource = readFileSync(join(root, "tests/cli/data/tour.tas"), "utf8");

let browser: Browser;
before(async () => {
  browser = await chromium.launch({ executablePath: process.env.TAVIO_CHROMIUM ?? "/usr/bin/chromium", headless: true, args: ["--no-sandbox"] });
});
after(async () => browser?.close());

const cell = (page: Page, area: string, a: number) =>
  page.getByRole("textbox", { name: `${area} ${a.toString(16).toUpperCase().padStart(2, "0")}`, exact: true });
const editor = (page: Page) => page.getByRole("textbox", { name: "ソース", exact: true });
const status = (page: Page) => page.getByRole("status");

// The contrast of two CSS colours "rgb(r, g, b)".
function contrast(a: string, b: string): number {
  const lum = (c: string) => {
    const [r, g, bl] = (c.match(/\d+(\.\d+)?/g) ?? []).slice(0, 3).map((v) => {
      const x = Number(v) / 255;
      return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * (r ?? 0) + 0.7152 * (g ?? 0) + 0.0722 * (bl ?? 0);
  };
  const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p);
  return (x! + 0.05) / (y! + 0.05);
}

async function open(context: BrowserContext): Promise<Page> {
  const page = await context.newPage();
  await page.goto(pageUrl);
  await page.waitForSelector("body[data-ready]");
  return page;
}

describe("the source pane", () => {
  let context: BrowserContext;
  let page: Page;
  before(async () => {
    context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1500, height: 800 } });
    page = await open(context);
  });
  after(async () => context?.close());

  it("opens with its button, and F4", async () => {
    await page.getByRole("button", { name: "ソース" }).click();
    await editor(page).waitFor();
    await page.keyboard.press("F4");
    await editor(page).waitFor({ state: "hidden" });
    await page.keyboard.press("F4");
    await editor(page).waitFor();
  });

  it("the tour typed as source, Ctrl+Enter: the cells are what tavio asm writes", async () => {
    await editor(page).click();
    await page.keyboard.insertText(tourSource);
    await page.keyboard.press("Control+Enter");
    const dir = mkdtempSync(join(tmpdir(), "tavio-page-"));
    execFileSync(native, ["asm", join(root, "tests/cli/data/tour.tas"), "-o", join(dir, "tour.map")]);
    const map = readFileSync(join(dir, "tour.map"), "latin1").split("\r\n");
    for (let a = 0; a < 0x10; ++a) assert.equal(await cell(page, "プログラム", a).inputValue(), map[a], `cell ${a}`);
    // F8 takes the load back as one Open.
    await page.keyboard.press("F8");
    assert.match((await status(page).textContent()) ?? "", /^取り消し: 開く/);
    assert.equal(await cell(page, "プログラム", 0).inputValue(), "00");
    await page.keyboard.press("Control+Enter");
  });

  it("a breakpoint in the gutter stops the clock before its instruction; F9 steps back", async () => {
    // The line of `ST ACC, (81)` (address 0C).
    const lines = tourSource.split("\n");
    const line = lines.findIndex((l) => /ST\s+ACC,\s*\(81\)/i.test(l)) + 1;
    assert.ok(line > 0);
    const target = await page.locator(".cm-content .cm-line").nth(line - 1).boundingBox();
    const gutterBox = await page.locator(".src-break-gutter").boundingBox();
    assert.ok(target && gutterBox);
    await page.mouse.click(gutterBox.x + gutterBox.width / 2, target.y + target.height / 2);
    assert.equal(await page.locator(".src-break").count(), 1);
    assert.match((await cell(page, "プログラム", 0x0c).getAttribute("class")) ?? "", /mark-breakpoint/);
    await page.keyboard.press("F7");
    await page.waitForFunction(() => document.querySelector('[role="status"]')?.textContent?.startsWith("ブレークポイント 0C の前で停止"), null, { timeout: 10_000 });
    assert.equal(await page.getByRole("textbox", { name: "PC", exact: true }).inputValue(), "0C");
    assert.equal(await page.locator("#source-tabpanel-0 .src-pc").count(), 1);
    // The log's current line (bold, aria-current) is the last phase run; nothing is taken back.
    const log = page.getByRole("region", { name: "フェーズの記録" });
    const current = log.locator('tr[aria-current="true"]');
    assert.equal(await current.count(), 1);
    assert.match((await current.textContent()) ?? "", /^0A {2}BNZ 06P3 {2}BNZ 不成立/);
    assert.equal(await log.locator("tr.undone").count(), 0);
    const rows = await log.locator("tbody tr").count();
    await page.keyboard.press("F9");
    assert.match((await status(page).textContent()) ?? "", /^取り消し: P0-P/);
    // F9 took back BNZ's four phases: the marker moved up by four, the rows below it are
    // marked as taken back (in words too, for a screen reader), the current line is ADD's...
    assert.equal(await log.locator("tbody tr").count(), rows);
    assert.equal(await log.locator("tr.undone").count(), 4);
    assert.match((await log.locator("tr.undone").first().textContent()) ?? "", /^取り消した行 \(次のステップで消えます\): 0A {2}BNZ 06P0/);
    assert.match((await current.textContent()) ?? "", /^08 {2}SUB IX, 01P3 {2}IX ← IX - 01 = 00/);
    // ... and in grey at 4.5:1 against the log's ground.
    const [fg, bg] = await log.locator("tr.undone td").first().evaluate((td) => {
      const ground = getComputedStyle(td.closest(".phase-log-rows")!).backgroundColor;
      return [getComputedStyle(td).color, ground];
    });
    assert.ok(contrast(fg, bg) >= 4.5, `${fg} on ${bg}: ${contrast(fg, bg)}`);
    await page.screenshot({ path: join(artifacts, "page-source.png") });
    // F5 runs the phase again: the rows taken back are dropped, the new one is the current.
    await page.keyboard.press("F5");
    assert.equal(await log.locator("tr.undone").count(), 0);
    assert.equal(await log.locator("tbody tr").count(), rows - 3);
    assert.match((await current.textContent()) ?? "", /^0A {2}BNZ 06P0/);
    await page.keyboard.press("F8");
  });

  it("diagnostics in Japanese, as underlines and in a list", async () => {
    await editor(page).click();
    await page.keyboard.press("Control+End");
    await page.keyboard.insertText("\n  FOO ACC, 01\n");
    await page.waitForSelector(".source-diagnostics li");
    assert.match((await page.locator(".source-diagnostics li").first().textContent()) ?? "", /知らない命令 FOO/);
    await page.keyboard.press("Control+z");
  });

  it("the source is saved as typed, and back after a reload", async () => {
    const saving = page.waitForEvent("download");
    await page.getByRole("button", { name: "保存", exact: true }).last().click();
    const saved = await saving;
    assert.equal(saved.suggestedFilename(), "program.tas");
    assert.equal(readFileSync(await saved.path(), "utf8"), tourSource);
    await page.waitForTimeout(300);
    await page.reload();
    await page.waitForSelector("body[data-ready]");
    await editor(page).waitFor();
    assert.equal(await page.evaluate(() => (document.querySelector(".cm-content") as HTMLElement).innerText.includes("HLT")), true);
  });

  it("a file with CR LF, lone CRs and a byte-order mark is saved back byte for byte", async () => {
    const bytes = Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from("; x\r\n LD ACC, 01\r\n\r HLT\r\n", "latin1")]);
    const choosing = page.waitForEvent("filechooser");
    await page.locator(".source-bar").getByRole("button", { name: "開く" }).click();
    await (await choosing).setFiles({ name: "crlf", mimeType: "text/plain", buffer: bytes });
    await page.waitForFunction(() => (document.querySelector(".cm-content") as HTMLElement).innerText.includes("LD ACC, 01"));
    const saving = page.waitForEvent("download");
    await page.locator(".source-bar").getByRole("button", { name: "保存" }).click();
    const saved = await saving;
    assert.equal(saved.suggestedFilename(), "crlf.tas");
    assert.deepEqual(readFileSync(await saved.path()), bytes);
  });

  it("axe-core passes with the pane open", async () => {
    await page.addScriptTag({ content: axeSource });
    const result = (await page.evaluate(() => (window as unknown as { axe: { run: (d: Document, o: object) => Promise<unknown> } }).axe.run(document, { resultTypes: ["violations"] }))) as {
      violations: { id: string; impact: string; nodes: { target: string[] }[] }[];
    };
    const bad = result.violations.filter((v) => v.impact === "serious" || v.impact === "critical");
    assert.deepEqual(bad.map((v) => `${v.id}: ${v.nodes.slice(0, 3).map((n) => n.target.join(" ")).join(", ")}`), []);
  });
});
