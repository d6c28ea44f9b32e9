// Text with search matches marked. The pieces come from splitting the text, and every piece is
// rendered as a text node, so markup inside a title or snippet shows as the characters it is.
import { highlight_pieces } from "../lib/palette-query";

export function HighlightedText({ text, terms }: { text: string; terms: readonly string[] }) {
  return (
    <span data-i18n-skip="">
      {highlight_pieces(text, terms).map((piece, index) =>
        piece.marked ? (
          <mark key={index} className="nb-cmd-mark">
            {piece.text}
          </mark>
        ) : (
          <span key={index}>{piece.text}</span>
        ),
      )}
    </span>
  );
}
