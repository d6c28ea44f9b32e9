// What is typed between a shortcut and the field it leads to (the new page's title, the palette's
// search): a hidden field takes it meanwhile, however long the way there takes, and replays it in
// that field once it has the focus, Enter and Tab included (Enter in a new page's title goes on to
// its body).

// How long the text still waits for its field once the shortcut's work has ended.
const TEXT_WAIT_MS = 2000;

type Step = { text: string } | { key: "Enter" | "Tab"; shiftKey: boolean };

/** Whether typing goes into the element. */
export function takes_text(element: Element | null): element is HTMLElement {
  if (element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement) return true;
  return element instanceof HTMLElement && element.isContentEditable;
}

export class TypedText {
  private readonly field: HTMLTextAreaElement;
  private readonly steps: Step[] = [];
  private ended = false;
  private stops: (() => void)[] = [];

  /** Takes the focus at once, so the next key lands here and not in what had it. */
  constructor(doc: Document) {
    const field = doc.createElement("textarea");
    field.setAttribute("aria-hidden", "true");
    field.tabIndex = -1;
    field.style.cssText =
      "position:fixed;left:0;top:0;width:1px;height:1px;opacity:0;pointer-events:none;border:0";
    doc.body.append(field);
    field.focus();
    this.field = field;
    const on_key = (event: KeyboardEvent) => {
      if (event.isComposing || event.keyCode === 229) return;
      if (event.key !== "Enter" && event.key !== "Tab") return;
      event.preventDefault();
      this.steps.push({ text: field.value }, { key: event.key, shiftKey: event.shiftKey });
      field.value = "";
    };
    // A script's blur leaves the focus nowhere (the start-up lock's, over the window starting
    // beneath it): the next keys would be lost, so the focus comes back. A pointer gives it up.
    const on_blur = () =>
      queueMicrotask(() => {
        const now = doc.activeElement;
        if (!this.ended && (now === null || now === doc.body)) field.focus();
      });
    const on_pointer = () => this.drop();
    field.addEventListener("keydown", on_key);
    field.addEventListener("blur", on_blur);
    doc.addEventListener("pointerdown", on_pointer, true);
    this.stops.push(() => {
      field.removeEventListener("keydown", on_key);
      field.removeEventListener("blur", on_blur);
      doc.removeEventListener("pointerdown", on_pointer, true);
    });
  }

  /**
   * Replays the text in the first field that takes the focus and that `accepts`; until then the
   * focus stays here (a page opening on the way does not take the keys), unless the user points
   * elsewhere. Given up `TEXT_WAIT_MS` after `settled`, when the shortcut's work ended elsewhere.
   */
  pass_on(accepts: (element: Element) => boolean, settled: Promise<unknown>): void {
    if (this.ended) return;
    const doc = this.field.ownerDocument;
    const on_focus = (event: FocusEvent) => {
      const target = event.target;
      if (target === this.field || !(target instanceof Element)) return;
      if (takes_text(target) && accepts(target)) {
        const steps = this.end();
        // After the focus has settled, as typing would come.
        queueMicrotask(() => replay(doc, target, steps));
      } else queueMicrotask(() => !this.ended && this.field.focus());
    };
    doc.addEventListener("focusin", on_focus, true);
    this.stops.push(() => doc.removeEventListener("focusin", on_focus, true));
    let timer = 0;
    void settled
      .catch(() => undefined)
      .then(() => {
        if (!this.ended) timer = window.setTimeout(() => this.drop(), TEXT_WAIT_MS);
      });
    this.stops.push(() => clearTimeout(timer));
    // The field may have the focus already (the palette open, its search focused).
    const active = doc.activeElement;
    if (active !== null && active !== this.field && takes_text(active) && accepts(active)) {
      replay(doc, active, this.end());
    } else if (active !== this.field) this.field.focus();
  }

  /** Gives the text up: the shortcut led nowhere that takes it. */
  drop(): void {
    this.end();
  }

  /** Stops taking keys; what was typed, in order. */
  private end(): Step[] {
    if (this.ended) return [];
    this.ended = true;
    for (const stop of this.stops.splice(0)) stop();
    const steps = [...this.steps, { text: this.field.value }];
    this.field.remove();
    return steps;
  }
}

/** Types the steps where the focus is, a key step moving it on as the key itself would. */
function replay(doc: Document, first: HTMLElement, steps: readonly Step[]): void {
  if (doc.activeElement !== first) return;
  for (const step of steps) {
    const target = doc.activeElement;
    if (!(target instanceof HTMLElement) || !takes_text(target)) return;
    if ("text" in step) {
      if (step.text !== "") doc.execCommand("insertText", false, step.text);
      continue;
    }
    const init = { key: step.key, code: step.key, shiftKey: step.shiftKey };
    target.dispatchEvent(
      new KeyboardEvent("keydown", { ...init, bubbles: true, cancelable: true }),
    );
    target.dispatchEvent(new KeyboardEvent("keyup", { ...init, bubbles: true }));
  }
}
