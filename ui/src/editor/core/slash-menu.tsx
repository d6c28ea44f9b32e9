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
import { useMenuKeys } from "../../components/use-menu-keys";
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
  /** Opened by the gutter's "+", not by a typed "/": Enter chooses only an entry moved to. */
  fromGutter: boolean;
  keymap: Keymap;
  onChoose: (type: string) => void;
  onClose: () => void;
}

export function SlashMenu(props: SlashMenuProps) {
  const { query, keymap } = props;
  const items = filter_slash_items(query, props.canCreateSubpage);
  const {
    active: index,
    setActive,
    menu,
  } = useMenuKeys({
    open: true,
    count: items.length,
    resetKey: query,
    onChoose: (at) => {
      const chosen = items[at] ?? items[0];
      if (chosen !== undefined) props.onChoose(chosen.type);
    },
    onClose: props.onClose,
    enterNeedsMove: props.fromGutter,
  });

  const position = slash_menu_position(props.anchor ?? DEFAULT_ANCHOR, {
    width: window.innerWidth,
    height: window.innerHeight,
  });
  const trimmed = query.trim();
  return (
    <div
      ref={menu}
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
        {/* The typed filter is the user's own text: never translated. */}
        {trimmed === "" ? (
          <span>基础块与页面命令</span>
        ) : (
          <span>
            筛选命令: /<span data-i18n-skip>{trimmed}</span>
          </span>
        )}
        <span className="nb-slash-menu-hint">↑↓ 选择 · ↵ 确认</span>
      </div>
      <div className="nb-slash-menu-list">
        {items.length === 0 && (
          <div className="nb-slash-menu-empty">
            未找到匹配「<span data-i18n-skip>{trimmed}</span>」的块命令，按 Esc 关闭
          </div>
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
                  onMouseEnter={() => setActive(at)}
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
