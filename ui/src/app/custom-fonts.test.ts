import { describe, expect, it } from "vitest";
import {
  clean_font_text,
  family_list_for_name,
  font_display_name,
  is_font_path,
  read_font_config,
} from "./custom-fonts";

describe("custom font texts", () => {
  it.each([
    [` '"C:\\Fonts\\kai.ttf"' `, "C:\\Fonts\\kai.ttf", true, "kai"],
    ["'/usr/share/a b.WOFF2", "/usr/share/a b.WOFF2", true, "a b"],
    ["~/fonts/x.otf", "~/fonts/x.otf", true, "x"],
    ["LXGW WenKai", "LXGW WenKai", false, "LXGW WenKai"],
    ["Sarasa.TTC", "Sarasa.TTC", true, "Sarasa"],
    ["  ", "", false, "自定义字体"],
  ])("reads %s", (text, cleaned, path, name) => {
    expect(clean_font_text(text)).toBe(cleaned);
    expect(is_font_path(cleaned)).toBe(path);
    expect(font_display_name(text)).toBe(name);
  });

  it("keeps family names from ending their declaration", () => {
    expect(family_list_for_name('Kai";}<x>')).toMatch(/^"Kaix", "Inter"/);
    expect(() => family_list_for_name('";{}')).toThrow("字体名称格式无效");
  });
});

describe("read_font_config", () => {
  it("keeps usable fonts and repairs the active one", () => {
    const config = read_font_config(
      JSON.stringify({
        activeId: "gone",
        applyGlobalUi: true,
        fonts: [
          { id: "a", path: ' "/f/Kai.ttf" ' },
          { id: 3, path: "/f/b.ttf" },
          { id: "c", path: "  " },
          { id: "d", name: "D", path: "Kai", portable: true, addedAt: "t" },
        ],
      }),
    );
    expect(config.activeId).toBe("a");
    expect(config.applyGlobalUi).toBe(true);
    expect(config.fonts.map((font) => [font.id, font.name, font.path])).toEqual([
      ["a", "Kai", "/f/Kai.ttf"],
      ["d", "D", "Kai"],
    ]);
    expect(read_font_config("not json")).toEqual({
      activeId: null,
      applyGlobalUi: false,
      fonts: [],
    });
  });
});
