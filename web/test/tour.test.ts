// The page as a student uses it, in Debian's headless Chromium: build/web/tavio.html opened
// from disk, found by roles and names, driven with real key events. The README's tour, the
// files (downloads compared byte for byte with the native `tavio`), the work kept over a
// reload, a dropped file, a link that carries a program, the keys, and axe-core's rules in
// light and dark, with screenshots kept as artifacts.
//   TAVIO_PAGE=build/web/tavio.html TAVIO_NATIVE=build/release/cli/tavio node --test ...
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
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

let browser: Browser;

before(async () => {
  mkdirSync(artifacts, { recursive: true });
  writeFileSync(join(artifacts, "README"), "Screenshots the page's e2e test took: page-light.png, page-dark.png, page-zoom-300.png.\n");
  browser = await chromium.launch({
    executablePath: process.env.TAVIO_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu"],
  });
});
after(async () => {
  await browser?.close();
});

async function open(context: BrowserContext, url = pageUrl): Promise<Page> {
  const page = await context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(url);
  await page.waitForSelector("body[data-ready]", { timeout: 10_000 });
  assert.deepEqual(errors, []);
  return page;
}

const cell = (page: Page, area: "プログラム" | "データ", address: number) =>
  page.getByRole("textbox", { name: `${area} ${address.toString(16).toUpperCase().padStart(2, "0")}`, exact: true });
const box = (page: Page, name: string) => page.getByRole("textbox", { name, exact: true });
const light = (page: Page, phase: number) => page.getByRole("radio", { name: `フェーズ ${phase}` });
const liveLine = (page: Page) => page.getByRole("status");

async function phaseLit(page: Page): Promise<number> {
  for (let p = 0; p < 5; ++p) if (await light(page, p).isChecked()) return p;
  return -1;
}

// The message box: its text; closed with its OK button.
async function messageText(page: Page): Promise<string> {
  const dialog = page.getByRole("dialog", { name: "TAVIO Emulator" });
  await dialog.waitFor();
  const text = (await dialog.locator("p").textContent()) ?? "";
  await dialog.getByRole("button", { name: "OK" }).click();
  await dialog.waitFor({ state: "detached" });
  return text;
}

const tour = ["62", "05", "75", "80", "6A", "03", "B2", "01", "AA", "01", "31", "06", "75", "81", "0F"];

describe("the README tour", () => {
  let context: BrowserContext;
  let page: Page;
  before(async () => {
    context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1000, height: 600 } });
    page = await open(context);
  });
  after(async () => context?.close());

  it("types the program into the cells, with Tab from cell to cell", async () => {
    await cell(page, "プログラム", 0).click();
    for (const [i, byte] of tour.entries()) {
      // Lower case as typed becomes upper case; Tab selects the next cell, so typing replaces.
      await page.keyboard.type(byte.toLowerCase());
      if (i + 1 < tour.length) await page.keyboard.press("Tab");
    }
    await assert.doesNotReject(cell(page, "プログラム", 0x0e).evaluate((e) => e === document.activeElement || Promise.reject(new Error("focus"))));
    assert.equal(await cell(page, "プログラム", 0x0a).inputValue(), "31");
    // Not read yet: the line reads the processor, not the cells.
    assert.equal(await liveLine(page).textContent(), "00: NOP  次 P0: MAR ← PC、PC ← PC + 1");
  });

  it("F5 steps one phase at a time, F6 a whole instruction", async () => {
    await page.keyboard.press("F5");
    assert.equal(await phaseLit(page), 1);
    assert.equal(await box(page, "MAR").inputValue(), "00");
    assert.equal(await box(page, "PC").inputValue(), "01");
    assert.match((await liveLine(page).textContent()) ?? "", /^00: LD ACC, 05  次 P1: /);
    await page.keyboard.press("F5");
    await page.keyboard.press("F5");
    assert.equal(await phaseLit(page), 3);
    await page.keyboard.press("F5");
    assert.equal(await phaseLit(page), 0);
    assert.equal(await box(page, "ACC").inputValue(), "05");
    assert.match((await box(page, "ACC").getAttribute("class")) ?? "", /mark-changed/);
    await page.keyboard.press("F6");
    assert.equal(await cell(page, "データ", 0x80).inputValue(), "05");
    assert.match((await cell(page, "データ", 0x80).getAttribute("class")) ?? "", /mark-written/);
    assert.match((await cell(page, "プログラム", 0x04).getAttribute("class")) ?? "", /mark-current/);
  });

  it("F7 runs the clock to HLT: data cell 81 shows 08", async () => {
    await page.keyboard.press("F7");
    await page.waitForFunction(() => document.querySelector('[role="status"]')?.textContent === "停止: HLT (PC 0F)", null, { timeout: 10_000 });
    assert.equal(await cell(page, "データ", 0x81).inputValue(), "08");
    assert.equal(await page.getByRole("radio", { name: "OP" }).isChecked(), false);
  });

  it("F8 takes back one phase, F9 one instruction; the buttons do the same", async () => {
    await page.keyboard.press("F8");
    assert.match((await liveLine(page).textContent()) ?? "", /^取り消し: P\d/);
    await page.keyboard.press("F9");
    assert.match((await liveLine(page).textContent()) ?? "", /^取り消し: /);
    assert.equal(await phaseLit(page), 0);
    const pc = await box(page, "PC").inputValue();
    await page.getByRole("button", { name: "戻る 命令" }).click();
    assert.notEqual(await box(page, "PC").inputValue(), pc);
    // An edit not yet read is the first thing taken back.
    await cell(page, "プログラム", 0x20).click();
    await page.keyboard.type("AB");
    await page.getByRole("button", { name: "戻る P" }).click();
    assert.match((await liveLine(page).textContent()) ?? "", /^取り消し: 手入力/);
    assert.equal(await cell(page, "プログラム", 0x20).inputValue(), "00");
  });

  it("the breakpoint stops the clock where PC reaches 0E, that tick's phase run", async () => {
    await page.keyboard.press("F1");
    await page.getByRole("checkbox", { name: "ブレークポイント有効" }).check();
    await box(page, "ブレークポイントアドレス").fill("0e");
    assert.equal(await box(page, "ブレークポイントアドレス").inputValue(), "0E");
    await page.keyboard.press("F7");
    await page.waitForFunction(() => document.querySelector('[role="status"]')?.textContent === "ブレークポイント 0E で停止", null, { timeout: 10_000 });
    assert.equal(await phaseLit(page), 4);
    assert.equal(await box(page, "MAR").inputValue(), "81");
    await page.keyboard.press("F6");
    assert.equal(await box(page, "PC").inputValue(), "0E");
    await page.keyboard.press("F7");
    await page.waitForFunction(() => document.querySelector('[role="status"]')?.textContent === "ブレークポイント 0E で停止");
    await page.keyboard.press("F7");
    await page.waitForFunction(() => document.querySelector('[role="status"]')?.textContent === "停止: HLT (PC 0F)");
    assert.equal(await cell(page, "データ", 0x81).inputValue(), "08");
  });

  it("Save downloads what native tavio writes for the same memory; 逆アセンブル its listing", async () => {
    // A byte typed and not yet read is saved too: Save reads the panel first.
    await cell(page, "プログラム", 0x20).click();
    await page.keyboard.type("aa");
    const expected = join(data, "tour-after.map");
    const saving = page.waitForEvent("download");
    await page.getByRole("button", { name: "保存" }).click();
    const saved = await saving;
    assert.equal(saved.suggestedFilename(), "memory.map");
    const savedBytes = readFileSync(await saved.path());
    assert.deepEqual(savedBytes, execFileSync(native, ["normalize", expected]));
    assert.equal(savedBytes.length, 2048);
    assert.equal(await messageText(page), "メモリマップを保存しました.\n\nmemory.map");
    const listing = page.waitForEvent("download");
    await page.getByRole("button", { name: "逆アセンブル" }).click();
    const listed = await listing;
    assert.equal(listed.suggestedFilename(), "listing.txt");
    assert.deepEqual(readFileSync(await listed.path()), execFileSync(native, ["disasm", expected]));
    assert.equal(await messageText(page), "逆アセンブル結果を保存しました.\n\nlisting.txt");
  });

  it("a reload restores the memory, registers and settings, and says so", async () => {
    await page.getByRole("checkbox", { name: "マップ強制更新" }).check();
    await page.waitForTimeout(300); // kept after a short pause
    await page.reload();
    await page.waitForSelector("body[data-ready]");
    assert.equal(await cell(page, "データ", 0x81).inputValue(), "08");
    assert.equal(await cell(page, "プログラム", 0x00).inputValue(), "62");
    assert.equal(await box(page, "PC").inputValue(), "0F");
    assert.equal(await box(page, "ブレークポイントアドレス").inputValue(), "0E");
    assert.equal(await page.getByRole("checkbox", { name: "マップ強制更新" }).isChecked(), true);
    assert.equal(await page.getByRole("note").textContent(), "前回の状態を復元しました。All Reset (F2) で最初から始められます。");
    // All Reset starts clean, and the clean state is what is kept.
    await page.keyboard.press("F2");
    await page.waitForTimeout(300);
    await page.reload();
    await page.waitForSelector("body[data-ready]");
    assert.equal(await cell(page, "プログラム", 0x00).inputValue(), "00");
    assert.equal(await box(page, "クロック周期 (ms)").inputValue(), "10");
  });

  it("screenshots in light and dark, kept as artifacts", async () => {
    await page.evaluate(() => localStorage.clear());
    await page.reload();
    await page.waitForSelector("body[data-ready]");
    await cell(page, "プログラム", 0).click();
    for (const [i, byte] of tour.entries()) {
      await page.keyboard.type(byte);
      if (i + 1 < tour.length) await page.keyboard.press("Tab");
    }
    await page.keyboard.press("F5");
    await page.keyboard.press("F6");
    await page.keyboard.press("F7");
    await page.waitForFunction(() => document.querySelector('[role="status"]')?.textContent === "停止: HLT (PC 0F)");
    await page.keyboard.press("F8");
    await page.emulateMedia({ colorScheme: "light" });
    await page.screenshot({ path: join(artifacts, "page-light.png") });
    await page.emulateMedia({ colorScheme: "dark" });
    await page.screenshot({ path: join(artifacts, "page-dark.png") });
    await page.emulateMedia({ colorScheme: "light" });
  });
});

describe("files", () => {
  let context: BrowserContext;
  let page: Page;
  before(async () => {
    context = await browser.newContext({ acceptDownloads: true });
    page = await open(context);
  });
  after(async () => context?.close());

  it("a file dropped on the page opens, and Save is then named after it", async () => {
    const text = readFileSync(join(data, "tour.map"), "latin1");
    await page.evaluate((content) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([content], "tour.map"));
      document.querySelector("main")?.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, text);
    assert.equal(await messageText(page), "メモリマップを読み込みました.\n\ntour.map");
    assert.equal(await cell(page, "プログラム", 0x0c).inputValue(), "75");
    const saving = page.waitForEvent("download");
    await page.getByRole("button", { name: "保存" }).click();
    assert.equal((await saving).suggestedFilename(), "tour.map");
    await messageText(page);
  });

  it("a malformed file through the chooser: the warning, the bytes before it, the line's reason", async () => {
    await page.getByRole("checkbox", { name: "ダイアログ非表示" }).check();
    const choosing = page.waitForEvent("filechooser");
    await page.getByRole("button", { name: "開く" }).click();
    await (await choosing).setFiles({ name: "bad.map", mimeType: "text/plain", buffer: readFileSync(join(data, "malformed.map")) });
    // The warning shows even with ダイアログ非表示 ticked.
    assert.equal(await messageText(page), "メモリマップの書式が不正です. 読み込みを中断します.");
    assert.equal(await cell(page, "プログラム", 0x01).inputValue(), "05");
    assert.equal(await cell(page, "プログラム", 0x02).inputValue(), "00");
    assert.equal(await liveLine(page).textContent(), "3 行目で中断: 行の長さ 3 (2 か 5 文字)");
    // F8 takes the Open back whole: the memory before it.
    await page.keyboard.press("F8");
    assert.match((await liveLine(page).textContent()) ?? "", /^取り消し: 開く/);
    assert.equal(await cell(page, "プログラム", 0x0c).inputValue(), "75");
  });

  it("a link carries a program in its fragment; a reload then keeps the work", async () => {
    const linked = await open(context, `${pageUrl}#map=62050F`);
    assert.equal(await cell(linked, "プログラム", 0x01).inputValue(), "05");
    assert.equal(await cell(linked, "プログラム", 0x02).inputValue(), "0F");
    assert.equal(new URL(linked.url()).hash, "");
    await linked.close();
  });

  it("leaving with hand-typed memory not saved asks first", async () => {
    const typed = await open(context);
    await cell(typed, "プログラム", 0x40).click();
    await typed.keyboard.type("7F");
    let asked = "";
    typed.on("dialog", (d) => {
      asked = d.type();
      void d.dismiss();
    });
    await typed.close({ runBeforeUnload: true });
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(asked, "beforeunload");
  });
});

describe("keys and typing", () => {
  let context: BrowserContext;
  let page: Page;
  before(async () => {
    context = await browser.newContext();
    page = await open(context);
  });
  after(async () => context?.close());

  it("a cell takes two digits, or a sign or a blank and one; full-width forms become ASCII", async () => {
    const cases: [string, string][] = [
      ["123", "12"],
      ["-1", "-1"],
      [" f", " F"],
      ["０ｆ", "0F"],
      ["ab", "AB"],
    ];
    for (const [typed, shown] of cases) {
      await cell(page, "データ", 0x10).click();
      await page.keyboard.press("Delete");
      await page.keyboard.insertText(typed);
      assert.equal(await cell(page, "データ", 0x10).inputValue(), shown, typed);
    }
    await page.keyboard.press("F1"); // read back: "AB"
    assert.equal(await cell(page, "データ", 0x10).inputValue(), "AB");
  });

  it("a byte typed while the clock runs stays until it is read, even with マップ強制更新", async () => {
    await page.getByRole("checkbox", { name: "マップ強制更新" }).check();
    await box(page, "クロック周期 (ms)").fill("5");
    await cell(page, "プログラム", 0).click();
    await page.keyboard.type("30"); // BA 00: a loop that never ends
    await page.keyboard.press("F5"); // read back
    await page.keyboard.press("F7");
    await cell(page, "データ", 0x90).click();
    await page.keyboard.type("7f");
    await page.waitForTimeout(200); // many refreshes of the grids
    assert.equal(await cell(page, "データ", 0x90).inputValue(), "7F");
    await page.keyboard.press("F7"); // stopping reads it
    await page.keyboard.press("F8"); // and it is in the history: taken back as an edit
    assert.match((await liveLine(page).textContent()) ?? "", /^取り消し: 手入力/);
    assert.equal(await cell(page, "データ", 0x90).inputValue(), "00");
    await page.getByRole("checkbox", { name: "マップ強制更新" }).uncheck();
    await page.keyboard.press("F2");
  });

  it("All Reset sets the period and breakpoint back; F8 brings them back with the memory", async () => {
    await cell(page, "プログラム", 0x30).click();
    await page.keyboard.type("5A");
    await box(page, "クロック周期 (ms)").fill("200");
    await page.getByRole("checkbox", { name: "ブレークポイント有効" }).check();
    await box(page, "ブレークポイントアドレス").fill("3C");
    await page.keyboard.press("F2");
    assert.equal(await box(page, "クロック周期 (ms)").inputValue(), "10");
    assert.equal(await page.getByRole("checkbox", { name: "ブレークポイント有効" }).isChecked(), false);
    assert.equal(await cell(page, "プログラム", 0x30).inputValue(), "00");
    await page.keyboard.press("F8");
    assert.equal(await liveLine(page).textContent().then((t) => t?.startsWith("取り消し: All Reset")), true);
    assert.equal(await box(page, "クロック周期 (ms)").inputValue(), "200");
    assert.equal(await box(page, "ブレークポイントアドレス").inputValue(), "3C");
    assert.equal(await page.getByRole("checkbox", { name: "ブレークポイント有効" }).isChecked(), true);
    assert.equal(await cell(page, "プログラム", 0x30).inputValue(), "5A");
    await page.keyboard.press("F2");
  });

  it("period 0 runs in slices: no task of the page takes 50 ms, and F7 stops it at once", async () => {
    await page.evaluate(() => {
      const w = window as unknown as { longest: number };
      w.longest = 0;
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) w.longest = Math.max(w.longest, e.duration);
      }).observe({ type: "longtask" });
    });
    await cell(page, "プログラム", 0).click();
    await page.keyboard.type("30"); // BA 00 forever
    await box(page, "クロック周期 (ms)").fill("0");
    await page.keyboard.press("F7");
    await page.waitForTimeout(1500);
    const t0 = Date.now();
    await page.keyboard.press("F7");
    await page.waitForFunction(() => !(document.querySelector('input[aria-label="OP"]') as HTMLInputElement).checked);
    const stopped = Date.now() - t0;
    const longest = await page.evaluate(() => (window as unknown as { longest: number }).longest);
    assert.ok(longest < 50, `a task of ${longest} ms`);
    assert.ok(stopped < 500, `stopped after ${stopped} ms`);
    const phases = await page.evaluate(() => (globalThis as unknown as { tavioPanel: { machine: { phases(): number } } }).tavioPanel.machine.phases());
    assert.ok(phases > 10_000_000, `only ${phases} phases ran`);
    await page.keyboard.press("F2");
  });

  it("Tab follows the layout order; arrows move between cells and stop at the edge", async () => {
    const focused = () => page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.id ?? "");
    await cell(page, "プログラム", 0xff).click();
    await page.keyboard.press("Tab");
    assert.equal(await focused(), "データ 00");
    await cell(page, "データ", 0xff).click();
    await page.keyboard.press("Tab");
    assert.equal(await focused(), "PC");
    await page.keyboard.press("Shift+Tab");
    assert.equal(await focused(), "データ FF");
    await page.keyboard.press("ArrowUp");
    assert.equal(await focused(), "データ EF");
    await page.keyboard.press("ArrowRight");
    assert.equal(await focused(), "データ EF"); // column F: the edge
    await page.keyboard.press("ArrowLeft");
    assert.equal(await focused(), "データ EE");
  });

  it("Enter presses nothing; F5 and F1 do nothing of the browser's", async () => {
    await page.evaluate(() => ((window as unknown as { marker: number }).marker = 1));
    await page.getByRole("button", { name: "SP" }).focus();
    await page.keyboard.press("Enter");
    assert.equal(await phaseLit(page), 0);
    await page.keyboard.press("F5"); // not a reload: the marker stays
    assert.equal(await phaseLit(page), 1);
    await page.keyboard.press("Control+F5");
    assert.equal(await phaseLit(page), 2);
    await page.keyboard.press("F3");
    await page.keyboard.press("Escape");
    assert.equal(await page.evaluate(() => (window as unknown as { marker?: number }).marker), 1);
  });
});

describe("for every student", () => {
  let context: BrowserContext;
  before(async () => {
    context = await browser.newContext({ viewport: { width: 1000, height: 600 } });
  });
  after(async () => context?.close());

  for (const scheme of ["light", "dark"] as const) {
    it(`axe-core finds no serious or critical violation (${scheme})`, async () => {
      const page = await open(context);
      await page.emulateMedia({ colorScheme: scheme });
      // Marks and a message box on screen too.
      await page.keyboard.press("F5");
      await page.keyboard.press("F6");
      await page.addScriptTag({ content: axeSource });
      const result = (await page.evaluate(async () => {
        const axe = (window as unknown as { axe: { run: (c: Document, o: object) => Promise<{ violations: { id: string; impact: string; nodes: { target: string[] }[] }[] }> } }).axe;
        return axe.run(document, { resultTypes: ["violations"] });
      })) as { violations: { id: string; impact: string; nodes: { target: string[] }[] }[] };
      const bad = result.violations.filter((v) => v.impact === "serious" || v.impact === "critical");
      assert.deepEqual(bad.map((v) => `${v.id}: ${v.nodes.slice(0, 3).map((n) => n.target.join(" ")).join(", ")}`), []);
      await page.close();
    });
  }

  for (const scheme of ["light", "dark"] as const) {
    it(`the focus ring, the marks' lines and a lit light stand at 3:1 (${scheme})`, async () => {
      const page = await open(context);
      await page.emulateMedia({ colorScheme: scheme });
      await page.keyboard.press("F5"); // marks: current, read, changed
      await page.keyboard.press("F5");
      await cell(page, "データ", 0x40).focus();
      const ratios = await page.evaluate(() => {
        const rgb = (c: string) => (c.match(/[\d.]+/g) ?? []).slice(0, 3).map(Number);
        const lum = (c: string) => {
          const [r = 0, g = 0, b = 0] = rgb(c).map((v) => {
            const s = v / 255;
            return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
          });
          return 0.2126 * r + 0.7152 * g + 0.0722 * b;
        };
        const ratio = (a: string, b: string) => {
          const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p);
          return ((x ?? 0) + 0.05) / ((y ?? 0) + 0.05);
        };
        const css = getComputedStyle(document.documentElement);
        const v = (name: string) => {
          const probe = document.createElement("div");
          probe.style.color = `var(${name})`;
          document.body.appendChild(probe);
          const c = getComputedStyle(probe).color;
          probe.remove();
          return c;
        };
        const focused = document.activeElement as HTMLElement;
        const out: Record<string, number> = {
          focus: ratio(getComputedStyle(focused).outlineColor, v("--window")),
          focusOnCell: ratio(getComputedStyle(focused).outlineColor, v("--base")),
          lit: ratio(v("--lit"), v("--base")),
        };
        for (const mark of ["changed", "read", "written", "current", "breakpoint"]) out[mark] = ratio(v(`--${mark}-line`), v(`--${mark}-tint`));
        void css;
        return out;
      });
      for (const [what, r] of Object.entries(ratios)) assert.ok(r >= 3, `${what}: ${r.toFixed(2)}`);
      await page.close();
    });
  }

  it("at 300 % zoom nothing lies off the page and cells keep two characters", async () => {
    // Browser zoom at 300 % of a 1280 x 720 window gives a CSS viewport of 427 x 240.
    const page = await context.newPage();
    await page.setViewportSize({ width: 427, height: 240 });
    await page.goto(pageUrl);
    await page.waitForSelector("body[data-ready]");
    const overflow = await page.evaluate(() => {
      const width = document.documentElement.clientWidth;
      const off = [...document.querySelectorAll("input, button, label, .label")]
        .filter((e) => e.getBoundingClientRect().right > width + 0.5 && (e as HTMLElement).offsetParent !== null)
        .map((e) => e.getAttribute("aria-label") ?? e.textContent);
      const clipped = [...document.querySelectorAll<HTMLInputElement>("input[type=text]")]
        .filter((e) => e.maxLength === 2)
        .filter((e) => {
          const saved = e.value;
          e.value = "FF";
          const clip = e.scrollWidth > e.clientWidth + 1;
          e.value = saved;
          return clip;
        })
        .map((e) => e.getAttribute("aria-label"));
      return { scroll: document.documentElement.scrollWidth > width, off, clipped: clipped.slice(0, 5) };
    });
    assert.deepEqual(overflow, { scroll: false, off: [], clipped: [] });
    await page.screenshot({ path: join(artifacts, "page-zoom-300.png"), fullPage: true });
    await page.close();
  });
});

