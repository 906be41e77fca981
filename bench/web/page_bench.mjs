// The page's speed in Debian's headless Chromium, side by side in one run:
//   - period 0: phases per second of the page's clock against the module's batch runner under
//     node, on tests/cli/data/loop.map (ADD ACC,(80); BA 00);
//   - the 1 ms clock: processor time of Chromium's renderer and GPU processes over the run,
//     against the desktop panel and its X server at the same period (bench/panel's
//     tavio_panel_clock_cpu, when it is given);
//   - first paint of build/web/tavio.html opened from disk;
//   - the size of the whole file, gzipped.
//
//   node bench/web/page_bench.mjs [--seconds S] [--page build/web/tavio.html]
//       [--module build/web/module/tavio.cjs] [--desktop build/release/bench/panel/tavio_panel_clock_cpu]
//       [--profile]
// With --profile, where the renderer's main thread spends a frame of the 1 ms clock: the parts
// of the frame's lifecycle in ms per frame, from a 2 s trace of Chromium (tracing costs some
// time of its own, so these add up to more than the run without it).
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { gzipSync } from "node:zlib";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const require = createRequire(join(root, "web/package.json"));
const { chromium } = require("playwright-core");

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && args[i + 1] ? args[i + 1] : fallback;
};
const seconds = Number(option("--seconds", "10"));
const pagePath = resolve(option("--page", join(root, "build/web/tavio.html")));
const modulePath = resolve(option("--module", join(root, "build/web/module/tavio.cjs")));
const desktop = option("--desktop", join(root, "build/release/bench/panel/tavio_panel_clock_cpu"));
const emulator = option("--emulator", join(root, "build/release/panel/tavio-emulator"));
const loopMap = readFileSync(join(root, "tests/cli/data/loop.map"));

// The module's batch runner under node: the best of slices of 20 M phases over `s` seconds.
async function moduleRate(s) {
  const { loadTavio } = require(modulePath);
  const tavio = await loadTavio();
  const machine = tavio.createMachine();
  machine.loadMap(loopMap);
  let best = 0;
  const end = performance.now() + s * 1000;
  do {
    const t0 = performance.now();
    const ran = machine.runPhases(20_000_000);
    const took = (performance.now() - t0) / 1000;
    if (ran !== 20_000_000) throw new Error("the loop halted");
    best = Math.max(best, ran / took);
  } while (performance.now() < end);
  return best;
}

// Processor seconds of a process so far, from /proc.
function cpuSeconds(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = text.slice(text.lastIndexOf(")") + 2).split(" ");
    return (Number(fields[11]) + Number(fields[12])) / 100; // utime, stime at 100 ticks/s
  } catch {
    return 0;
  }
}

// Chromium's renderer and GPU processes: this process's descendants with those types.
function chromiumChildren(ancestor) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      const cmd = readFileSync(`/proc/${entry}/cmdline`, "utf8");
      children.set(Number(entry), { ppid, cmd });
    } catch {
      // gone meanwhile
    }
  }
  const mine = new Set([ancestor]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const [pid, { ppid }] of children)
      if (!mine.has(pid) && mine.has(ppid)) {
        mine.add(pid);
        grew = true;
      }
  }
  // Chromium's own interface (a --top-chrome-webui renderer, busy even when headless) is not
  // the page's.
  return [...mine].filter((pid) => {
    const cmd = children.get(pid)?.cmd ?? "";
    return /--type=(renderer|gpu-process)/.test(cmd) && !cmd.includes("--top-chrome-webui");
  });
}

async function openPage(browser, url) {
  const page = await browser.newPage({ viewport: { width: 1000, height: 600 } });
  await page.goto(url);
  await page.waitForSelector("body[data-ready]");
  const box = page.getByRole("dialog");
  if (await box.count()) await box.getByRole("button", { name: "OK" }).click();
  return page;
}

async function clockRun(page, period, s) {
  await page.getByRole("textbox", { name: "クロック周期 (ms)" }).fill(String(period));
  await page.keyboard.press("F1");
  const t0 = performance.now();
  await page.keyboard.press("F7");
  await page.waitForTimeout(s * 1000);
  await page.keyboard.press("F7");
  const took = (performance.now() - t0) / 1000;
  const phases = await page.evaluate(() => globalThis.tavioPanel.machine.phases());
  return { phases, took };
}

// The main thread's time per frame with the 1 ms clock running, by part of the frame.
async function profile(page) {
  const parts = {
    FunctionCall: "script (the clock's frame callback)",
    UpdateLayoutTree: "style",
    Layout: "layout",
    PrePaint: "pre-paint",
    Paint: "paint",
    Layerize: "layerize",
    "ProxyMain::BeginMainFrame::commit": "commit to the compositor",
    "EventHandler::handleMouseMoveEvent": "hover update after layout (a hit test)",
  };
  await clockStart(page, 1);
  await page.waitForTimeout(500);
  const browser = page.context().browser();
  await browser.startTracing(page, { categories: ["devtools.timeline", "blink", "toplevel", "cc"] });
  await page.waitForTimeout(2000);
  const trace = JSON.parse((await browser.stopTracing()).toString());
  await page.keyboard.press("F7");
  const threads = new Map();
  for (const e of trace.traceEvents)
    if (e.ph === "M" && e.name === "thread_name") threads.set(`${e.pid}:${e.tid}`, e.args.name);
  const sums = {};
  let frames = 0;
  let total = 0;
  for (const e of trace.traceEvents) {
    if (e.ph !== "X" || threads.get(`${e.pid}:${e.tid}`) !== "CrRendererMain") continue;
    if (e.name === "ProxyMain::BeginMainFrame") {
      ++frames;
      total += e.dur / 1000;
    }
    if (e.name in parts) sums[e.name] = (sums[e.name] ?? 0) + e.dur / 1000;
  }
  const rows = Object.entries(parts).map(([name, what]) => `  ${((sums[name] ?? 0) / frames).toFixed(2).padStart(6)} ms  ${what}`);
  return `renderer main thread per frame of the 1 ms clock (${frames} frames traced): ${(total / frames).toFixed(2)} ms in all, of which\n${rows.join("\n")}`;
}

async function clockStart(page, period) {
  await page.getByRole("textbox", { name: "クロック周期 (ms)" }).fill(String(period));
  await page.keyboard.press("F1");
  await page.keyboard.press("F7");
}

const url = `${pathToFileURL(pagePath).href}#map=${encodeURIComponent(loopMap.toString("latin1"))}`;
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true });
try {
  // First paint, from a fresh page each time: the best of five.
  let paint = Infinity;
  for (let i = 0; i < 5; ++i) {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(pathToFileURL(pagePath).href);
    await page.waitForSelector("body[data-ready]");
    const fcp = await page.evaluate(
      () =>
        new Promise((done) =>
          requestAnimationFrame(() =>
            done(performance.getEntriesByType("paint").find((e) => e.name === "first-contentful-paint")?.startTime ?? NaN),
          ),
        ),
    );
    paint = Math.min(paint, fcp);
    await context.close();
  }

  const page = await openPage(browser, url);
  const node = await moduleRate(Math.min(seconds, 5));
  const fast = await clockRun(page, 0, Math.min(seconds, 5));
  const pageRate = fast.phases / fast.took;

  // The 1 ms clock: renderer and GPU processes over the run.
  const pids = chromiumChildren(process.pid);
  const before = pids.map(cpuSeconds);
  const slow = await clockRun(page, 1, seconds);
  const cpu = pids.map(cpuSeconds).reduce((sum, t, i) => sum + t - (before[i] ?? 0), 0);

  let profileLine = "";
  if (args.includes("--profile")) profileLine = await profile(page);

  // The floor of this browser: a page that changes one line of text on every frame.
  const floorPage = await browser.newPage();
  await floorPage.setContent("<div id=x></div>");
  await floorPage.evaluate(() => {
    const x = document.getElementById("x");
    let n = 0;
    const frame = () => {
      x.textContent = String(n++);
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  const floorPids = chromiumChildren(process.pid);
  const floorBefore = floorPids.map(cpuSeconds);
  await floorPage.waitForTimeout(seconds * 1000);
  const floorCpu = floorPids.map(cpuSeconds).reduce((sum, t, i) => sum + t - (floorBefore[i] ?? 0), 0);
  await floorPage.close();

  let desktopLine = "desktop panel: not measured (no --desktop program)";
  try {
    const out = execFileSync(desktop, ["--seconds", String(seconds), "--rounds", "1", "--period", "1", `panel=${emulator}`], {
      encoding: "utf8",
      stdio: ["ignore", "pipe", "inherit"],
    });
    desktopLine = `desktop panel + X at 1 ms (tavio_panel_clock_cpu):\n${out.trim()}`;
  } catch (e) {
    desktopLine = `desktop panel: not measured (${e.message.split("\n")[0]})`;
  }

  const html = readFileSync(pagePath);
  console.log(`first contentful paint from file:// (best of 5): ${paint.toFixed(0)} ms (bound 1000 ms)`);
  console.log(`tavio.html: ${html.length} bytes, ${gzipSync(html, { level: 9 }).length} gzipped (bound 600 KB)`);
  console.log(`period 0, loop.map: page ${(pageRate / 1e6).toFixed(0)} M phases/s, module under node ${(node / 1e6).toFixed(0)} M phases/s: ${(pageRate / node).toFixed(2)}x (target at least 0.25x)`);
  console.log(
    `1 ms clock, ${slow.took.toFixed(1)} s: ${(slow.phases / slow.took).toFixed(1)} ticks/s, renderer + GPU ${((100 * cpu) / slow.took).toFixed(1)} % of a core (${pids.length} processes)`,
  );
  console.log(`for comparison, a page changing one line of text each frame: renderer + GPU ${((100 * floorCpu) / seconds).toFixed(1)} % of a core`);
  console.log(desktopLine);
  if (profileLine) console.log(profileLine);
} finally {
  await browser.close();
}
