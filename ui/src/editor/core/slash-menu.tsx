// The slash menu: block types filtered by what follows the "/", chosen with the keys or the mouse.
import {
  AlignLeft,
  CheckSquare,
  Code,
  FileText,
  Heading1,
  Heading2,
  Heading3,
  Image,
  Link,
  List,
  ListCollapse,
  ListOrdered,
  Lightbulb,
  Minus,
  Network,
  Paperclip,
  Quote,
  Sigma,
  Table,
  Video,
  type LucideIcon,
} from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useLatest } from "../../components/use-latest";
import type { Keymap } from "../../lib/shortcuts/types";
import type { MenuAnchor } from "../row-contract";
import {
  filter_slash_items,
  group_slash_items,
  slash_menu_position,
  SLASH_MENU_WIDTH,
  SLASH_MENU_HEIGHT,
} from "../model/slash-catalogue";
import { chord_text } from "./block-actions";

const ICONS: Readonly<Record<string, LucideIcon>> = {
  paragraph: AlignLeft,
  heading1: Heading1,
  heading2: Heading2,
  heading3: Heading3,
  todo: CheckSquare,
  bullet: List,
  numbered: ListOrdered,
  toggle: ListCollapse,
  quote: Quote,
  callout: Lightbulb,
  code: Code,
  mermaid: Network,
  table: Table,
  divider: Minus,
  math: Sigma,
  image: Image,
  bookmark: Link,
  embed: Video,
  file: Paperclip,
  subpage: FileText,
};

const DEFAULT_ANCHOR: MenuAnchor = { x: 120, y: 120, bottom: 144 };

interface SlashMenuProps {
  query: string;
  anchor: MenuAnchor | null;
  canCreateSubpage: boolean;
  keymap: Keymap;
  onChoose: (type: string) => void;
  onClose: () => void;
}

export function SlashMenu(props: SlashMenuProps) {
  const { query, keymap } = props;
  const items = filter_slash_items(query, props.canCreateSubpage);
  const [active, setActive] = useState({ query, index: 0 });
  const index = active.query === query ? active.index : 0;
  if (active.query !== query) setActive({ query, index: 0 });
  const listRef = useRef<HTMLDivElement>(null);
  const state = useLatest({ items, index, props });

  useLayoutEffect(() => {
    listRef.current
      ?.querySelector(`[data-slash-index="${index}"]`)
      ?.scrollIntoView({ block: "nearest" });
  }, [index]);

  useEffect(() => {
    const on_key = (event: KeyboardEvent) => {
      if (event.isComposing || event.keyCode === 229) return;
      const { items: shown, index: current, props: latest } = state.current;
      const take = () => {
        event.preventDefault();
        event.stopPropagation();
      };
      if (event.key === "Escape") {
        take();
        latest.onClose();
        return;
      }
      if (shown.length === 0) return;
      if (event.key === "ArrowDown" || event.key === "ArrowUp") {
        take();
        const step = event.key === "ArrowDown" ? 1 : -1;
        const next = (current + step + shown.length) % shown.length;
        setActive({ query: latest.query, index: next });
      } else if ((event.key === "Enter" || event.key === "Tab") && !event.shiftKey) {
        take();
        const chosen = shown[current] ?? shown[0];
        if (chosen !== undefined) latest.onChoose(chosen.type);
      }
    };
    const on_down = (event: MouseEvent) => {
      if (event.target instanceof Element && event.target.closest(".nb-slash-menu")) return;
      state.current.props.onClose();
    };
    window.addEventListener("keydown", on_key, true);
    document.addEventListener("mousedown", on_down);
    return () => {
      window.removeEventListener("keydown", on_key, true);
      document.removeEventListener("mousedown", on_down);
    };
  }, [state]);

  const position = slash_menu_position(props.anchor ?? DEFAULT_ANCHOR, {
    width: window.innerWidth,
    height: window.innerHeight,
  });
  const trimmed = query.trim();
  return (
    <div
      className="nb-slash-menu"
      role="listbox"
      aria-label="块命令"
      style={{
        left: position.x,
        top: position.y,
        width: SLASH_MENU_WIDTH,
        maxHeight: SLASH_MENU_HEIGHT,
      }}
    >
      <div className="nb-slash-menu-header">
        <span>{trimmed === "" ? "基础块与页面命令" : `筛选命令: /${trimmed}`}</span>
        <span className="nb-slash-menu-hint">↑↓ 选择 · ↵ 确认</span>
      </div>
      <div className="nb-slash-menu-list" ref={listRef}>
        {items.length === 0 && (
          <div className="nb-slash-menu-empty">未找到匹配「{trimmed}」的块命令，按 Esc 关闭</div>
        )}
        {group_slash_items(items).map(([group, entries]) => (
          <div key={group} className="nb-slash-menu-group">
            <div className="nb-slash-menu-group-title">{group}</div>
            {entries.map((entry) => {
              const at = items.indexOf(entry);
              const Icon = ICONS[entry.type] ?? AlignLeft;
              const chord =
                entry.type === "subpage" ? "" : chord_text(keymap, `block.turnInto.${entry.type}`);
              return (
                <div
                  key={entry.type}
                  role="option"
                  aria-selected={at === index}
                  data-slash-index={at}
                  data-slash-type={entry.type}
                  className={`nb-slash-menu-item ${at === index ? "is-active" : ""}`}
                  onMouseEnter={() => setActive({ query, index: at })}
                  onMouseDown={(event) => {
                    event.preventDefault();
                    props.onChoose(entry.type);
                  }}
                >
                  <Icon size={18} className="nb-slash-menu-icon" />
                  <span className="nb-slash-menu-text">
                    <span className="nb-slash-menu-label">{entry.label}</span>
                    <span className="nb-slash-menu-description">{entry.description}</span>
                  </span>
                  {entry.mark !== "" && <code className="nb-slash-menu-mark">{entry.mark}</code>}
                  {chord !== "" && <kbd className="nb-slash-menu-chord">{chord}</kbd>}
                </div>
              );
            })}
          </div>
        ))}
      </div>
    </div>
  );
}
