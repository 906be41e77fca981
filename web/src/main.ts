// The page: starts the module, builds the panel from its layout table, and gives the panel
// what a page has instead of a desktop: message boxes as dialogs, downloads for Save and
// 逆アセンブル, the file chooser and dropped files for 開く, a program carried in the link
// (`#map=…`), and the browser's storage, which keeps the work between visits.

import { Panel, type Kept, type PanelHost } from "./panel";
import { startModule } from "./module";
import { SourcePane } from "./source";
import { PhaseLog } from "./log";
import { InstructionReference } from "./reference";
import { PaneWords } from "./words";
import { ExercisePane } from "./exercise";

// One page's work under its own key: two copies opened from different places do not mix.
const storageKey = `tavio-page:${location.pathname}`;
const restoredNote = "前回の状態を復元しました。All Reset (F2) で最初から始められます。";

function readKept(): Kept | null {
  try {
    const text = localStorage.getItem(storageKey);
    if (!text) return null;
    const kept = JSON.parse(text) as Kept;
    if (kept.version !== 1 || !Array.isArray(kept.state) || typeof kept.memory !== "string" || kept.memory.length !== 1024) return null;
    return kept;
  } catch {
    return null; // storage off, or not ours: start clean
  }
}

interface KeptSource {
  text: string;
  bom: boolean;
  name: string;
  open: boolean;
}

function readKeptSource(): KeptSource | null {
  try {
    const text = localStorage.getItem(`${storageKey}:source`);
    return text ? (JSON.parse(text) as KeptSource) : null;
  } catch {
    return null;
  }
}

function writeKeptSource(kept: KeptSource): void {
  try {
    localStorage.setItem(`${storageKey}:source`, JSON.stringify(kept));
  } catch {
    // Storage full or off.
  }
}

// The exercise file opened in the pane, kept so that a reload opens it again.
function readKeptExercise(): { name: string; text: string } | null {
  try {
    const text = localStorage.getItem(`${storageKey}:exercise`);
    return text ? (JSON.parse(text) as { name: string; text: string }) : null;
  } catch {
    return null;
  }
}

function writeKeptExercise(kept: { name: string; text: string }): void {
  try {
    localStorage.setItem(`${storageKey}:exercise`, JSON.stringify(kept));
  } catch {
    // Storage full or off.
  }
}

function writeKept(kept: Kept): void {
  try {
    localStorage.setItem(storageKey, JSON.stringify(kept));
  } catch {
    // Storage full or off: the page goes on without keeping.
  }
}

// A message box: the caption, the text, one OK button; resolves when it closes.
function showMessage(caption: string, text: string, warning: boolean): Promise<void> {
  return new Promise((resolve) => {
    const dialog = document.createElement("dialog");
    dialog.className = warning ? "message warning" : "message";
    dialog.setAttribute("aria-labelledby", "message-caption");
    dialog.setAttribute("aria-describedby", "message-text");
    const title = document.createElement("div");
    title.className = "caption";
    title.id = "message-caption";
    title.textContent = caption;
    const body = document.createElement("p");
    body.id = "message-text";
    body.textContent = text;
    const icon = document.createElement("span");
    icon.className = "icon";
    icon.setAttribute("aria-hidden", "true");
    icon.textContent = warning ? "!" : "i";
    const ok = document.createElement("button");
    ok.type = "button";
    ok.textContent = "OK";
    const row = document.createElement("div");
    row.className = "row";
    row.append(icon, body);
    dialog.append(title, row, ok);
    const previous = document.activeElement as HTMLElement | null;
    ok.addEventListener("click", () => dialog.close());
    dialog.addEventListener("close", () => {
      dialog.remove();
      previous?.focus();
      resolve();
    });
    document.body.appendChild(dialog);
    dialog.showModal();
    ok.focus();
  });
}

// Text to the clipboard: the asynchronous clipboard where the page may write it, else a
// selected text area and the copy command.
function copyText(text: string): void {
  const fallback = () => {
    const area = document.createElement("textarea");
    area.value = text;
    area.setAttribute("aria-hidden", "true");
    area.style.position = "fixed";
    area.style.opacity = "0";
    document.body.appendChild(area);
    area.select();
    document.execCommand("copy");
    area.remove();
  };
  if (navigator.clipboard?.writeText) navigator.clipboard.writeText(text).catch(fallback);
  else fallback();
}

function download(name: string, bytes: Uint8Array): void {
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: "application/octet-stream" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  link.style.display = "none";
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

function chooseFile(input: HTMLInputElement): Promise<File | null> {
  return new Promise((resolve) => {
    input.value = "";
    const done = () => {
      input.removeEventListener("change", done);
      input.removeEventListener("cancel", done);
      resolve(input.files?.[0] ?? null);
    };
    input.addEventListener("change", done);
    input.addEventListener("cancel", done);
    input.click();
  });
}

// The program a link carries: `#map=` and the memory map's text, percent-encoded; or only
// hexadecimal digits, two to a byte from address 000 on.
export function mapFromFragment(hash: string): Uint8Array | null {
  const match = /^#map=(.*)$/s.exec(hash);
  if (!match) return null;
  let text: string;
  try {
    text = decodeURIComponent(match[1] ?? "");
  } catch {
    text = match[1] ?? "";
  }
  if (/^[0-9A-Fa-f]*$/.test(text) && text.length % 2 === 0) {
    const lines: string[] = [];
    for (let i = 0; i < text.length; i += 2) lines.push(text.slice(i, i + 2).toUpperCase());
    text = lines.join("\r\n") + (lines.length ? "\r\n" : "");
  }
  return new TextEncoder().encode(text);
}

async function main(): Promise<void> {
  const module = await startModule();
  const layout = module.panelLayout();
  document.title = layout.caption;

  const fileInput = document.createElement("input");
  fileInput.type = "file";
  fileInput.hidden = true;
  fileInput.setAttribute("aria-hidden", "true");
  fileInput.tabIndex = -1;
  document.body.appendChild(fileInput);

  let saveTimer = 0;
  let panel: Panel | null = null;
  const keep = () => {
    if (panel) writeKept(panel.kept());
    saveTimer = 0;
  };
  const host: PanelHost = {
    message: showMessage,
    download,
    chooseFile: () => chooseFile(fileInput),
    changed: () => {
      if (!saveTimer) saveTimer = window.setTimeout(keep, 200);
    },
  };
  panel = new Panel(module, layout, host);
  const main = document.getElementById("main") ?? document.body;
  const heading = document.createElement("h1");
  heading.textContent = layout.caption;
  main.append(heading, panel.built.root);

  const kept = readKept();
  panel.start(kept);

  // The source pane, beside the panel where there is room, else below it: the editor and the
  // listing, the phase log, the instruction reference (F1 inside the pane).
  const words = new PaneWords(module.wasm);
  let reference: InstructionReference | null = null;
  const help = () => {
    reference ??= new InstructionReference(words);
    reference.open();
  };
  const keptSource = readKeptSource();
  const pane = new SourcePane(module.tavio, module.tavio.notationWords(), {
    load: (text) => panel!.loadSource(text),
    setBreakpoints: (addresses) => panel!.setSourceBreaks(addresses),
    pc: () => panel!.machine.current().address,
    download,
    chooseFile: () => chooseFile(fileInput),
    keep: (text, bom, name) => writeKeptSource({ text, bom, name, open: !pane.element.hidden }),
    note: (text) => panel!.showLiveLine(text, true),
    memory: () => panel!.machine.memory(),
    help,
    exercise: (name, bytes) => {
      const problem = exercise.open(name, bytes);
      if (problem) void showMessage(layout.caption, problem, true);
      return true;
    },
  }, keptSource);
  // The exercise pane, above the editor; the module reads and grades its file.
  const exercise = new ExercisePane(module.tavio, words, {
    source: () => pane.view.state.doc.toString(),
    putStarter: (text, name) => pane.putExample(text, name),
    runOnPanel: (run, note) => panel!.runOnPanel(run, note),
    note: (text) => panel!.showLiveLine(text, true),
    message: (text) => void showMessage(layout.caption, text, true),
    keep: (name, bytes) => writeKeptExercise({ name, text: bytes ? new TextDecoder().decode(bytes) : "" }),
  });
  pane.taskSlot.appendChild(exercise.element);
  const keptExercise = readKeptExercise();
  if (keptExercise?.text) exercise.open(keptExercise.name, new TextEncoder().encode(keptExercise.text), false);
  const log = new PhaseLog(panel.machine.core, words, copyText);
  pane.logSlot.appendChild(log.element);
  pane.element.hidden = !(keptSource?.open ?? false);
  main.classList.add("page");
  main.append(pane.element);
  // While a running clock brings the log more than 8 lines a frame (too fast to read), the
  // log moves every 100 ms rather than at every frame, as the desktop's does; once the clock
  // stops, its last phases show at once.
  let logPhases = 0;
  let logTime = 0;
  const showPane = () => {
    if (pane.element.hidden) return;
    const phases = panel!.machine.phases();
    const now = performance.now();
    if (!panel!.running || Math.abs(phases - logPhases) <= 8 || now - logTime >= 100) {
      log.update();
      logPhases = phases;
      logTime = now;
    }
    pane.follow();
  };
  panel.onRefresh = showPane;
  panel.onHelp = help;
  panel.onSource = () => {
    pane.element.hidden = !pane.element.hidden;
    pane.keepNow();
    if (!pane.element.hidden) {
      showPane();
      pane.view.focus();
    }
  };
  showPane();
  if (kept) {
    const note = document.createElement("p");
    note.className = "restored";
    note.setAttribute("role", "note");
    note.textContent = restoredNote;
    heading.after(note);
  }
  const fromLink = mapFromFragment(location.hash);
  if (fromLink) {
    // Opened once; a reload then restores the work instead of opening the link again.
    history.replaceState(null, "", location.pathname + location.search);
    void panel.openBytes("リンクのプログラム", fromLink);
  }

  const p = panel;
  window.addEventListener("keydown", (e) => p.onKey(e), true);
  document.addEventListener("dragover", (e) => {
    if (e.dataTransfer?.types.includes("Files")) e.preventDefault();
  });
  document.addEventListener("drop", (e) => {
    const file = e.dataTransfer?.files[0];
    if (!file) return;
    e.preventDefault();
    // A source or an exercise goes to the source pane, anything else to the panel's 開く.
    if (/\.(tas|asm|tavx)$/i.test(file.name)) {
      if (pane.element.hidden) p.onSource();
      void pane.openFile(file);
    } else void p.openFile(file);
  });
  window.addEventListener("pagehide", () => {
    keep();
    pane.keepNow();
  });
  document.addEventListener("visibilitychange", () => document.visibilityState === "hidden" && keep());
  window.addEventListener("beforeunload", (e) => {
    keep();
    pane.keepNow();
    if (p.hasUnsavedTyping()) {
      e.preventDefault();
      e.returnValue = "";
    }
  });
  // For the benchmarks, which read the Machine's phase count.
  (globalThis as { tavioPanel?: Panel }).tavioPanel = p;
  // For the e2e tests, which read the log's marker and the pane's state.
  (globalThis as { tavioPane?: unknown }).tavioPane = { pane, log };
  document.body.dataset.ready = "1";
}

void main();
