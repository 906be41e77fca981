// The panel's controls as DOM elements, placed from the layout table the desktop panel is built
// from. Positions are dialog units: a horizontal unit is a quarter of the panel font's average
// letter width, a vertical one an eighth of its height, measured here as the desktop measures
// them, so the page keeps the panel's proportions with whatever font the browser has.
//
// Each top-level frame of the table, and the buttons outside any frame, form a group: wide
// enough, the groups lie where the table puts them; narrower (a phone, or browser zoom), they
// flow one after another, each keeping its own layout, so nothing lies off the page.

import type { ControlRow, PanelLayout } from "./module";

export const StyleBorder = 1 << 0;
export const StyleUpperCase = 1 << 1;
export const StyleTabStop = 1 << 2;
export const StyleAutoHScroll = 1 << 3;
export const StyleDisabled = 1 << 4;
export const StyleFixedPitch = 1 << 5;
export const StyleSelectOnClick = 1 << 6;

export interface Control {
  row: ControlRow;
  index: number; // position in the layout order
  element: HTMLElement; // the input, button or label
}

// A control the page adds (step back, the source pane): kind, caption, rectangle, name, tip.
export interface ExtraControl {
  key: string;
  caption: string;
  x: number;
  y: number;
  cx: number;
  cy: number;
  name: string;
  tip: string;
}

interface Rect {
  x: number;
  y: number;
  cx: number;
  cy: number;
}

function inside(inner: Rect, outer: Rect): boolean {
  return (
    inner.x >= outer.x &&
    inner.y >= outer.y &&
    inner.x + inner.cx <= outer.x + outer.cx &&
    inner.y + inner.cy <= outer.y + outer.cy
  );
}

function rectOf(row: ControlRow): Rect {
  return { x: row[3], y: row[4], cx: row[5], cy: row[6] };
}

// Dialog-unit sizes of the panel font, as the desktop finds them: the average advance of the
// 52 letters A-Z a-z (rounded), and the font's height.
export function measureUnits(font: string): { baseX: number; baseY: number } {
  const canvas = document.createElement("canvas");
  const context = canvas.getContext("2d");
  if (!context) return { baseX: 7, baseY: 13 };
  context.font = font;
  const letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const metrics = context.measureText(letters);
  const baseX = Math.floor((metrics.width + 26) / 52);
  const height = Math.ceil(metrics.fontBoundingBoxAscent + metrics.fontBoundingBoxDescent);
  return {
    baseX: baseX > 0 ? baseX : 7,
    baseY: height > 0 ? height : 13,
  };
}

function fontList(families: string[], generic: string): string {
  return families.map((f) => `"${f}"`).join(", ") + ", " + generic;
}

export interface BuiltPanel {
  root: HTMLElement;
  controls: Control[]; // layout order
  byId: Map<number, Control>;
  extras: Map<string, HTMLButtonElement>;
  tabOrder: HTMLElement[]; // every control Tab reaches, in layout order, then the page's own
  labelFont: string; // the live line's font, for fitting its text
  liveLineWidth: number; // in CSS pixels at 100 % zoom
}

export function buildPanel(
  layout: PanelLayout,
  extras: ExtraControl[],
  extraHeight: number,
): BuiltPanel {
  const pointPx = (layout.pointSize * 96) / 72;
  const panelFont = `${pointPx}px ${fontList(layout.fontFamilies, "sans-serif")}`;
  const fixedFont = fontList(layout.fixedFamilies, "monospace");
  const { baseX, baseY } = measureUnits(panelFont);
  const ux = baseX / 4;
  const uy = baseY / 8;

  const root = document.createElement("div");
  root.className = "panel";
  root.style.setProperty("--ux", `${ux}px`);
  root.style.setProperty("--uy", `${uy}px`);
  root.style.setProperty("--panel-font", fontList(layout.fontFamilies, "sans-serif"));
  root.style.setProperty("--fixed-font", fixedFont);
  root.style.setProperty("--font-size", `${pointPx}px`);
  const cy = layout.cy + extraHeight;
  root.style.setProperty("--panel-width", `${layout.cx * ux}px`);
  root.style.setProperty("--panel-height", `${cy * uy}px`);

  // The groups: top-level frames, then one for what lies outside every frame.
  const rows = layout.controls;
  const frames = rows
    .map((row, index) => ({ row, index }))
    .filter(({ row }) => row[0] === "frame")
    .filter(({ row }) => !rows.some((other) => other !== row && other[0] === "frame" && inside(rectOf(row), rectOf(other))));
  interface Group {
    rect: Rect;
    element: HTMLElement;
    first: number;
  }
  const groups: Group[] = frames.map(({ row, index }) => {
    const element = document.createElement("div");
    element.className = "group framed";
    element.setAttribute("role", "group");
    return { rect: rectOf(row), element, first: index };
  });
  const groupOf = (r: Rect): Group | undefined => groups.find((g) => inside(r, g.rect));
  // Everything else: its bounding box, the page's own controls included.
  const loose = rows.map((row, index) => ({ row, index })).filter(({ row }) => !groupOf(rectOf(row)));
  const looseRects: Rect[] = [...loose.map(({ row }) => rectOf(row)), ...extras];
  if (looseRects.length === 0) looseRects.push({ x: 0, y: layout.cy, cx: 0, cy: 0 });
  const lx = Math.min(...looseRects.map((r) => r.x));
  const ly = Math.min(...looseRects.map((r) => r.y));
  const looseGroup: Group = {
    rect: {
      x: lx,
      y: ly,
      cx: Math.max(...looseRects.map((r) => r.x + r.cx)) - lx,
      cy: Math.max(...looseRects.map((r) => r.y + r.cy)) - ly,
    },
    element: document.createElement("div"),
    first: loose[0]?.index ?? rows.length,
  };
  looseGroup.element.className = "group";
  groups.push(looseGroup);
  for (const g of groups) {
    g.element.style.setProperty("--x", String(g.rect.x));
    g.element.style.setProperty("--y", String(g.rect.y));
    g.element.style.setProperty("--cx", String(g.rect.cx));
    g.element.style.setProperty("--cy", String(g.rect.cy));
  }
  // In the document, groups follow the layout order of their first control.
  rows.forEach((row, index) => {
    const g = groupOf(rectOf(row));
    if (g && index < g.first) g.first = index;
  });
  for (const g of [...groups].sort((a, b) => a.first - b.first)) root.appendChild(g.element);

  // Inside a group, a control takes the grid cells of its rectangle: one grid track per dialog
  // unit. Grid items are not positioned boxes, so the browser paints hundreds of cells as one
  // layer (positioned ones would each be a layer of their own, walked at every frame).
  const place = (element: HTMLElement, r: Rect, group: Group) => {
    element.style.gridColumn = `${r.x - group.rect.x + 1} / span ${Math.max(1, r.cx)}`;
    element.style.gridRow = `${r.y - group.rect.y + 1} / span ${Math.max(1, r.cy)}`;
    group.element.appendChild(element);
  };

  const controls: Control[] = [];
  const byId = new Map<number, Control>();
  const domId = (id: number) => `c${id}`;
  rows.forEach((row, index) => {
    const [kind, id, caption, , , , , style, name, tip, buddy] = row;
    const group = groupOf(rectOf(row)) ?? looseGroup;
    let element: HTMLElement;
    switch (kind) {
      case "frame": {
        const frameGroup = frames.find((f) => f.index === index);
        if (frameGroup) {
          // The group itself is the frame: its caption names it.
          const legend = document.createElement("span");
          legend.className = "legend";
          legend.textContent = caption;
          legend.id = `g${index}`;
          group.element.prepend(legend);
          group.element.setAttribute("aria-labelledby", legend.id);
          element = legend;
          break;
        }
        element = document.createElement("div");
        element.className = "frame";
        element.setAttribute("role", "group");
        const legend = document.createElement("span");
        legend.className = "legend";
        legend.textContent = caption;
        legend.id = `g${index}`;
        element.appendChild(legend);
        element.setAttribute("aria-labelledby", legend.id);
        place(element, rectOf(row), group);
        break;
      }
      case "label": {
        if (buddy >= 0) {
          const label = document.createElement("label");
          label.htmlFor = domId(buddy);
          element = label;
        } else {
          element = document.createElement("div");
        }
        element.className = "label";
        if (style & StyleFixedPitch) element.classList.add("fixed");
        element.textContent = caption;
        if (buddy < 0 && name && name !== caption) element.setAttribute("aria-label", name);
        if (buddy < 0 && style & StyleFixedPitch) element.setAttribute("aria-hidden", "true");
        place(element, rectOf(row), group);
        break;
      }
      case "edit": {
        const input = document.createElement("input");
        input.type = "text";
        input.className = "edit";
        if (style & StyleBorder) input.classList.add("border");
        if (style & StyleFixedPitch) input.classList.add("fixed");
        if (style & StyleUpperCase) input.classList.add("upper");
        input.autocomplete = "off";
        input.spellcheck = false;
        input.setAttribute("autocapitalize", style & StyleUpperCase ? "characters" : "off");
        input.setAttribute("autocorrect", "off");
        if (!(style & StyleAutoHScroll)) input.maxLength = 2;
        input.setAttribute("inputmode", style & StyleUpperCase ? "text" : "numeric");
        element = input;
        place(element, rectOf(row), group);
        break;
      }
      case "check": {
        const label = document.createElement("label");
        label.className = "check";
        const box = document.createElement("input");
        box.type = "checkbox";
        box.id = domId(id);
        const text = document.createElement("span");
        text.textContent = caption;
        label.append(box, text);
        if (name && name !== caption) box.setAttribute("aria-label", name);
        if (tip) label.title = tip;
        place(label, rectOf(row), group);
        element = box;
        break;
      }
      case "button": {
        const button = document.createElement("button");
        button.type = "button";
        button.className = "button";
        button.textContent = caption;
        element = button;
        place(element, rectOf(row), group);
        break;
      }
      case "light": {
        const light = document.createElement("input");
        light.type = "radio";
        light.disabled = true;
        light.className = "light";
        light.tabIndex = -1;
        element = light;
        place(element, rectOf(row), group);
        break;
      }
      default:
        element = document.createElement("div");
    }
    if (kind !== "check" && kind !== "frame" && id >= 0) element.id = domId(id);
    if ((kind === "edit" || kind === "button" || kind === "light") && name) element.setAttribute("aria-label", name);
    if (tip && kind !== "check" && kind !== "frame") element.title = tip;
    const control = { row, index, element };
    controls.push(control);
    if (id >= 0) byId.set(id, control);
  });

  const extraButtons = new Map<string, HTMLButtonElement>();
  for (const extra of extras) {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "button";
    button.textContent = extra.caption;
    button.setAttribute("aria-label", extra.name);
    button.title = extra.tip;
    place(button, extra, looseGroup);
    extraButtons.set(extra.key, button);
  }

  const tabOrder: HTMLElement[] = controls
    .filter((c) => c.row[7] & StyleTabStop && c.row[0] !== "light")
    .map((c) => c.element);
  tabOrder.push(...extraButtons.values());

  const live = byId.get(layout.ids["liveLine"] ?? -1);
  const liveWidth = live ? live.row[5] * ux : 300;
  return {
    root,
    controls,
    byId,
    extras: extraButtons,
    tabOrder,
    labelFont: panelFont,
    liveLineWidth: liveWidth,
  };
}
