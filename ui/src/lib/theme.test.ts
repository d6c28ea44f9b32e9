// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import {
  THEME_TOKENS_STYLE_ID,
  apply_theme,
  apply_theme_tokens,
  is_safe_token_value,
  safe_plugin_css,
  theme_tokens_css,
  write_style_text,
} from "./theme";

describe("apply_theme", () => {
  it("sets the attribute and exactly one theme class, keeping other classes", () => {
    const root = document.createElement("html");
    root.className = "theme-light is-zen";
    apply_theme(root, "dark");
    expect(root.getAttribute("data-theme")).toBe("dark");
    expect([...root.classList].sort()).toEqual(["is-zen", "theme-dark"]);
    apply_theme(root, "sepia");
    expect(root.getAttribute("data-theme")).toBe("sepia");
    expect([...root.classList].sort()).toEqual(["is-zen", "theme-sepia"]);
  });
});

describe("is_safe_token_value", () => {
  it.each<[string, boolean]>([
    ["#2383e2", true],
    ["rgba(9, 105, 218, 0.18)", true],
    ['"Lyon-Text", Georgia, serif', true],
    ["0 4px 16px rgba(15, 15, 15, .08), 0 0 0 1px rgba(15, 15, 15, .05)", true],
    ["8px", true],
    ["red; background: black", false],
    ["red } body { display: none", false],
    ["red {", false],
    ["</style><script>", false],
    ["url(https://example.com/x.png)", false],
    ["URL(x)", false],
    ["\\75rl(https://example.com/x.png)", false],
    ["red /* rest", false],
    ["red/**/", false],
    ["transparent", true],
    ["'Noto Serif SC', 思源宋体, serif", true],
    ["calc(100% - 8px)", true],
    ["rgb(0 0 0 / 50%)", true],
    ["linear-gradient(120deg, #f6efe2 0%, #dce5ea 100%)", true],
    ["var(--accent-color, #fff)", true],
    ["red !important", false],
    ["rgba(0, 0, 0", false],
    ["red)", false],
    ["expression(alert(1))", false],
    ["attr(data-x)", false],
    ["linear-gradient(red, url(x))", false],
  ])("%j → %s", (value, safe) => {
    expect(is_safe_token_value(value)).toBe(safe);
  });
});

describe("is_safe_token_value refuses every function that can load", () => {
  const loading = ["url", "image-set", "-webkit-image-set", "cross-fade", "image", "element"];
  // Each name as written, in capitals, and with one letter spelled as a CSS escape.
  const spellings = (name: string) => {
    const at = name.search(/[a-z]/);
    const code = name.charCodeAt(at).toString(16);
    return [
      name,
      name.toUpperCase(),
      `${name.slice(0, at)}\\${code}${name.slice(at + 1)}`,
      `${name.slice(0, at)}\\${code} ${name.slice(at + 1)}`,
      `${name.slice(0, at)}\\0000${code}${name.slice(at + 1)}`,
      `${name.slice(0, at)}\\${name.slice(at)}`,
    ];
  };
  const cases = loading.flatMap((name) =>
    spellings(name).flatMap((spelled) => [
      `${spelled}("https://example.com/x.png")`,
      `${spelled}(https://example.com/x.png)`,
      `red, ${spelled}("x.png" 1x)`,
      `linear-gradient(red, ${spelled}("x.png"))`,
    ]),
  );
  it.each(cases)("%j", (value) => {
    expect(is_safe_token_value(value)).toBe(false);
    expect(theme_tokens_css({ bgPrimary: value })).toBe("");
  });
});

describe("theme_tokens_css", () => {
  it("maps tokens to variables with their fallbacks and the selection rule", () => {
    const css = theme_tokens_css({
      bgPrimary: "#282a36",
      bgSecondary: " #21222c ",
      textMuted: "#8be9fd",
      selectionBg: "rgba(189, 147, 249, 0.28)",
      radiusMd: "8px",
    });
    expect(css).toContain(
      ':root, [data-theme="light"], [data-theme="dark"], [data-theme="sepia"], ' +
        ".theme-light, .theme-dark, .theme-sepia {",
    );
    expect(css).toContain("  --bg-primary: #282a36;");
    expect(css).toContain("  --bg-sidebar: #21222c;");
    expect(css).toContain("  --bg-elevated: #282a36;");
    expect(css).toContain("  --bg-modal: #282a36;");
    expect(css).toContain("  --bg-code: #21222c;");
    expect(css).toContain("  --text-tertiary: #8be9fd;");
    expect(css).toContain("  --radius-md: 8px;");
    expect(css).toContain("::selection {\n  background: rgba(189, 147, 249, 0.28);\n}");
    expect(css).not.toContain("--accent-color");
  });

  it("leaves out refused values, falling back where a fallback exists", () => {
    const css = theme_tokens_css({
      bgPrimary: "#fff",
      bgElevated: "red; } * { background: url(x)",
      accentColor: "url(https://example.com/a)",
      textPrimary: 12,
    });
    expect(css).toContain("  --bg-elevated: #fff;");
    expect(css).not.toContain("--accent-color");
    expect(css).not.toContain("url(");
    expect(css).not.toContain("--text-primary");
  });

  it.each([null, undefined, "tokens", {}, { bgPrimary: "  " }, { other: "#fff" }])(
    "gives no rule for %j",
    (tokens) => {
      expect(theme_tokens_css(tokens)).toBe("");
    },
  );
});

describe("write_style_text", () => {
  it("creates one style element at the end of the head and writes text, not markup", () => {
    document.head.innerHTML = "";
    apply_theme_tokens(document, { bgPrimary: "#000" });
    document.head.append(document.createElement("link"));
    write_style_text(document, THEME_TOKENS_STYLE_ID, "</style><script>alert(1)</script>");
    const styles = document.head.querySelectorAll(`style#${THEME_TOKENS_STYLE_ID}`);
    expect(styles).toHaveLength(1);
    expect(document.head.lastElementChild).toBe(styles[0]);
    expect(styles[0]?.children).toHaveLength(0);
    expect(styles[0]?.textContent).toBe("</style><script>alert(1)</script>");
    expect(document.querySelectorAll("script")).toHaveLength(0);
  });

  it("never writes into page content that reuses the id", () => {
    document.head.innerHTML = "";
    document.body.innerHTML = `<div id="${THEME_TOKENS_STYLE_ID}">page text</div>`;
    apply_theme_tokens(document, { bgPrimary: "#000" });
    apply_theme_tokens(document, { bgPrimary: "#111" });
    expect(document.body.textContent).toBe("page text");
    expect(document.head.querySelectorAll("style")).toHaveLength(1);
    expect(document.head.textContent).toContain("--bg-primary: #111;");
  });
});

describe("safe_plugin_css", () => {
  it.each([
    ['@import url("https://x.test/a.css");\n.a { color: red }', "\n.a { color: red }"],
    ["@IMPORT 'x.css' screen;.b{}", ".b{}"],
    [".a { background: url(https://t.test/p?x) }", ".a { background: none }"],
    [".a { background: URL( 'http://t' ) no-repeat }", ".a { background: none no-repeat }"],
    [".a { background: \\75rl(https://t) }", ".a { background: none }"],
    [".a { background: \\000075 rl(//t) }", ".a { background: none }"],
    [
      '.a { background: url("data:image/png;base64,AAAA") }',
      '.a { background: url("data:image/png;base64,AAAA") }',
    ],
    ['.a { background: image-set("a.png" 1x, url(data:x) 2x) }', ".a { background: none }"],
    [
      ".a { background: -webkit-image-set(url(data:a) 1x) }",
      ".a { background: -webkit-image-set(url(data:a) 1x) }",
    ],
    [
      'input[value^="a"] { background: url(https://leak/a) } .b { content: "\\201C" }',
      'input[value^="a"] { background: none } .b { content: "\\201C" }',
    ],
  ])("filters %s", (css, expected) => {
    expect(safe_plugin_css(css)).toBe(expected);
  });
});
