// The coloured lines under the transparent text area, kept by hand rather than by React: after
// an edit only the lines between the unchanged head and tail are built again (plus tail lines
// whose carried state changed), so a key press in a long file costs what it changes. Every
// token becomes a text node; line numbers come from a CSS counter.
import type { FileType } from "./file-types";
import { LineCache, type CarryState, type LineResult, type Token } from "./highlight";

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

export class ColouredLayer {
  private lines: string[] = [];
  private starts: CarryState[] = [];
  private results: LineResult[] = [];
  private elements: HTMLElement[] = [];
  private current: HTMLElement | null = null;
  private marked: { element: HTMLElement; mark: MatchMark } | null = null;
  private readonly cache: LineCache;

  constructor(
    private readonly root: HTMLElement,
    type: FileType,
  ) {
    this.cache = new LineCache(type);
  }

  update(text: string): void {
    const next = text.split("\n");
    const old = this.lines;
    const oldStarts = this.starts;
    const oldResults = this.results;
    let head = 0;
    while (head < next.length && head < old.length && next[head] === old[head]) head += 1;
    let tail = 0;
    while (
      tail < next.length - head &&
      tail < old.length - head &&
      next[next.length - 1 - tail] === old[old.length - 1 - tail]
    ) {
      tail += 1;
    }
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

  set_cursor_line(line: number): void {
    const element = this.elements[line] ?? null;
    if (element === this.current) return;
    this.current?.classList.remove("is-current");
    element?.classList.add("is-current");
    this.current = element;
  }

  /** The current find match, drawn marked on its line. */
  set_mark(mark: MatchMark | null): void {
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
