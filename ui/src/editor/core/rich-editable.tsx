// The contentEditable element of a rich-text block. The element is left alone while the user
// types: stored HTML is written into it only when it differs from what the element last held, and
// never during a composition, so the caret never jumps.
import {
  useCallback,
  useLayoutEffect,
  useRef,
  type ClipboardEvent,
  type KeyboardEvent,
} from "react";
import { html_to_text, is_blank_content, normalize_empty_html } from "../model/block-text";
import { detect_menu_trigger } from "../model/menu-trigger";
import {
  enter_block_shortcut,
  expect_mark_space,
  typed_block_shortcut,
} from "../model/typed-shortcuts";
import type { Keymap } from "../../lib/shortcuts/types";
import {
  apply_inline_markdown_at_caret,
  handle_format_keydown,
  is_composing,
  paste_into_rich_text,
  sanitize_html,
  tidy_inline_html,
} from "../inline";
import type { BlockBodyProps } from "../row-contract";
import {
  caret_anchor,
  caret_at_start,
  delete_before_caret,
  no_text_after_caret,
  split_html_at_caret,
  text_before_caret,
} from "./caret";

const ENDS_LIST_WHEN_EMPTY = new Set(["bullet", "numbered", "todo", "quote"]);

interface RichEditableProps {
  body: BlockBodyProps;
  className: string;
  placeholder: string;
  keymap: Keymap | undefined;
  /** A single web address was pasted into the empty paragraph. */
  onOfferUrl: (url: string) => void;
}

function has_modifier(event: KeyboardEvent): boolean {
  return event.shiftKey || event.ctrlKey || event.metaKey || event.altKey;
}

export function RichEditable(props: RichEditableProps) {
  const { block, callbacks, preferences } = props.body;
  const id = block.id;
  const ref = useRef<HTMLDivElement | null>(null);
  const written = useRef<string | null>(null);
  const composing = useRef(false);

  useLayoutEffect(() => {
    const element = ref.current;
    if (element === null || composing.current || written.current === block.content) return;
    element.innerHTML = sanitize_html(block.content);
    written.current = block.content;
  }, [block.content]);

  const attach = useCallback(
    (element: HTMLDivElement | null) => {
      ref.current = element;
      callbacks.registerFocusTarget(id, element);
    },
    [callbacks, id],
  );

  /** Reads the element back as the block's content. */
  const read = (element: HTMLElement): string => {
    const html = normalize_empty_html(tidy_inline_html(element.innerHTML));
    written.current = html;
    return html;
  };

  const handle_input = () => {
    const element = ref.current;
    if (element === null || composing.current) return;
    const before = text_before_caret(element);
    const shortcut = typed_block_shortcut(before);
    if (shortcut !== null) {
      delete_before_caret(element, shortcut.removeCount);
      callbacks.onTriggerMenuChange(id, null, null);
      if (shortcut.markSpaceFollows === true) expect_mark_space(id);
      callbacks.onMarkdownConvert(
        id,
        shortcut.type,
        shortcut.content ?? read(element),
        shortcut.props,
      );
      return;
    }
    if (preferences.inlineMarkdownShortcuts) apply_inline_markdown_at_caret(element);
    callbacks.onContentChange(id, read(element));
    const trigger = detect_menu_trigger(before);
    callbacks.onTriggerMenuChange(id, trigger, trigger === null ? null : caret_anchor(element));
  };

  const handle_enter = (element: HTMLElement) => {
    const conversion = enter_block_shortcut(html_to_text(element.innerHTML));
    if (conversion !== null) {
      element.innerHTML = "";
      written.current = "";
      callbacks.onMarkdownConvert(id, conversion.type, conversion.content, conversion.props);
      return;
    }
    if (ENDS_LIST_WHEN_EMPTY.has(block.blockType) && is_blank_content(element.innerHTML)) {
      callbacks.onConvertEmptyToParagraph(id);
      return;
    }
    const [before, after] = split_html_at_caret(element);
    callbacks.onSplitBlockOnEnter(id, tidy_inline_html(before), tidy_inline_html(after));
  };

  const handle_key = (event: KeyboardEvent<HTMLDivElement>) => {
    const element = ref.current;
    if (element === null || is_composing(event)) return;
    if (handle_format_keydown(event, element, props.keymap)) return;
    const plain = !has_modifier(event);
    if (event.key === "Enter" && plain) {
      event.preventDefault();
      handle_enter(element);
    } else if (
      event.key === "Backspace" &&
      !event.ctrlKey &&
      !event.metaKey &&
      !event.altKey &&
      caret_at_start(element)
    ) {
      event.preventDefault();
      callbacks.onBackspaceAtStart(id, read(element));
    } else if (event.key === "ArrowUp" && plain && caret_at_start(element)) {
      event.preventDefault();
      callbacks.onFocusAdjacentBlock(id, "up");
    } else if (event.key === "ArrowDown" && plain && no_text_after_caret(element)) {
      event.preventDefault();
      callbacks.onFocusAdjacentBlock(id, "down");
    }
  };

  const handle_paste = (event: ClipboardEvent<HTMLDivElement>) => {
    const element = ref.current;
    if (element === null) return;
    paste_into_rich_text(event, {
      block,
      editable: element,
      preferences,
      pages: callbacks.currentPages(),
      callbacks,
      onOfferUrl: props.onOfferUrl,
    });
  };

  const blank = is_blank_content(block.content);
  return (
    <div
      ref={attach}
      className={`nb-editor-editable ${props.className}`}
      contentEditable={!props.body.readOnly}
      suppressContentEditableWarning
      spellCheck={preferences.spellcheck}
      role="textbox"
      aria-multiline
      data-block-editable-id={id}
      data-placeholder={props.placeholder}
      data-empty={blank ? "true" : "false"}
      data-always-placeholder={props.body.isOnlyBlock ? "true" : "false"}
      onInput={handle_input}
      onKeyDown={handle_key}
      onPaste={handle_paste}
      onCompositionStart={() => {
        composing.current = true;
      }}
      onCompositionEnd={() => {
        composing.current = false;
        handle_input();
      }}
    />
  );
}
