// Keeps the rendered page in English: translates text nodes and four attributes as they appear
// or change, remembers each Chinese source, and puts the sources back on the way to Chinese.
// Only text and attribute values are written, never markup.

/** Areas that show what the user wrote; nothing inside them is translated. */
export const EXCLUDED_AREAS = [
  "[contenteditable='true']",
  "[contenteditable='']",
  "[data-i18n-skip]",
  "textarea",
  "pre",
  "code",
  "svg",
  ".katex",
  ".nb-texted-lines",
  ".nb-texted-mark",
  ".nb-texted-status-path",
  ".nb-tree-title",
  ".nb-breadcrumb-item",
  ".nb-local-md-filename",
  ".nb-history-preview-body",
  ".nb-db-card-title",
  ".nb-db-gallery-title",
  ".nb-tpl-preview-line",
].join(",");

export const TRANSLATED_ATTRIBUTES = ["title", "placeholder", "aria-label", "alt"] as const;

interface Shown {
  source: string;
  shown: string;
}

function is_text_field(element: Element): boolean {
  return element.localName === "textarea" || element.localName === "input";
}

export class DomTranslator {
  private texts = new WeakMap<Text, Shown>();
  private attributes = new WeakMap<Element, Map<string, Shown>>();
  private observer: MutationObserver | null = null;

  constructor(
    private readonly translate: (text: string) => string,
    private readonly is_chinese: (text: string) => boolean,
  ) {}

  /** Translates `root` and follows every later change below it. */
  start(root: Element): void {
    this.stop();
    this.translate_subtree(root);
    this.observer = new MutationObserver((records) => this.on_mutations(records));
    this.observer.observe(root, {
      subtree: true,
      childList: true,
      characterData: true,
      attributes: true,
      attributeFilter: [...TRANSLATED_ATTRIBUTES],
    });
  }

  stop(): void {
    this.observer?.disconnect();
    this.observer = null;
  }

  /** Stops following changes and gives back every source still showing its English text. */
  restore(root: Element): void {
    this.stop();
    const walker = root.ownerDocument.createTreeWalker(
      root,
      NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT,
    );
    for (let node: Node | null = root; node !== null; node = walker.nextNode()) {
      if (node.nodeType === Node.TEXT_NODE) {
        const text = node as Text;
        const record = this.texts.get(text);
        if (record !== undefined && text.data === record.shown) text.data = record.source;
      } else {
        const element = node as Element;
        const records = this.attributes.get(element);
        if (records === undefined) continue;
        for (const [name, record] of records) {
          if (element.getAttribute(name) === record.shown)
            element.setAttribute(name, record.source);
        }
      }
    }
    this.texts = new WeakMap();
    this.attributes = new WeakMap();
  }

  private on_mutations(records: MutationRecord[]): void {
    for (const record of records) {
      if (record.type === "characterData") {
        const text = record.target as Text;
        if (text.isConnected && !this.inside_excluded(text.parentElement))
          this.translate_text_node(text);
      } else if (record.type === "attributes") {
        const element = record.target as Element;
        if (element.isConnected && !this.attributes_excluded(element))
          this.translate_attributes(element);
      } else {
        for (const added of record.addedNodes) {
          if (!added.isConnected) continue;
          if (added.nodeType === Node.TEXT_NODE) {
            if (!this.inside_excluded(added.parentElement)) this.translate_text_node(added as Text);
          } else if (added.nodeType === Node.ELEMENT_NODE) {
            const element = added as Element;
            if (!this.inside_excluded(element.parentElement)) this.translate_subtree(element);
          }
        }
      }
    }
  }

  private inside_excluded(element: Element | null): boolean {
    return element === null || element.closest(EXCLUDED_AREAS) !== null;
  }

  /** A text field's own attributes count from its parent: a text area's placeholder is interface. */
  private attributes_excluded(element: Element): boolean {
    return this.inside_excluded(is_text_field(element) ? element.parentElement : element);
  }

  /** Translates `root` and everything below it; `root` itself must lie outside excluded areas. */
  translate_subtree(root: Element): void {
    const excluded = root.matches(EXCLUDED_AREAS);
    if (!excluded || root.localName === "textarea") this.translate_attributes(root);
    if (excluded) return;
    // One native query finds every excluded element; the walk then only looks them up.
    const skipped = new Set(root.querySelectorAll(EXCLUDED_AREAS));
    const walker = root.ownerDocument.createTreeWalker(
      root,
      NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT,
      {
        acceptNode: (node) => {
          if (!skipped.has(node as Element)) return NodeFilter.FILTER_ACCEPT;
          if ((node as Element).localName === "textarea")
            this.translate_attributes(node as Element);
          return NodeFilter.FILTER_REJECT;
        },
      },
    );
    for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
      if (node.nodeType === Node.TEXT_NODE) this.translate_text_node(node as Text);
      else this.translate_attributes(node as Element);
    }
  }

  private translate_text_node(node: Text): void {
    const value = node.data;
    const record = this.texts.get(node);
    if (record !== undefined && record.shown === value) return;
    if (!this.is_chinese(value)) return;
    const english = this.translate(value);
    if (english === value) return;
    this.texts.set(node, { source: value, shown: english });
    node.data = english;
  }

  private translate_attributes(element: Element): void {
    if (!element.hasAttributes()) return;
    for (const name of TRANSLATED_ATTRIBUTES) {
      const value = element.getAttribute(name);
      if (value === null || !this.is_chinese(value)) continue;
      let records = this.attributes.get(element);
      if (records?.get(name)?.shown === value) continue;
      const english = this.translate(value);
      if (english === value) continue;
      if (records === undefined) {
        records = new Map();
        this.attributes.set(element, records);
      }
      records.set(name, { source: value, shown: english });
      element.setAttribute(name, english);
    }
  }
}
