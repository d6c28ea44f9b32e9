// A small button that shows a glyph: its label is read out, and shown on hover unless a longer
// tooltip is given.
import type { ButtonHTMLAttributes } from "react";

interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "type"> {
  label: string;
}

/** A tooltip for a button that opens a menu, popover or dialog: none while that is open, so it
 *  neither covers what opened (a tooltip shows below the pointer, over the first items) nor
 *  reopens when the pointer stirs on the button. */
export function tooltip_unless_open(text: string | undefined, open: boolean | undefined) {
  return open === true ? undefined : text;
}

export function IconButton({ label, title, className, ...rest }: IconButtonProps) {
  const expanded = rest["aria-expanded"];
  return (
    <button
      type="button"
      className={className === undefined ? "nb-icon-btn" : `nb-icon-btn ${className}`}
      title={tooltip_unless_open(title ?? label, expanded === true || expanded === "true")}
      aria-label={label}
      {...rest}
    />
  );
}
