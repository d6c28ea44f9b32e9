// A horizontal rule that can take focus, so the keyboard can delete it or move past it.
import type { KeyboardEvent } from "react";
import type { BlockBodyProps } from "../row-contract";
import { useFocusTarget } from "./focus-target";

export function DividerBody({ block, readOnly, callbacks }: BlockBodyProps) {
  const focusRef = useFocusTarget(block.id, callbacks.registerFocusTarget);
  const on_key = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.nativeEvent.isComposing || event.altKey || event.ctrlKey || event.metaKey) return;
    const id = block.id;
    if ((event.key === "Backspace" || event.key === "Delete") && !readOnly) {
      callbacks.onDeleteBlock(id);
    } else if (event.key === "Enter" || event.key === "ArrowDown") {
      callbacks.onExitBlockBelow(id);
    } else if (event.key === "ArrowUp") {
      callbacks.onFocusAdjacentBlock(id, "up");
    } else {
      return;
    }
    event.preventDefault();
  };
  return (
    <div
      ref={focusRef}
      className="nb-editor-divider-wrap"
      role="separator"
      tabIndex={0}
      aria-label="水平分割线（点击选中，按 Backspace 或 Delete 删除）"
      onClick={(event) => event.currentTarget.focus()}
      onKeyDown={on_key}
    >
      <hr className="nb-editor-divider" aria-hidden="true" />
    </div>
  );
}
