// Theme choice and theme tokens. The style sheet keys every theme on both `data-theme` and the
// class "theme-<name>" of the root element; theme plugins override the tokens through one style
// element whose text is built here from the plugin's values.

export const THEMES = ["light", "dark", "sepia"] as const;
export type ThemeName = (typeof THEMES)[number];

/** The parts of the root element a theme switch touches. */
export interface ThemeRoot {
  setAttribute(name: string, value: string): void;
  classList: { add(...tokens: string[]): void; remove(...tokens: string[]): void };
}

export function apply_theme(root: ThemeRoot, theme: ThemeName): void {
  root.setAttribute("data-theme", theme);
  root.classList.remove(
    ...THEMES.filter((other) => other !== theme).map((other) => `theme-${other}`),
  );
  root.classList.add(`theme-${theme}`);
}

/** The token keys a theme plugin may set (its `tokens` object). */
export type ThemeTokenKey =
  | "bgPrimary"
  | "bgSecondary"
  | "bgSidebar"
  | "bgHover"
  | "bgElevated"
  | "textPrimary"
  | "textSecondary"
  | "textMuted"
  | "borderColor"
  | "accentColor"
  | "codeInlineColor"
  | "codeInlineBg"
  | "codeBlockBg"
  | "tableHeaderBg"
  | "calloutBg"
  | "selectionBg"
  | "fontSans"
  | "fontSerif"
  | "fontMono"
  | "radiusMd";

export type ThemeTokens = Partial<Record<ThemeTokenKey, string>>;

// CSS variable, the token that sets it, and the token used when that one is not set.
const TOKEN_VARIABLES: readonly [string, ThemeTokenKey, ThemeTokenKey?][] = [
  ["--bg-primary", "bgPrimary"],
  ["--bg-secondary", "bgSecondary"],
  ["--bg-sidebar", "bgSidebar", "bgSecondary"],
  ["--bg-subtle", "bgSecondary"],
  ["--bg-hover", "bgHover"],
  ["--bg-elevated", "bgElevated", "bgPrimary"],
  ["--bg-modal", "bgElevated", "bgPrimary"],
  ["--bg-code", "codeBlockBg", "bgSecondary"],
  ["--text-primary", "textPrimary"],
  ["--text-secondary", "textSecondary"],
  ["--text-muted", "textMuted"],
  ["--text-tertiary", "textMuted", "textSecondary"],
  ["--border-color", "borderColor"],
  ["--accent-color", "accentColor"],
  ["--code-inline-fg", "codeInlineColor"],
  ["--code-inline-bg", "codeInlineBg"],
  ["--code-block-bg", "codeBlockBg"],
  ["--table-header-bg", "tableHeaderBg"],
  ["--callout-bg", "calloutBg"],
  ["--selection-bg", "selectionBg"],
  ["--font-sans", "fontSans"],
  ["--font-serif", "fontSerif"],
  ["--font-mono", "fontMono"],
  ["--radius-md", "radiusMd"],
];

const THEME_SELECTORS =
  ':root, [data-theme="light"], [data-theme="dark"], [data-theme="sepia"], ' +
  ".theme-light, .theme-dark, .theme-sepia";

// Functions that compute a colour, a length or a gradient; none of them takes an address.
const VALUE_FUNCTIONS = new Set([
  "rgb",
  "rgba",
  "hsl",
  "hsla",
  "hwb",
  "lab",
  "lch",
  "oklab",
  "oklch",
  "color",
  "color-mix",
  "calc",
  "min",
  "max",
  "clamp",
  "var",
  "linear-gradient",
  "radial-gradient",
  "conic-gradient",
  "repeating-linear-gradient",
  "repeating-radial-gradient",
  "repeating-conic-gradient",
]);

// One piece of a value: space, a hex colour, a number with its unit, a quoted font name, a keyword
// or font name (a function when "(" follows at once), an operator or separator (never the "/*"
// of a comment), or a closing parenthesis.
const VALUE_PIECE =
  /\s+|#[0-9a-f]{3,8}(?![0-9a-z_-])|[+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?(?:%|[a-z]+)?|"[^"\\\n<;{}]*"|'[^'\\\n<;{}]*'|-{0,2}[a-z_\u00a0-\uffff][a-z0-9_\u00a0-\uffff-]*\(?|[,*+-]|\/(?!\*)|\)/iy;

/**
 * A token value from a theme file must stay one plain value that loads nothing: colours, lengths,
 * numbers, font names and keywords, and the colour, arithmetic and gradient functions over them.
 * Anything else is refused, so no function that takes an address (`url`, `image-set`,
 * `cross-fade`, `image`, `element`, …), no escape that spells one and no character that ends
 * the declaration, the rule or the style element can get through.
 */
export function is_safe_token_value(value: string): boolean {
  let depth = 0;
  VALUE_PIECE.lastIndex = 0;
  while (VALUE_PIECE.lastIndex < value.length) {
    const match = VALUE_PIECE.exec(value);
    if (match === null) return false;
    const piece = match[0];
    if (piece === ")") {
      if (--depth < 0) return false;
    } else if (piece.endsWith("(")) {
      if (!VALUE_FUNCTIONS.has(piece.slice(0, -1).toLowerCase())) return false;
      depth += 1;
    }
  }
  return depth === 0;
}

function token_value(tokens: Record<string, unknown>, key: ThemeTokenKey | undefined) {
  if (key === undefined) return null;
  const value = tokens[key];
  if (typeof value !== "string") return null;
  const trimmed = value.trim();
  return trimmed !== "" && is_safe_token_value(trimmed) ? trimmed : null;
}

/**
 * The style text for a theme plugin's tokens: one rule for every theme selector, then the
 * selection colour. Unset, empty and refused values are left out; no usable token gives "".
 */
export function theme_tokens_css(tokens: unknown): string {
  if (typeof tokens !== "object" || tokens === null) return "";
  const source = tokens as Record<string, unknown>;
  const declarations: string[] = [];
  for (const [variable, key, fallback] of TOKEN_VARIABLES) {
    const value = token_value(source, key) ?? token_value(source, fallback);
    if (value !== null) declarations.push(`  ${variable}: ${value};`);
  }
  const rules: string[] = [];
  if (declarations.length > 0) rules.push(`${THEME_SELECTORS} {\n${declarations.join("\n")}\n}`);
  const selection = token_value(source, "selectionBg");
  if (selection !== null) rules.push(`::selection {\n  background: ${selection};\n}`);
  return rules.join("\n");
}

/**
 * Puts CSS into the style element `id` at the end of the document head, creating it on first use.
 * The CSS goes in as text, never as markup.
 */
export function write_style_text(doc: Document, id: string, css: string): void {
  // Looked up among the head's own children only, so page content reusing the id is never touched.
  let style = doc.head.querySelector(`:scope > style#${id}`);
  if (style === null) {
    style = doc.createElement("style");
    style.id = id;
  }
  if (style.nextElementSibling !== null || style.parentNode !== doc.head) doc.head.append(style);
  style.textContent = css;
}

export const THEME_TOKENS_STYLE_ID = "vorpen-active-theme-tokens";

export function apply_theme_tokens(doc: Document, tokens: unknown): void {
  write_style_text(doc, THEME_TOKENS_STYLE_ID, theme_tokens_css(tokens));
}

// Escapes that spell a letter, "@" or "(" could hide "url(" or "@import" from the filter below;
// they are written out first (CSS reads them as the same characters anyway).
function unescape_identifiers(css: string): string {
  return css.replace(/\\([0-9a-fA-F]{1,6})[ \t\n\r\f]?|\\([a-zA-Z@(])/g, (whole, hex, plain) => {
    if (plain !== undefined) return plain as string;
    const char = String.fromCodePoint(Math.min(parseInt(hex as string, 16), 0x10ffff));
    return /[a-zA-Z@(-]/.test(char) ? char : whole;
  });
}

function is_data_target(target: string): boolean {
  return /^\s*["']?\s*data:/i.test(target);
}

// The text from `open` (just after a "(") to its matching ")", strings skipped.
function closing_paren(css: string, open: number): number {
  let depth = 1;
  for (let i = open; i < css.length; i += 1) {
    const c = css[i];
    if (c === '"' || c === "'") {
      const end = css.indexOf(c, i + 1);
      if (end < 0) return css.length;
      i = end;
    } else if (c === "(") depth += 1;
    else if (c === ")" && (depth -= 1) === 0) return i;
  }
  return css.length;
}

/**
 * Plugin CSS comes from files anyone can share, so it may not reach the network: `@import`
 * rules go, and every `url(…)` or `image-set(…)` whose target is not a `data:` URI becomes
 * `none`. Everything else stays as written.
 */
export function safe_plugin_css(css: string): string {
  let text = unescape_identifiers(css).replace(/@import\b[^;]*(;|$)/gim, "");
  let out = "";
  const functions = /(?:-webkit-)?image-set\(|url\(/gi;
  for (let match = functions.exec(text); match !== null; match = functions.exec(text)) {
    const open = match.index + match[0].length;
    const close = closing_paren(text, open);
    const inner = text.slice(open, close);
    const targets = match[0].toLowerCase().endsWith("url(")
      ? [inner]
      : [...inner.matchAll(/url\(([^)]*)\)|("[^"]*"|'[^']*')/gi)].map((m) => m[1] ?? m[2] ?? "");
    if (targets.some((target) => !is_data_target(target))) {
      out += text.slice(0, match.index) + "none";
      text = text.slice(close + 1);
      functions.lastIndex = 0;
    }
  }
  return out + text;
}
