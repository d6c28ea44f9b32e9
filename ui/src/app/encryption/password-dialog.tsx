// Asks for a new password (and the current one, and a hint, where the caller wants them). Page
// encryption and the start-up password both use it; the caller does the work and answers an error
// text, or null when it is done and closes the dialog.
import { useState, type ReactNode } from "react";
import { Modal } from "../../components/modal";
import { failure_text } from "../toast";
import { PasswordField, is_submit_key } from "./password-field";

export const MIN_PASSWORD_LENGTH = 6;
const HINT_MAX_LENGTH = 60;

export interface PasswordSubmission {
  password: string;
  hint: string;
  /** Present only when the dialog asks for the current password. */
  current?: string;
}

export interface PasswordInputs {
  current: string;
  password: string;
  confirmation: string;
  hint: string;
}

/** The first problem with what was typed, in the order the user should fix them. */
export function password_problem(inputs: PasswordInputs, requireCurrent: boolean): string | null {
  if (requireCurrent && inputs.current === "") return "请输入当前密码";
  if ([...inputs.password].length < MIN_PASSWORD_LENGTH) return "密码至少 6 位";
  if (inputs.confirmation !== inputs.password) return "两次输入的密码不一样";
  if (inputs.hint !== "" && inputs.hint.includes(inputs.password)) {
    return "密码提示里不能直接写出密码";
  }
  return null;
}

interface PasswordDialogProps {
  title: string;
  description: ReactNode;
  confirmLabel: string;
  showHint: boolean;
  requireCurrent: boolean;
  onSubmit: (submission: PasswordSubmission) => Promise<string | null>;
  onClose: () => void;
}

const EMPTY: PasswordInputs = { current: "", password: "", confirmation: "", hint: "" };

export function PasswordDialog(props: PasswordDialogProps) {
  const [inputs, setInputs] = useState(EMPTY);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const field = (name: keyof PasswordInputs) => ({
    value: inputs[name],
    onChange: (value: string) => setInputs((current) => ({ ...current, [name]: value })),
  });

  const submit = () => {
    if (busy) return;
    const problem = password_problem(inputs, props.requireCurrent);
    setError(problem);
    if (problem !== null) return;
    setBusy(true);
    const submission: PasswordSubmission = { password: inputs.password, hint: inputs.hint.trim() };
    if (props.requireCurrent) submission.current = inputs.current;
    props.onSubmit(submission).then(
      (answer) => {
        // A null answer closes the dialog, so only an error needs the dialog back.
        if (answer === null) return;
        setError(answer);
        setBusy(false);
      },
      (failure: unknown) => {
        setError(failure_text(failure));
        setBusy(false);
      },
    );
  };

  return (
    <Modal
      label={props.title}
      onClose={props.onClose}
      closeDisabled={busy}
      className="nb-pw-dialog"
    >
      <header className="nb-modal-header">
        <h2 className="nb-modal-title">{props.title}</h2>
      </header>
      <div className="nb-pw-description">{props.description}</div>
      {props.requireCurrent && (
        <PasswordField
          {...field("current")}
          placeholder="当前密码"
          label="当前密码"
          autoFocus
          onSubmit={submit}
        />
      )}
      <PasswordField
        {...field("password")}
        placeholder="新密码（至少 6 位）"
        label="新密码"
        autoFocus={!props.requireCurrent}
        onSubmit={submit}
      />
      <PasswordField
        {...field("confirmation")}
        placeholder="再输入一次"
        label="确认新密码"
        onSubmit={submit}
      />
      {props.showHint && (
        <input
          className="nb-input nb-pw-hint-input"
          maxLength={HINT_MAX_LENGTH}
          placeholder="密码提示（可选，明文保存，不要写出密码）"
          aria-label="密码提示"
          value={inputs.hint}
          onChange={(event) => field("hint").onChange(event.target.value)}
          onKeyDown={(event) => {
            if (is_submit_key(event)) submit();
          }}
        />
      )}
      {error !== null && (
        <p className="nb-pw-error" role="alert">
          {error}
        </p>
      )}
      <footer className="nb-pw-actions">
        <button type="button" className="nb-btn" disabled={busy} onClick={props.onClose}>
          取消
        </button>
        <button type="button" className="nb-btn nb-btn-primary" disabled={busy} onClick={submit}>
          {busy ? "处理中…" : props.confirmLabel}
        </button>
      </footer>
    </Modal>
  );
}
