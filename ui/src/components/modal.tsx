// Modal dialogs: open dialogs form a stack and only the top one reacts to keys. Escape closes it,
// Tab keeps focus inside it, and focus returns to where it was when the dialog closes.
import { useEffect, useLayoutEffect, useRef, type ReactNode } from "react";
import { useLatest } from "./use-latest";

const openDialogs: HTMLElement[] = [];

/** The dialog on top, when one is open. */
export function top_dialog(): HTMLElement | null {
  return openDialogs[openDialogs.length - 1] ?? null;
}

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([type="hidden"]):not([disabled]), select:not([disabled]), ' +
  'textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

function visible_focusables(dialog: HTMLElement): HTMLElement[] {
  return [...dialog.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (element) => element.getClientRects().length > 0,
  );
}

interface ModalProps {
  label: string;
  onClose: () => void;
  /** While busy a dialog cannot be closed with Escape or the backdrop. */
  closeDisabled?: boolean;
  className?: string;
  backdropClassName?: string;
  /** "alertdialog" for a dialog that asks for a decision before anything else goes on. */
  role?: "dialog" | "alertdialog";
  /** The workspace shortcut that opens and closes this dialog, the one it lets through. */
  shortcut?: string;
  children: ReactNode;
}

export function Modal({
  label,
  onClose,
  closeDisabled = false,
  className,
  backdropClassName,
  role = "dialog",
  shortcut,
  children,
}: ModalProps) {
  const dialogRef = useRef<HTMLDivElement>(null);
  const closeRef = useLatest({ onClose, closeDisabled });

  // On the stack from the commit that shows it to the one that removes it: a shortcut pressed
  // the moment after either must see the dialogs as they are on screen.
  useLayoutEffect(() => {
    const dialog = dialogRef.current;
    if (dialog === null) return;
    openDialogs.push(dialog);
    return () => {
      openDialogs.splice(openDialogs.indexOf(dialog), 1);
    };
  }, []);

  useEffect(() => {
    const dialog = dialogRef.current;
    if (dialog === null) return;
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    // After the frame that lays the new dialog out and paints it, in a task of its own: focusing
    // inside that frame laid the document out at once and ran the window's focus listeners in the
    // same task, which made opening a long list one task of over 50 ms.
    let focusTask = 0;
    const frame = requestAnimationFrame(() => {
      focusTask = window.setTimeout(() => {
        if (dialog.contains(document.activeElement)) return;
        (dialog.querySelector<HTMLElement>("[data-autofocus]") ?? dialog).focus();
      });
    });
    const on_key = (event: KeyboardEvent) => {
      if (openDialogs[openDialogs.length - 1] !== dialog) return;
      if (event.key === "Escape") {
        if (event.defaultPrevented || event.isComposing || event.keyCode === 229) return;
        if (closeRef.current.closeDisabled) return;
        event.preventDefault();
        closeRef.current.onClose();
        return;
      }
      if (event.key !== "Tab") return;
      const focusables = visible_focusables(dialog);
      if (focusables.length === 0) {
        event.preventDefault();
        dialog.focus();
        return;
      }
      const first = focusables[0];
      const last = focusables[focusables.length - 1];
      const current = document.activeElement;
      if (event.shiftKey && (current === first || !dialog.contains(current))) {
        event.preventDefault();
        last?.focus();
      } else if (!event.shiftKey && (current === last || !dialog.contains(current))) {
        event.preventDefault();
        first?.focus();
      }
    };
    window.addEventListener("keydown", on_key);
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(focusTask);
      window.removeEventListener("keydown", on_key);
      const focus = document.activeElement;
      if (
        previous !== null &&
        (focus === document.body || focus === null || dialog.contains(focus))
      ) {
        previous.focus();
      }
    };
  }, [closeRef]);

  return (
    <div
      className={`nb-modal-backdrop ${backdropClassName ?? ""}`}
      onMouseDown={(event) => {
        if (event.target === event.currentTarget && !closeDisabled) onClose();
      }}
    >
      <div
        ref={dialogRef}
        className={`nb-modal ${className ?? ""}`}
        role={role}
        aria-modal="true"
        aria-label={label}
        data-shortcut={shortcut}
        tabIndex={-1}
      >
        {children}
      </div>
    </div>
  );
}
