// The exercise pane: an exercise file (.tavx, made by `tavio exercise`) opened in the source
// pane shows its task in a pane that folds away and puts its starter in the editor. 採点 runs
// the visible cases on the source in the page and lists them with pass or fail and the
// teacher's hints, and says how many hidden cases the teacher's grading adds; choosing a case
// runs it on the panel's Machine, so that the panel shows where it ended (at the failing
// expectation) and F8 and F9 step back from there. The words are the desktop pane's.

import type { CaseGrade, GradePlan, Machine, Tavio } from "../module/tavio";
import type { ExerciseWords, PaneWords } from "./words";

// The module's exercise files: Tavio.readPlan reads one, GradePlan grades a source and runs a case.
export type ExerciseReader = Pick<Tavio, "readPlan">;

export interface ExerciseHost {
  source(): string;
  putStarter(text: string, name: string): void;
  // A run of a case on the panel's Machine, with its note for the live line.
  runOnPanel(run: (machine: Machine) => void, note: string): void;
  note(text: string): void;
  message(text: string): void;
  keep(name: string, bytes: Uint8Array | null): void;
}

// The task's Markdown as the page shows it: headings, paragraphs, lists, code blocks and
// inline code, every text as text (nothing of the file becomes markup).
export function renderTask(markdown: string): DocumentFragment {
  const out = document.createDocumentFragment();
  const inline = (parent: HTMLElement, text: string) => {
    text.split(/(`[^`]+`)/).forEach((part) => {
      if (part.startsWith("`") && part.endsWith("`") && part.length > 1) {
        const code = document.createElement("code");
        code.textContent = part.slice(1, -1);
        parent.appendChild(code);
      } else if (part) parent.appendChild(document.createTextNode(part));
    });
  };
  const lines = markdown.replace(/\r\n?/g, "\n").split("\n");
  let paragraph: string[] = [];
  let list: HTMLUListElement | null = null;
  const flush = () => {
    if (paragraph.length) {
      const p = document.createElement("p");
      inline(p, paragraph.join(" "));
      out.appendChild(p);
    }
    paragraph = [];
    list = null;
  };
  for (let i = 0; i < lines.length; ++i) {
    const line = lines[i]!;
    if (/^```/.test(line)) {
      flush();
      const pre = document.createElement("pre");
      const code: string[] = [];
      while (++i < lines.length && !/^```/.test(lines[i]!)) code.push(lines[i]!);
      pre.textContent = code.join("\n");
      out.appendChild(pre);
      continue;
    }
    const heading = /^(#{1,6})\s+(.*)$/.exec(line);
    if (heading) {
      flush();
      const h = document.createElement(`h${Math.min(6, heading[1]!.length + 3)}`);
      inline(h, heading[2]!);
      out.appendChild(h);
      continue;
    }
    const item = /^\s*(?:[-*+]|\d+\.)\s+(.*)$/.exec(line);
    if (item) {
      if (paragraph.length) flush();
      if (!list) {
        list = document.createElement("ul");
        out.appendChild(list);
      }
      const li = document.createElement("li");
      inline(li, item[1]!);
      list.appendChild(li);
      continue;
    }
    if (line.trim() === "") flush();
    else {
      list = null;
      paragraph.push(line.trim());
    }
  }
  flush();
  return out;
}

export class ExercisePane {
  readonly element: HTMLDetailsElement;
  private readonly texts: ExerciseWords;
  private readonly summary: HTMLElement;
  private readonly task: HTMLElement;
  private readonly results: HTMLUListElement;
  private readonly hidden: HTMLElement;
  private plan: GradePlan | null = null;
  private last: { image: Uint8Array; seed: number; cases: readonly CaseGrade[] } | null = null;
  private fileName = "";

  constructor(
    private readonly reader: ExerciseReader,
    private readonly words: PaneWords,
    private readonly host: ExerciseHost,
  ) {
    this.texts = words.exerciseWords();
    this.element = document.createElement("details");
    this.element.className = "exercise";
    this.element.open = true;
    this.element.hidden = true;
    this.summary = document.createElement("summary");
    this.summary.textContent = this.texts.title;
    this.task = document.createElement("div");
    this.task.className = "exercise-task";
    this.task.setAttribute("role", "region");
    this.task.setAttribute("aria-label", this.texts.taskName);
    this.task.tabIndex = 0;
    const grade = document.createElement("button");
    grade.type = "button";
    grade.className = "exercise-grade";
    grade.textContent = this.texts.grade;
    grade.title = this.texts.gradeTip;
    grade.addEventListener("click", () => this.grade());
    this.results = document.createElement("ul");
    this.results.className = "exercise-results";
    this.results.setAttribute("aria-label", this.texts.resultsName);
    this.hidden = document.createElement("p");
    this.hidden.className = "exercise-hidden";
    // Read by its text (a fixed name would hide the count from a screen reader).
    this.hidden.title = this.texts.hiddenName;
    const row = document.createElement("div");
    row.className = "exercise-row";
    row.append(grade, this.hidden);
    this.element.append(this.summary, this.task, row, this.results);
  }

  get hasExercise(): boolean {
    return this.plan !== null;
  }

  // Reads an exercise file; "" when it opened, else the message why not. `starter` false when
  // the page restores it (the editor keeps the student's work then).
  open(name: string, bytes: Uint8Array, starter = true): string {
    const safe = name.replace(/^.*[\\/]/, "") || "exercise.tavx";
    const read = this.reader.readPlan({ name: safe, bytes });
    if (!read.plan) return read.error.replace(/^tavio: /, "");
    if (!read.plan.exercise) {
      read.plan.dispose();
      return this.texts.notExercise + name;
    }
    this.plan?.dispose();
    this.plan = read.plan;
    this.fileName = safe;
    this.last = null;
    this.summary.textContent = this.words.exerciseTitle(read.plan.title);
    this.task.replaceChildren(renderTask(read.plan.task));
    this.results.replaceChildren();
    this.hidden.textContent = this.words.hiddenText(read.plan.hiddenCases);
    this.element.hidden = false;
    this.element.open = true;
    this.host.keep(safe, bytes);
    if (starter) this.host.putStarter(read.plan.starter, safe.replace(/\.tavx$/i, "") + ".tas");
    return "";
  }

  // 採点: the source assembled and every visible case run on it, a line each.
  grade(): void {
    const plan = this.plan;
    if (!plan) return;
    const check = plan.check(this.host.source());
    this.results.replaceChildren();
    if (check.assembly.errors > 0) {
      this.last = null;
      const item = document.createElement("li");
      item.textContent = this.words.cannotAssemble(check.assembly.errors);
      this.results.appendChild(item);
      return;
    }
    this.last = { image: check.assembly.image, seed: check.seed, cases: check.cases };
    check.cases.forEach((c, i) => {
      const pass = c.status === "pass";
      const item = document.createElement("li");
      item.className = pass ? "pass" : "fail";
      const choose = document.createElement("button");
      choose.type = "button";
      choose.textContent = this.words.resultLine(pass, c.name, c.reason, c.hints);
      if (!pass) choose.title = this.texts.caseTip;
      choose.addEventListener("click", () => this.chooseCase(i));
      item.appendChild(choose);
      this.results.appendChild(item);
    });
    this.host.note(this.words.gradeNote(check.passed, check.cases.length));
  }

  // Case `index` of the last check on the panel's Machine, from the image and draw it graded.
  chooseCase(index: number): void {
    const plan = this.plan;
    const last = this.last;
    if (!plan || !last || index < 0 || index >= last.cases.length) return;
    let note = "";
    this.host.runOnPanel((machine) => {
      const r = plan.runCase(machine, index, last.image, last.seed);
      note = this.words.caseNote(r.name, r.status === "pass", r.reason);
    }, "");
    this.host.note(note);
  }

  get name(): string {
    return this.fileName;
  }
}
