// A small button that shows a glyph: its label is read out, and shown on hover unless a longer
// tooltip is given.
import type { ButtonHTMLAttributes } from "react";

interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "type"> {
  label: string;
}

export function IconButton({ label, title, className, ...rest }: IconButtonProps) {
  return (
    <button
      type="button"
      className={className === undefined ? "nb-icon-btn" : `nb-icon-btn ${className}`}
      title={title ?? label}
      aria-label={label}
      {...rest}
    />
  );
}
