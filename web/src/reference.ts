// The instruction reference (F1 in the source pane, or its 命令一覧 button): every instruction
// form with its opcodes, its length, its phases and what each phase does, and the flags it
// sets, searchable. The table is the desktop reference's, from the module.

import type { PaneWords, Reference } from "./words";

export class InstructionReference {
  readonly dialog: HTMLDialogElement;
  private readonly search: HTMLInputElement;
  private readonly count: HTMLElement;
  private readonly groups: { element: HTMLTableSectionElement; text: string }[] = [];
  private readonly reference: Reference;

  constructor(private readonly words: PaneWords) {
    const r = (this.reference = words.reference());
    this.dialog = document.createElement("dialog");
    this.dialog.className = "pane-dialog reference";
    this.dialog.setAttribute("aria-labelledby", "reference-title");
    const title = document.createElement("h2");
    title.id = "reference-title";
    title.textContent = r.title;
    const bar = document.createElement("div");
    bar.className = "reference-bar";
    const label = document.createElement("label");
    label.textContent = "検索: ";
    this.search = document.createElement("input");
    this.search.type = "search";
    this.search.setAttribute("aria-label", r.searchName);
    this.search.placeholder = r.searchHint;
    this.search.title = r.searchTip;
    this.search.autocomplete = "off";
    this.search.spellcheck = false;
    label.appendChild(this.search);
    this.count = document.createElement("span");
    this.count.className = "reference-count";
    this.count.setAttribute("role", "status");
    this.count.setAttribute("aria-label", r.countName);
    const close = document.createElement("button");
    close.type = "button";
    close.textContent = "閉じる";
    close.addEventListener("click", () => this.dialog.close());
    bar.append(label, this.count, close);

    const scroller = document.createElement("div");
    scroller.className = "reference-rows";
    const table = document.createElement("table");
    table.setAttribute("aria-label", r.listName);
    const caption = document.createElement("caption");
    caption.className = "visually-hidden";
    caption.textContent = r.listDescription;
    const thead = document.createElement("thead");
    const headRow = document.createElement("tr");
    for (const c of r.columns) {
      const th = document.createElement("th");
      th.scope = "col";
      th.textContent = c;
      headRow.appendChild(th);
    }
    thead.appendChild(headRow);
    table.append(caption, thead);
    for (const e of r.entries) {
      const group = document.createElement("tbody");
      const row = document.createElement("tr");
      row.className = "reference-entry";
      [e.form, e.opcodes, String(e.bytes), e.phases, e.flags].forEach((text, i) => {
        const cell = document.createElement(i === 0 ? "th" : "td");
        if (i === 0) (cell as HTMLTableCellElement).scope = "row";
        cell.textContent = text;
        row.appendChild(cell);
      });
      const detail = document.createElement("tr");
      detail.className = "reference-detail";
      const cell = document.createElement("td");
      cell.colSpan = r.columns.length;
      const list = document.createElement("ul");
      for (const line of e.lines) {
        const item = document.createElement("li");
        item.textContent = line;
        list.appendChild(item);
      }
      cell.appendChild(list);
      detail.appendChild(cell);
      group.append(row, detail);
      table.appendChild(group);
      this.groups.push({ element: group, text: [e.form, e.opcodes, String(e.bytes), e.phases, e.flags, ...e.lines].join("\n").toLowerCase() });
    }
    scroller.appendChild(table);
    this.dialog.append(title, bar, scroller);
    this.search.addEventListener("input", () => this.filter(this.search.value));
    // Esc closes, also from the search box (where the browser would only empty it).
    this.dialog.addEventListener("keydown", (e) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      this.dialog.close();
    });
    this.filter("");
  }

  // Shows only the entries whose text (any column, any phase) holds `text`, ignoring case.
  filter(text: string): number {
    const wanted = text.trim().toLowerCase();
    let shown = 0;
    for (const g of this.groups) {
      const match = wanted === "" || g.text.includes(wanted);
      g.element.hidden = !match;
      shown += match ? 1 : 0;
    }
    this.count.textContent = this.words.referenceCount(shown);
    return shown;
  }

  open(): void {
    if (!this.dialog.isConnected) document.body.appendChild(this.dialog);
    if (!this.dialog.open) this.dialog.showModal();
    this.search.focus();
    this.search.select();
  }
}
