// Inline conversion of pasted HTML: text, line breaks, images, code, links and emphasis.

export const SKIPPED = new Set(
  "SCRIPT STYLE NOSCRIPT TEMPLATE META LINK TITLE HEAD SVG BUTTON".split(" "),
);

/** Resolves addresses of links and images against the page the HTML came from. */
export type Resolver = (address: string) => string;

export function make_resolver(base: string): Resolver {
  return (address) => {
    if (/^(?:https?|data|mailto):/i.test(address) || base === "") return address;
    try {
      return new URL(address, base).href;
    } catch {
      return address;
    }
  };
}

function escape_text(text: string): string {
  return text.replace(/\s+/g, " ").replace(/[\\`*_[\]]/g, "\\$&");
}

function style_of(element: Element): string {
  return (element.getAttribute("style") ?? "").toLowerCase().replace(/\s+/g, "");
}

function is_bold(tag: string, style: string): boolean {
  const weight = /font-weight:([a-z0-9]+)/.exec(style)?.[1] ?? "";
  if (tag === "B" || tag === "STRONG") return weight !== "normal" && weight !== "400";
  return weight === "bold" || weight === "bolder" || Number(weight) >= 600;
}

/** The children's text wrapped, from inside out, in strike, italic, bold and highlight marks. */
function emphasised(element: Element, tag: string, text: string): string {
  const style = style_of(element);
  const marks: string[] = [];
  if (["S", "DEL", "STRIKE"].includes(tag) || style.includes("line-through")) marks.push("~~");
  if (tag === "I" || tag === "EM" || style.includes("font-style:italic")) marks.push("*");
  if (is_bold(tag, style)) marks.push("**");
  if (tag === "MARK") marks.push("==");
  const core = text.trim();
  if (marks.length === 0 || core === "") return text;
  const lead = text.slice(0, text.length - text.trimStart().length);
  const trail = text.slice(text.trimEnd().length);
  const wrapped = marks.reduce((inner, mark) => `${mark}${inner}${mark}`, core);
  return `${lead}${wrapped}${trail}`;
}

function image_markdown(element: Element, resolve: Resolver): string {
  const source = element.getAttribute("src") || element.getAttribute("data-src") || "";
  if (source === "") return "";
  const alt = (element.getAttribute("alt") ?? "").replace(/[[\]]/g, "");
  return `![${alt}](${resolve(source)})`;
}

function link_markdown(element: Element, text: string, resolve: Resolver): string {
  const raw = (element.getAttribute("href") ?? "").trim();
  const label = text.trim();
  if (label === "") return "";
  if (raw === "" || raw.startsWith("#") || raw.toLowerCase().startsWith("javascript:")) return text;
  const address = resolve(raw);
  return label === address ? address : `[${label}](${address})`;
}

function code_markdown(element: Element): string {
  const code = element.textContent ?? "";
  return code.includes("`") ? `\`\`${code}\`\`` : `\`${code}\``;
}

/** Inline Markdown of a node and its children. */
export function inline_markdown(node: Node, resolve: Resolver): string {
  if (node.nodeType === Node.TEXT_NODE) return escape_text(node.textContent ?? "");
  if (node.nodeType !== Node.ELEMENT_NODE) return "";
  const element = node as Element;
  const tag = element.tagName.toUpperCase();
  if (SKIPPED.has(tag)) return "";
  if (tag === "BR") return "\n";
  if (tag === "IMG") return image_markdown(element, resolve);
  if (tag === "INPUT") {
    if (element.getAttribute("type")?.toLowerCase() !== "checkbox") return "";
    return element.hasAttribute("checked") ? "[x] " : "[ ] ";
  }
  if (tag === "CODE" && element.closest("pre") === null) return code_markdown(element);
  const text = Array.from(element.childNodes, (child) => inline_markdown(child, resolve)).join("");
  if (tag === "A") return link_markdown(element, text, resolve);
  return emphasised(element, tag, text);
}
