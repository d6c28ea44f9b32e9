import { describe, expect, it } from "vitest";
import dictionary from "../../lib/i18n/en.json";
import { matching_actions, palette_actions, type PaletteActionId } from "./palette-actions";

const actions = palette_actions(
  new Proxy({} as Record<PaletteActionId, () => void>, { get: () => () => {} }),
);
const english = (text: string) => (dictionary as Record<string, string>)[text] ?? text;
const found = (query: string, shown?: (text: string) => string) =>
  matching_actions(actions, query, shown).map((action) => action.id);

describe("palette actions", () => {
  it.each(["lock", "settings", "clip"])("are found by the English word %s", (word) => {
    expect(found(word)).toEqual([]);
    expect(found(word, english).length).toBeGreaterThan(0);
  });

  it("are still found by their Chinese words in English", () => {
    expect(found("设置", english)).toEqual(found("设置"));
    expect(found("设置").length).toBeGreaterThan(0);
  });
});
