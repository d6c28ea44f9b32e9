// A password asked for to unlock something: the field, its submit button (busy while the
// password is checked), and the error the check answers. The start-up lock and an encrypted page
// ask this way.
import { useRef, useState } from "react";
import { failure_text } from "../toast";
import { PasswordField } from "./password-field";

interface PasswordFormProps {
  label: string;
  placeholder: string;
  /** The button while the password is checked. */
  busyLabel: string;
  /**
   * Answers an error text (the field is emptied and takes the focus again), or null once the
   * password is taken (the form stays busy until it goes). A failure shows its text and keeps the
   * password.
   */
  onSubmit: (password: string) => Promise<string | null>;
  /** Field and button side by side with the error below, or one above the other with it between. */
  layout: "row" | "column";
  submitClassName?: string;
}

export function PasswordForm({
  label,
  placeholder,
  busyLabel,
  onSubmit,
  layout,
  submitClassName,
}: PasswordFormProps) {
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const form = useRef<HTMLDivElement>(null);

  const submit = () => {
    if (busy || password === "") return;
    setBusy(true);
    setError(null);
    onSubmit(password).then(
      (answer) => {
        if (answer === null) return;
        setError(answer);
        setPassword("");
        setBusy(false);
        form.current?.querySelector("input")?.focus();
      },
      (failure: unknown) => {
        setError(failure_text(failure));
        setBusy(false);
      },
    );
  };

  const field = (
    <PasswordField
      value={password}
      onChange={setPassword}
      onSubmit={submit}
      placeholder={placeholder}
      label={label}
      autoFocus
    />
  );
  const button = (
    <button
      type="button"
      className={`nb-btn nb-btn-primary${submitClassName ? ` ${submitClassName}` : ""}`}
      disabled={busy || password === ""}
      onClick={submit}
    >
      {busy ? busyLabel : "解锁"}
    </button>
  );
  const alert = error !== null && (
    <p className="nb-pw-error" role="alert">
      {error}
    </p>
  );
  return layout === "row" ? (
    <>
      <div className="nb-pw-form-row" ref={form}>
        {field}
        {button}
      </div>
      {alert}
    </>
  ) : (
    <div className="nb-pw-form-column" ref={form}>
      {field}
      {alert}
      {button}
    </div>
  );
}
