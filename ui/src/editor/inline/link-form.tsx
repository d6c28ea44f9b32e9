// The toolbar's link form: the address for the remembered selection.
import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import { apply_link_address } from "./link-apply";

interface LinkFormProps {
  editable: HTMLElement;
  range: Range;
  /** The address of the link around the selection, or null outside a link. */
  current: string | null;
  onDone: () => void;
  /** Closes the form and gives the selection back. */
  onCancel: () => void;
}

export function LinkForm({ editable, range, current, onDone, onCancel }: LinkFormProps) {
  const [address, setAddress] = useState(current ?? "");
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);

  const apply = (value: string) => {
    editable.focus();
    apply_link_address(editable, range, value);
    onDone();
  };
  const submit = (event: FormEvent) => {
    event.preventDefault();
    apply(address);
  };
  const on_key = (event: KeyboardEvent) => {
    if (event.key !== "Escape" || event.nativeEvent.isComposing) return;
    event.preventDefault();
    onCancel();
  };

  return (
    <form className="nb-inline-link-form" onSubmit={submit} onKeyDown={on_key}>
      <input
        ref={field}
        className="nb-inline-link-input"
        value={address}
        placeholder="粘贴或输入链接 https://..."
        aria-label="链接地址"
        onChange={(event) => setAddress(event.target.value)}
      />
      <button type="submit" className="nb-btn nb-btn-primary">
        确认
      </button>
      {current !== null && (
        <button type="button" className="nb-btn nb-btn-secondary" onClick={() => apply("")}>
          移除链接
        </button>
      )}
      <button type="button" className="nb-btn nb-btn-secondary" onClick={onCancel}>
        取消
      </button>
    </form>
  );
}
