// The address field of the image, bookmark and embed panels: submit, and cancel back to the card
// when the block already had an address (Escape cancels too).
import { useState, type ReactNode } from "react";

interface AddressFormProps {
  initial: string;
  placeholder: string;
  submitLabel: ReactNode;
  /** Shown while the submitted address is being worked on; the field is disabled meanwhile. */
  busyLabel?: ReactNode;
  busy?: boolean;
  /** Without an address to go back to there is nothing to cancel. */
  onCancel: (() => void) | null;
  onSubmit: (address: string) => void;
  inputRef?: (element: HTMLElement | null) => void;
  readOnly: boolean;
}

export function AddressForm({
  initial,
  placeholder,
  submitLabel,
  busyLabel,
  busy = false,
  onCancel,
  onSubmit,
  inputRef,
  readOnly,
}: AddressFormProps) {
  const [draft, setDraft] = useState(initial);
  const blank = draft.trim() === "";
  return (
    <form
      className="nb-media-address-form"
      onSubmit={(event) => {
        event.preventDefault();
        if (!blank && !busy) onSubmit(draft.trim());
      }}
    >
      <input
        ref={inputRef}
        type="text"
        className="nb-media-address-input"
        value={draft}
        placeholder={placeholder}
        disabled={busy || readOnly}
        spellCheck={false}
        onChange={(event) => setDraft(event.currentTarget.value)}
        onKeyDown={(event) => {
          if (event.key !== "Escape" || onCancel === null) return;
          event.preventDefault();
          event.stopPropagation();
          onCancel();
        }}
      />
      <button type="submit" disabled={blank || busy || readOnly}>
        {busy ? busyLabel : submitLabel}
      </button>
      {onCancel !== null && (
        <button type="button" onClick={onCancel}>
          取消
        </button>
      )}
    </form>
  );
}
