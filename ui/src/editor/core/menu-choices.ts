// What choosing an entry of the slash menu or the page-link picker does to the block it was
// opened from.
import type { Page } from "../../lib/types";
import { append_page_link, insert_html_at_caret, page_link_html } from "../inline";
import { normalize_empty_html } from "../model/block-text";
import { slash_choice_edit } from "../model/slash-choice";
import type { EditorRowCallbacks } from "../row-contract";
import { delete_before_caret } from "./caret";
import type { BlockModel } from "./use-block-model";
import type { FloatingMenu, useEditOperations } from "./use-edit-operations";

const SUBPAGE_TITLE = "无标题子页面";

interface MenuContext {
  model: BlockModel;
  operations: ReturnType<typeof useEditOperations>;
  callbacks: EditorRowCallbacks;
  createSubpage: ((title: string) => Promise<Page>) | undefined;
}

/** The block's editable with the typed trigger ("/" or "[[" and the query) removed, or null. */
function without_trigger(context: MenuContext, menu: FloatingMenu): HTMLElement | null {
  const element = context.operations.focusTargets.current.get(menu.blockId) ?? null;
  if (element === null || !element.isConnected) return null;
  element.focus();
  if (!menu.fromGutter && menu.removeCount > 0) delete_before_caret(element, menu.removeCount);
  return element;
}

function block_content(context: MenuContext, id: string): string | undefined {
  return context.model.current_blocks().find((block) => block.id === id)?.content;
}

async function new_subpage(context: MenuContext, title: string): Promise<Page | null> {
  if (context.createSubpage === undefined) return null;
  try {
    return await context.createSubpage(title);
  } catch {
    // The typed text stays as it is; the trigger is already gone.
    return null;
  }
}

/** A new sub-page linked at the end of the block; the history starts afresh. */
async function link_new_subpage(context: MenuContext, blockId: string): Promise<void> {
  const page = await new_subpage(context, SUBPAGE_TITLE);
  const content = block_content(context, blockId);
  if (page === null || content === undefined) return;
  context.callbacks.onContentChange(blockId, append_page_link(content, page, SUBPAGE_TITLE));
  context.model.clear_history();
}

export function choose_slash_entry(context: MenuContext, menu: FloatingMenu, type: string): void {
  const element = without_trigger(context, menu);
  const content =
    element !== null
      ? normalize_empty_html(element.innerHTML)
      : block_content(context, menu.blockId);
  if (content === undefined) return;
  if (type === "subpage") {
    context.callbacks.onContentChange(menu.blockId, content);
    void link_new_subpage(context, menu.blockId);
    return;
  }
  const blocks = context.model.current_blocks();
  context.operations.apply(slash_choice_edit(blocks, menu.blockId, type, content));
}

/** Puts a link to `page` where "[[" and the query were typed (at the end when that is gone). */
export function link_page_at_trigger(context: MenuContext, menu: FloatingMenu, page: Page): void {
  const element = without_trigger(context, menu);
  if (element !== null) {
    insert_html_at_caret(element, `${page_link_html(page)}\u00a0`);
    return;
  }
  const content = block_content(context, menu.blockId);
  if (content !== undefined) {
    context.callbacks.onContentChange(menu.blockId, append_page_link(content, page));
  }
}

export async function link_created_page(
  context: MenuContext,
  menu: FloatingMenu,
  title: string,
): Promise<void> {
  const page = await new_subpage(context, title);
  if (page !== null) link_page_at_trigger(context, menu, page);
}
