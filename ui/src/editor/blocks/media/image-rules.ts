// Addresses typed into an image block, and recognised text turned into Markdown paragraphs.
import { safe_media_url } from "../../inline";

/**
 * The image address for what the user typed: web and image-data addresses as they are, anything
 * else as an https address; "" when the result may not be shown (scripts, HTML or SVG data).
 */
export function image_address(typed: string): string {
  const address = typed.trim();
  const kept = /^https?:/i.test(address) || /^data:image\//i.test(address);
  return safe_media_url(kept ? address : `https://${address}`);
}

/** Lines that Markdown would read as a heading, quote, list item or numbered item. */
const BLOCK_MARK = /^([#>*+-]|\d+(?=\.))(\.?)(\s)/;

/** Each non-blank line becomes its own paragraph; leading block marks stay literal text. */
export function recognised_text_as_markdown(text: string): string {
  return text
    .split(/\r?\n/)
    .filter((line) => line.trim() !== "")
    .map((line) =>
      line.replace(BLOCK_MARK, (_, mark: string, dot: string, space: string) =>
        dot === "" ? `\\${mark}${space}` : `${mark}\\.${space}`,
      ),
    )
    .join("\n\n");
}
