// Checks for the English mode: where Chinese interface text is still shown.
import type { Page } from "playwright-core";
import { invoke } from "./app";
import { EXCLUDED_AREAS, TRANSLATED_ATTRIBUTES } from "../../src/lib/i18n/dom-translator";

export interface ChineseLeft {
  text: string;
  /** The element's tag and classes, and those of its two nearest ancestors. */
  where: string;
}

/**
 * Chinese texts and attribute values outside the areas that show user content. `userTexts` are
 * what the user wrote (titles, option names): interface texts that quote them are fine.
 */
export function chinese_left(page: Page, userTexts: string[] = []): Promise<ChineseLeft[]> {
  return page.evaluate(
    ([excluded, attributes, quoted]) => {
      const longestFirst = [...quoted].sort((a, b) => b.length - a.length);
      const chinese = {
        test: (text: string) =>
          /[\u3400-\u9fff]/.test(
            longestFirst.reduce((rest, user) => rest.split(user).join(""), text),
          ),
      };
      const describe = (element: Element | null): string => {
        const parts: string[] = [];
        for (let at = element, depth = 0; at !== null && depth < 3; at = at.parentElement, depth++)
          parts.push(`${at.localName}${[...at.classList].map((name) => `.${name}`).join("")}`);
        return parts.join(" < ");
      };
      const found: { text: string; where: string }[] = [];
      const walker = document.createTreeWalker(
        document.body,
        NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT,
      );
      for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
        if (node.nodeType === Node.TEXT_NODE) {
          const text = node.textContent ?? "";
          const parent = node.parentElement;
          if (chinese.test(text) && parent !== null && parent.closest(excluded) === null)
            found.push({ text: text.trim(), where: describe(parent) });
          continue;
        }
        const element = node as Element;
        const owner = ["input", "textarea"].includes(element.localName)
          ? element.parentElement
          : element;
        if (owner === null || owner.closest(excluded) !== null) continue;
        for (const name of attributes) {
          const value = element.getAttribute(name);
          if (value !== null && chinese.test(value))
            found.push({ text: `[${name}] ${value}`, where: describe(element) });
        }
      }
      return found;
    },
    [EXCLUDED_AREAS, [...TRANSLATED_ATTRIBUTES], userTexts] as const,
  );
}

/**
 * Every Chinese text the workspace holds in page titles and database pages; in the browser
 * runtime, every text of the stored workspace document.
 */
export async function workspace_user_texts(page: Page): Promise<string[]> {
  const texts = new Set<string>();
  const collect = (value: unknown): void => {
    if (typeof value === "string") {
      texts.add(value);
      // Tags written in a note are listed on their own.
      for (const tag of value.matchAll(/#([\p{L}\p{N}_-]+)/gu)) texts.add(tag[1] ?? "");
    } else if (Array.isArray(value)) value.forEach(collect);
    else if (value !== null && typeof value === "object") Object.values(value).forEach(collect);
  };
  const desktop = await page.evaluate(() => "__QUIRLO_SHELL__" in window);
  if (desktop) {
    const pages = await invoke<{ id: string; title: string; pageType: string }[]>(
      page,
      "list_pages",
    );
    collect(pages.map((entry) => entry.title));
    for (const entry of pages.filter((listed) => listed.pageType === "database"))
      collect(await invoke(page, "get_database", { pageId: entry.id }));
  } else {
    const stored = await page.evaluate(() => localStorage.getItem("quirlo_workspace_v1"));
    collect(JSON.parse(stored ?? "{}"));
  }
  return [...texts].filter((text) => /[\u3400-\u9fff]/.test(text));
}
