// A password input with a show/hide switch. Enter submits, except while an input method is
// composing text.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";

/** Enter that is not confirming an input method's composition. */
export function is_submit_key(event: KeyboardEvent): boolean {
  return event.key === "Enter" && !event.nativeEvent.isComposing && event.keyCode !== 229;
}

interface PasswordFieldProps {
  value: string;
  onChange: (value: string) => void;
  onSubmit: () => void;
  placeholder: string;
  label: string;
  autoFocus?: boolean;
}

function EyeIcon({ crossed }: { crossed: boolean }) {
  return (
    <svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true" focusable="false">
      <path
        d="M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12Z"
        fill="none"
        stroke="currentColor"
        strokeWidth="2"
      />
      <circle cx="12" cy="12" r="3" fill="none" stroke="currentColor" strokeWidth="2" />
      {crossed && <path d="M3 3l18 18" stroke="currentColor" strokeWidth="2" />}
    </svg>
  );
}

export function PasswordField(props: PasswordFieldProps) {
  const [shown, setShown] = useState(false);
  const inputRef = useRef<HTMLInputElement>(null);
  const { autoFocus = false } = props;
  useEffect(() => {
    if (autoFocus) inputRef.current?.focus();
  }, [autoFocus]);
  const toggle = shown ? "隐藏密码" : "显示密码";
  return (
    <div className="nb-pw-field">
      <input
        ref={inputRef}
        className="nb-input nb-pw-input"
        type={shown ? "text" : "password"}
        autoComplete="new-password"
        spellCheck={false}
        placeholder={props.placeholder}
        aria-label={props.label}
        value={props.value}
        data-autofocus={autoFocus ? "" : undefined}
        onChange={(event) => props.onChange(event.target.value)}
        onKeyDown={(event) => {
          if (!is_submit_key(event)) return;
          event.preventDefault();
          props.onSubmit();
        }}
      />
      <button
        type="button"
        className="nb-pw-toggle"
        tabIndex={-1}
        title={toggle}
        aria-label={toggle}
        // Keeps the caret in the field while the switch is pressed.
        onMouseDown={(event) => event.preventDefault()}
        onClick={() => setShown(!shown)}
      >
        <EyeIcon crossed={shown} />
      </button>
    </div>
  );
}
