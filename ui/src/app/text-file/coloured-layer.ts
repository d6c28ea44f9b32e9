// The coloured lines under the transparent text area, kept by hand rather than by React: after
// an edit only the lines between the unchanged head and tail are coloured again (plus tail lines
// whose carried state changed), so a key press in a long file costs what it changes. Every
// token becomes a text node; line numbers come from a CSS counter. Unwrapped lines are all one
// line tall, so only those around the visible part of the scrolling box are in the document
// (a long file used to build tens of thousands of line elements on opening); wrapped lines
// have heights only layout knows, so each has its element.
import type { FileType } from "./file-types";
import { LineCache, type CarryState, type LineResult, type Token } from "./highlight";
import { unchanged_ends } from "../../lib/unchanged-ends";

export interface MatchMark {
  line: number;
  from: number;
  to: number;
}

function append_tokens(target: HTMLElement, tokens: readonly Token[]): void {
  for (const token of tokens) {
    if (token.text === "") continue;
    if (token.cls === null) {
      target.appendChild(document.createTextNode(token.text));
    } else {
      const span = document.createElement("span");
      span.className = `tk-${token.cls}`;
      span.textContent = token.text;
      target.appendChild(span);
    }
  }
}

/** The tokens of a line with the characters from..to cut out into a marked run. */
function fill_line(element: HTMLElement, result: LineResult, mark: MatchMark | null): void {
  element.textContent = "";
  if (mark === null) {
    append_tokens(element, result.tokens);
    return;
  }
  let at = 0;
  for (const token of result.tokens) {
    const end = at + token.text.length;
    const from = Math.max(at, Math.min(end, mark.from));
    const to = Math.max(from, Math.min(end, mark.to));
    append_tokens(element, [{ text: token.text.slice(0, from - at), cls: token.cls }]);
    if (to > from) {
      const marked = document.createElement("mark");
      marked.className = "nb-texted-mark";
      append_tokens(marked, [{ text: token.text.slice(from - at, to - at), cls: token.cls }]);
      element.appendChild(marked);
    }
    append_tokens(element, [{ text: token.text.slice(to - at), cls: token.cls }]);
    at = end;
  }
}

/** Lines built above and below the visible ones when lines are windowed. */
const OVERSCAN = 40;

export class ColouredLayer {
  private lines: string[] = [];
  private starts: CarryState[] = [];
  private results: LineResult[] = [];
  /** Wrapped: an element per line. Windowed: the window's lines, from line `first`. */
  private elements: HTMLElement[] = [];
  private first = 0;
  private rowHeight = 0;
  private cursorLine = -1;
  private mark: MatchMark | null = null;
  private current: HTMLElement | null = null;
  private marked: { element: HTMLElement; mark: MatchMark } | null = null;
  private readonly cache: LineCache;
  private readonly lineBox: HTMLElement;
  private readonly ruler: HTMLElement | null = null;
  private readonly on_scroll = () => this.place_window(false);
  private readonly resized: ResizeObserver | null = null;

  /** `scrollBox`: the box the lines scroll in, given when they do not wrap. */
  constructor(
    private readonly root: HTMLElement,
    type: FileType,
    private readonly scrollBox: HTMLElement | null = null,
  ) {
    this.cache = new LineCache(type);
    this.lineBox = root;
    if (scrollBox !== null) {
      this.lineBox = document.createElement("div");
      this.lineBox.className = "nb-texted-window";
      // The longest line keeps the sheet as wide as the text area's text.
      this.ruler = document.createElement("div");
      this.ruler.className = "nb-texted-ruler";
      root.append(this.lineBox, this.ruler);
      scrollBox.addEventListener("scroll", this.on_scroll, { passive: true });
      if (typeof ResizeObserver === "function") {
        this.resized = new ResizeObserver(this.on_scroll);
        this.resized.observe(scrollBox);
      }
    }
  }

  get windowed(): boolean {
    return this.scrollBox !== null;
  }

  dispose(): void {
    this.scrollBox?.removeEventListener("scroll", this.on_scroll);
    this.resized?.disconnect();
  }

  update(text: string): void {
    const next = text.split("\n");
    const old = this.lines;
    const oldStarts = this.starts;
    const oldResults = this.results;
    const { head, tail } = unchanged_ends(next.length, old.length, (x, y) => next[x] === old[y]);
    const changedEnd = next.length - tail;
    const shift = old.length - next.length;
    const starts = oldStarts.slice(0, head);
    const results = oldResults.slice(0, head);
    let state: CarryState = head === 0 ? "" : (oldResults[head - 1] as LineResult).end;
    let line = head;
    // Past the changed lines, a line that starts in its old state keeps its old result.
    for (; line < next.length; line += 1) {
      if (line >= changedEnd && oldStarts[line + shift] === state) break;
      starts.push(state);
      const result = this.cache.line(next[line] as string, state);
      results.push(result);
      state = result.end;
    }
    const recoloured = line;
    for (; line < next.length; line += 1) {
      starts.push(oldStarts[line + shift] as CarryState);
      results.push(oldResults[line + shift] as LineResult);
    }
    this.lines = next;
    this.starts = starts;
    this.results = results;
    this.cursorLine = -1;
    this.mark = null;
    if (this.ruler !== null) {
      let longest = "";
      for (const each of next) if (each.length > longest.length) longest = each;
      this.ruler.textContent = longest;
      this.place_window(true);
      return;
    }

    const keptTail = this.elements.slice(old.length - tail);
    for (const element of this.elements.slice(head, old.length - tail)) element.remove();
    const fresh: HTMLElement[] = [];
    const fragment = document.createDocumentFragment();
    for (let i = head; i < changedEnd; i += 1) {
      const element = document.createElement("div");
      element.className = "nb-texted-line";
      fill_line(element, results[i] as LineResult, null);
      fragment.appendChild(element);
      fresh.push(element);
    }
    this.root.insertBefore(fragment, keptTail[0] ?? null);
    for (let i = changedEnd; i < recoloured; i += 1) {
      fill_line(keptTail[i - changedEnd] as HTMLElement, results[i] as LineResult, null);
    }
    this.elements = [...this.elements.slice(0, head), ...fresh, ...keptTail];
    this.current?.classList.remove("is-current");
    this.current = null;
    this.marked = null;
  }

  /** Builds the lines around the visible part again; `force` even when that part is the same. */
  place_window(force: boolean): void {
    const box = this.scrollBox;
    if (box === null) return;
    const style = getComputedStyle(this.root);
    if (force) this.rowHeight = 0;
    const guess = this.rowHeight || parseFloat(style.lineHeight) || 22;
    const padTop = parseFloat(style.paddingTop) || 0;
    const count = this.lines.length;
    const first = Math.max(
      0,
      Math.min(count, Math.floor((box.scrollTop - padTop) / guess) - OVERSCAN),
    );
    const end = Math.min(count, first + Math.ceil(box.clientHeight / guess) + 2 * OVERSCAN);
    if (!force && first === this.first && end === first + this.elements.length) return;
    const fragment = document.createDocumentFragment();
    const elements: HTMLElement[] = [];
    for (let i = first; i < end; i += 1) {
      const element = document.createElement("div");
      element.className = i === this.cursorLine ? "nb-texted-line is-current" : "nb-texted-line";
      fill_line(element, this.results[i] as LineResult, this.mark?.line === i ? this.mark : null);
      fragment.appendChild(element);
      elements.push(element);
    }
    this.lineBox.replaceChildren(fragment);
    this.lineBox.style.counterReset = `te-line ${first}`;
    // Line boxes are laid out in whole layout units, as the text area's are: a line's own height
    // places the window where the text area draws that line, however far down.
    this.rowHeight = elements[0]?.getBoundingClientRect().height || guess;
    this.root.style.height = `${count * this.rowHeight}px`;
    this.lineBox.style.transform = `translateY(${first * this.rowHeight}px)`;
    this.first = first;
    this.elements = elements;
  }

  set_cursor_line(line: number): void {
    if (this.windowed) {
      if (line === this.cursorLine) return;
      this.elements[this.cursorLine - this.first]?.classList.remove("is-current");
      this.elements[line - this.first]?.classList.add("is-current");
      this.cursorLine = line;
      return;
    }
    const element = this.elements[line] ?? null;
    if (element === this.current) return;
    this.current?.classList.remove("is-current");
    element?.classList.add("is-current");
    this.current = element;
  }

  /** The current find match, drawn marked on its line. */
  set_mark(mark: MatchMark | null): void {
    if (this.windowed) {
      for (const line of [this.mark?.line, mark?.line]) {
        const element = line === undefined ? undefined : this.elements[line - this.first];
        const result = line === undefined ? undefined : this.results[line];
        if (element !== undefined && result !== undefined) {
          fill_line(element, result, mark?.line === line ? mark : null);
        }
      }
      this.mark = mark;
      return;
    }
    const previous = this.marked;
    if (previous !== null) {
      const index = this.elements.indexOf(previous.element);
      const result = this.results[index];
      if (result !== undefined) fill_line(previous.element, result, null);
    }
    this.marked = null;
    if (mark === null) return;
    const element = this.elements[mark.line];
    const result = this.results[mark.line];
    if (element === undefined || result === undefined) return;
    fill_line(element, result, mark);
    this.marked = { element, mark };
  }
}
