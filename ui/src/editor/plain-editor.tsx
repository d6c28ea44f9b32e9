// A plain block editor: every text block is one editable paragraph of plain text, other blocks are
// shown as their text. It reports the whole block list after each change, which is what the save
// path needs; rich editing replaces it later.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { block_text } from "../lib/document-stats";
import { open_content_link } from "../lib/external-link";
import type { Block } from "../lib/types";

const TEXT_TYPES = new Set([
  "paragraph",
  "heading1",
  "heading2",
  "heading3",
  "quote",
  "callout",
  "todo",
  "bullet",
  "numbered",
  "toggle",
  "code",
  "math",
  "mermaid",
]);
const RAW_TYPES = new Set(["code", "math", "mermaid"]);

function escape_html(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

function new_block_id(): string {
  if (typeof crypto.randomUUID === "function") return crypto.randomUUID();
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = ((bytes[6] ?? 0) & 0x0f) | 0x40;
  bytes[8] = ((bytes[8] ?? 0) & 0x3f) | 0x80;
  const hex = [...bytes].map((byte) => byte.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

export function new_paragraph(pageId: string): Block {
  return {
    id: new_block_id(),
    pageId,
    blockType: "paragraph",
    content: "",
    plainText: "",
    sortOrder: 0,
    createdAt: "",
    updatedAt: "",
    props: {},
  };
}

/** The block after its text was edited: raw blocks keep the text as content, others as escaped HTML. */
export function with_text(block: Block, text: string): Block {
  const content = RAW_TYPES.has(block.blockType) ? text : escape_html(text);
  return { ...block, content, plainText: text };
}

function link_of(block: Block): string | null {
  const url = block.props.url;
  return typeof url === "string" && url.trim() !== "" ? url : null;
}

interface BlockRowProps {
  block: Block;
  highlighted: boolean;
  readOnly: boolean;
  onText: (text: string) => void;
  onEnter: () => void;
  onRemoveEmpty: () => void;
  onRefuse: (message: string) => void;
}

function BlockRow({
  block,
  highlighted,
  readOnly,
  onText,
  onEnter,
  onRemoveEmpty,
  onRefuse,
}: BlockRowProps) {
  const ref = useRef<HTMLDivElement>(null);
  const text = block_text(block);
  const editable = !readOnly && TEXT_TYPES.has(block.blockType);
  // The element is uncontrolled while the user types; text from outside is written only when it
  // differs, so the caret is not reset on every keystroke.
  useLayoutEffect(() => {
    const element = ref.current;
    if (element !== null && element.textContent !== text) element.textContent = text;
  }, [text]);
  useEffect(() => {
    if (highlighted) ref.current?.scrollIntoView({ block: "center" });
  }, [highlighted]);
  const link = link_of(block);
  return (
    <div
      className={`nb-editor-row ${highlighted ? "is-highlighted" : ""}`}
      data-block-id={block.id}
    >
      <div
        ref={ref}
        className={`nb-editor-block nb-editor-${block.blockType}`}
        contentEditable={editable ? "plaintext-only" : false}
        suppressContentEditableWarning
        spellCheck={false}
        role={editable ? "textbox" : undefined}
        aria-multiline={editable ? true : undefined}
        onInput={(event) => onText(event.currentTarget.textContent ?? "")}
        onKeyDown={(event) => {
          if (event.nativeEvent.isComposing) return;
          if (event.key === "Enter" && !event.shiftKey && !RAW_TYPES.has(block.blockType)) {
            event.preventDefault();
            onEnter();
          } else if (event.key === "Backspace" && (event.currentTarget.textContent ?? "") === "") {
            event.preventDefault();
            onRemoveEmpty();
          }
        }}
      />
      {link !== null && (
        <button
          type="button"
          className="nb-editor-link"
          title={link}
          onClick={() => void open_content_link(link, onRefuse)}
        >
          🔗 {link}
        </button>
      )}
    </div>
  );
}

interface PlainEditorProps {
  pageId: string;
  blocks: Block[];
  highlightBlockId: string | null;
  readOnly?: boolean;
  onChange: (blocks: Block[]) => void;
  onToast: (message: string) => void;
}

export function PlainEditor({
  pageId,
  blocks,
  highlightBlockId,
  readOnly = false,
  onChange,
  onToast,
}: PlainEditorProps) {
  const rootRef = useRef<HTMLDivElement>(null);
  // An empty page shows one empty paragraph; it is saved only once something is typed into it.
  // Callers key the editor by page, so the placeholder belongs to one page.
  const [placeholder] = useState(() => new_paragraph(pageId));
  const shown = blocks.length > 0 ? blocks : [placeholder];
  const focusNext = useRef<{ id: string; atEnd: boolean } | null>(null);

  useLayoutEffect(() => {
    const wanted = focusNext.current;
    if (wanted === null) return;
    focusNext.current = null;
    const element = rootRef.current?.querySelector<HTMLElement>(
      `[data-block-id="${CSS.escape(wanted.id)}"] .nb-editor-block`,
    );
    if (element === null || element === undefined) return;
    element.focus();
    if (wanted.atEnd) {
      const selection = window.getSelection();
      selection?.selectAllChildren(element);
      selection?.collapseToEnd();
    }
  });

  const replace = (index: number, next: Block[]) =>
    onChange([...shown.slice(0, index), ...next, ...shown.slice(index + 1)]);

  return (
    <div className="nb-editor" ref={rootRef}>
      {shown.map((block, index) => (
        <BlockRow
          key={block.id}
          block={block}
          highlighted={block.id === highlightBlockId}
          readOnly={readOnly}
          onRefuse={onToast}
          onText={(text) => replace(index, [with_text(block, text)])}
          onEnter={() => {
            const added = new_paragraph(pageId);
            focusNext.current = { id: added.id, atEnd: false };
            replace(index, [block, added]);
          }}
          onRemoveEmpty={() => {
            const previous = shown[index - 1];
            if (previous === undefined) return;
            focusNext.current = { id: previous.id, atEnd: true };
            replace(index, []);
          }}
        />
      ))}
    </div>
  );
}
