// The page `create_page` makes of its input, as the back end settles it before any template has
// its say: the browser runtime stores it, and the window shows it while the back end makes it.
import { default_icon_for } from "./page-icon";
import type { CreatePageInput, Page } from "./types";

export function page_of_input(
  id: string,
  input: CreatePageInput,
  sortOrder: number,
  now: string,
): Page {
  const pageType = input.pageType === "database" ? "database" : "doc";
  return {
    id,
    parentId: input.parentId?.trim() || null,
    title: input.title?.trim() || "无标题",
    icon: input.icon?.trim() || default_icon_for(pageType),
    cover: input.cover ?? null,
    pageType,
    isFavorite: false,
    isTrashed: false,
    sortOrder,
    createdAt: now,
    updatedAt: now,
  };
}
