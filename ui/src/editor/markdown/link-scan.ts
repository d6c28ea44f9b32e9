// Finding Markdown links ("[label](address)") in a line of text.

export interface MarkdownLink {
  start: number;
  end: number;
  label: string;
  /** Trimmed, without enclosing angle brackets; never empty. */
  address: string;
}

/** The index of the bracket closing the one at `open`; brackets nest, "\" escapes, no line feed. */
function closing(text: string, open: number, opener: string, closer: string): number {
  let depth = 0;
  for (let index = open; index < text.length; index += 1) {
    const character = text.charAt(index);
    if (character === "\\") index += 1;
    else if (character === "\n") return -1;
    else if (character === opener) depth += 1;
    else if (character === closer && --depth === 0) return index;
  }
  return -1;
}

/** The first link from the left; not an image ("!["), not a label starting with "[". */
export function find_markdown_link(text: string): MarkdownLink | null {
  for (let start = text.indexOf("["); start >= 0; start = text.indexOf("[", start + 1)) {
    if (text.charAt(start - 1) === "!" || text.charAt(start + 1) === "[") continue;
    const labelEnd = closing(text, start, "[", "]");
    if (labelEnd < 0 || text.charAt(labelEnd + 1) !== "(") continue;
    const addressEnd = closing(text, labelEnd + 1, "(", ")");
    if (addressEnd < 0) continue;
    let address = text.slice(labelEnd + 2, addressEnd).trim();
    if (address.startsWith("<") && address.endsWith(">")) address = address.slice(1, -1).trim();
    if (address === "") continue;
    return { start, end: addressEnd + 1, label: text.slice(start + 1, labelEnd), address };
  }
  return null;
}
