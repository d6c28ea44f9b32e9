// A row of radio cards: one choice of several, each a button showing its own content.
import type { ReactNode } from "react";

export interface Choice<T> {
  id: T;
  content: ReactNode;
}

export function ChoiceGrid<T extends string>(props: {
  label: string;
  choices: readonly Choice<T>[];
  // Any other value (or null) marks no card.
  selected: string | null;
  onPick: (id: T) => void;
}) {
  return (
    <div className="nb-choice-grid" role="radiogroup" aria-label={props.label}>
      {props.choices.map((choice) => (
        <button
          key={choice.id}
          type="button"
          role="radio"
          aria-checked={props.selected === choice.id}
          className={`nb-choice ${props.selected === choice.id ? "is-active" : ""}`}
          onClick={() => props.onPick(choice.id)}
        >
          {choice.content}
        </button>
      ))}
    </div>
  );
}
