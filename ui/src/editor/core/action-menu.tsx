// The block action menu: turn into, colour, insert, duplicate, copy reference, move and delete.
import { useEffect } from "react";
import { useLatest } from "../../components/use-latest";
import type { Keymap } from "../../lib/shortcuts/types";
import type { Block } from "../../lib/types";
import { chord_text, color_chord, TURN_INTO_CHOICES, type BlockAction } from "./block-actions";

export const ACTION_MENU_WIDTH = 388;
export const ACTION_MENU_HEIGHT = 486;

const SWATCHES: readonly [string, string, string][] = [
  ["default", "默认背景", "默认"],
  ["gray", "柔和灰", "灰"],
  ["brown", "暖棕褐", "棕"],
  ["amber", "琥珀黄", "黄"],
  ["green", "森系绿", "绿"],
  ["blue", "晴空蓝", "蓝"],
  ["purple", "丁香紫", "紫"],
  ["red", "珊瑚红", "红"],
];

export interface MenuPoint {
  left: number;
  top: number;
}

/** Keeps the reserved box inside the window; it opens upwards when there is no room below. */
export function action_menu_position(anchor: MenuPoint, width: number, height: number): MenuPoint {
  const left = Math.max(12, Math.min(anchor.left, width - ACTION_MENU_WIDTH - 14));
  const top =
    anchor.top + ACTION_MENU_HEIGHT > height - 12
      ? Math.max(12, height - ACTION_MENU_HEIGHT - 14)
      : Math.max(12, anchor.top);
  return { left, top };
}

function shown_color(block: Block): string {
  const color = typeof block.props.color === "string" ? block.props.color : "default";
  return color === "yellow" || color === "orange" ? "amber" : color;
}

interface ActionMenuProps {
  block: Block;
  index: number;
  count: number;
  anchor: MenuPoint;
  keymap: Keymap;
  canCopyReference: boolean;
  onAction: (action: BlockAction) => void;
  onCopyReference: () => void;
  onClose: () => void;
}

export function BlockActionMenu(props: ActionMenuProps) {
  const { block, keymap, onAction, onClose } = props;
  const onCloseRef = useLatest(onClose);

  useEffect(() => {
    const on_key = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopPropagation();
      onCloseRef.current();
    };
    const on_down = (event: MouseEvent) => {
      const target = event.target instanceof Element ? event.target : null;
      // The handle toggles the menu itself on click.
      if (target?.closest(".nb-editor-action-menu, .nb-editor-gutter-drag")) return;
      onCloseRef.current();
    };
    window.addEventListener("keydown", on_key, true);
    document.addEventListener("mousedown", on_down);
    return () => {
      window.removeEventListener("keydown", on_key, true);
      document.removeEventListener("mousedown", on_down);
    };
  }, [onCloseRef]);

  const position = action_menu_position(props.anchor, window.innerWidth, window.innerHeight);
  const color = shown_color(block);
  const row = (label: string, action: BlockAction, chordId: string, disabled = false) => (
    <button
      type="button"
      role="menuitem"
      className="nb-editor-action-row"
      disabled={disabled}
      onClick={() => onAction(action)}
    >
      <span>{label}</span>
      <kbd className="nb-editor-action-chord">{chord_text(keymap, chordId)}</kbd>
    </button>
  );

  return (
    <div
      className="nb-editor-action-menu"
      role="menu"
      aria-label="块操作菜单"
      style={{ left: position.left, top: position.top }}
    >
      <div className="nb-editor-action-section">
        <div className="nb-editor-action-heading">
          <span>转换为 (Turn into)</span>
          <kbd className="nb-editor-action-chord">{chord_text(keymap, "block.openMenu")}</kbd>
        </div>
        <div className="nb-editor-type-chips">
          {TURN_INTO_CHOICES.map((choice) => {
            const chord = chord_text(keymap, `block.turnInto.${choice.type}`);
            return (
              <button
                key={choice.type}
                type="button"
                role="menuitem"
                className={`nb-editor-type-chip ${choice.type === block.blockType ? "is-current" : ""}`}
                title={chord === "" ? choice.label : `${choice.label} (${chord})`}
                onClick={() => onAction({ kind: "turnInto", type: choice.type })}
              >
                {choice.label}
              </button>
            );
          })}
        </div>
      </div>
      <div className="nb-editor-action-section">
        <div className="nb-editor-action-heading">颜色与背景</div>
        <div className="nb-editor-swatches">
          {SWATCHES.map(([value, label, short]) => {
            const chord = color_chord(keymap, value);
            return (
              <button
                key={value}
                type="button"
                role="menuitemradio"
                aria-checked={value === color}
                className={`nb-editor-swatch ${value === color ? "is-selected" : ""}`}
                data-color={value}
                title={chord === "" ? label : `${label} (${chord})`}
                onClick={() => onAction({ kind: "color", color: value })}
              >
                {short}
              </button>
            );
          })}
        </div>
      </div>
      <div className="nb-editor-action-section">
        {row("在下方插入新块", { kind: "insertBelow" }, "block.insertBelow")}
        {row("创建副本", { kind: "duplicate" }, "block.duplicate")}
        {props.canCopyReference && (
          <button
            type="button"
            role="menuitem"
            className="nb-editor-action-row"
            title="粘贴到其他页面，会显示这一块的实时内容"
            onClick={props.onCopyReference}
          >
            <span>复制块引用</span>
          </button>
        )}
        {row("上移一块", { kind: "move", step: -1 }, "block.moveUp", props.index === 0)}
        {row(
          "下移一块",
          { kind: "move", step: 1 },
          "block.moveDown",
          props.index === props.count - 1,
        )}
        <button
          type="button"
          role="menuitem"
          className="nb-editor-action-row is-danger"
          onClick={() => onAction({ kind: "delete" })}
        >
          <span>删除此块</span>
          <kbd className="nb-editor-action-chord">{chord_text(keymap, "block.delete")}</kbd>
        </button>
      </div>
    </div>
  );
}
