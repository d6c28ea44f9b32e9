// Finished pieces of HTML set aside as numbered tokens while the rest of a text is converted.

/** The token characters; removed from incoming text so it cannot forge a token. */
export const TOKEN_CHARACTERS = /[\uE000\uE001]/g;

/** A backtick span: no backtick or line feed inside. */
export const CODE_SPAN = /`([^`\n]+)`/g;
export const BOLD = /\*\*([^*\n]+)\*\*/g;
/** A single-asterisk pair not next to another asterisk. */
export const ITALIC = /(?<!\*)\*([^*\n]+)\*(?!\*)/g;

export class Tokens {
  private readonly pieces: string[] = [];

  add(html: string): string {
    this.pieces.push(html);
    return `\uE000${this.pieces.length - 1}\uE001`;
  }

  /** The text with its tokens put back; tokens may hold tokens, so up to five passes. */
  restore(text: string): string {
    let current = text;
    for (let pass = 0; pass < 5 && current.includes("\uE000"); pass += 1)
      current = current.replace(/\uE000(\d+)\uE001/g, (_all, index: string) => {
        return this.pieces[Number(index)] ?? "";
      });
    return current;
  }
}
