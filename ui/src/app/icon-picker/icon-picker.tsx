// "选择页面图标": line icons with colours, or emoji, each with a search that understands Chinese
// and English words.
import { useEffect, useMemo, useRef, useState } from "react";
import { useDismiss } from "../../components/use-press-outside";
import { useIconSet, type IconSet } from "../../components/page-icon";
import { make_page_icon, parse_page_icon } from "../../lib/page-icon";
import { emoji_matches, EMOJI_LIST } from "./emoji-list";
import { icon_name_words, icon_search_text, matches_query } from "./icon-words";
import { is_chinese, is_english } from "../../lib/i18n";

const RECOMMENDED =
  `FileText Notebook BookOpen Library Bookmark Lightbulb Sparkles Rocket Target Flag Star Heart
Calendar CalendarDays Clock AlarmClock ListTodo SquareCheckBig ClipboardList Kanban LayoutGrid Table Database
Folder Archive Inbox Mail MessageCircle Users User Briefcase Building2 Presentation ChartColumn ChartPie
TrendingUp Wallet PiggyBank CreditCard ShoppingCart Gift Trophy Award Crown Gem Zap Flame Code Terminal Server
Cpu Bug GitBranch Globe Cloud Lock KeyRound Shield Settings Wrench Hammer Palette PenTool Pencil Feather Brush
Camera Image Film Music Headphones Gamepad2 Dumbbell Bike Plane Map MapPin Mountain TreePine Leaf Sun Moon
CloudRain Snowflake Coffee Utensils Pizza Apple Cake Home Bed Car Train Ship Dog Cat Baby GraduationCap Brain
FlaskConical Microscope Atom Calculator Languages Newspaper Megaphone Bell Smile Laugh PartyPopper`.split(
    /\s+/,
  );

export const ICON_COLOURS: readonly { value: string | null; label: string }[] = [
  { value: null, label: "默认" },
  { value: "#787774", label: "灰色" },
  { value: "#9f6b53", label: "棕色" },
  { value: "#d9730d", label: "橙色" },
  { value: "#cb912f", label: "黄色" },
  { value: "#448361", label: "绿色" },
  { value: "#337ea9", label: "蓝色" },
  { value: "#9065b0", label: "紫色" },
  { value: "#c14c8a", label: "粉色" },
  { value: "#d44c47", label: "红色" },
];

const PAGE_SIZE = 240;
const searchTexts = new Map<string, string>();

/** Search words as a tooltip: English shows only the English words. */
function shown_words(words: readonly string[]): string {
  return (is_english() ? words.filter((word) => !is_chinese(word)) : words).join(" ");
}

function search_text(name: string): string {
  let text = searchTexts.get(name);
  if (text === undefined) {
    text = icon_search_text(name);
    searchTexts.set(name, text);
  }
  return text;
}

function ordered_names(set: IconSet): string[] {
  const all = Object.keys(set);
  const recommended = RECOMMENDED.filter((name) => name in set);
  const rest = all.filter((name) => !recommended.includes(name));
  return [...recommended, ...rest];
}

interface IconPickerProps {
  value: string;
  onChange: (value: string, options?: { keepOpen?: boolean }) => void;
  onClose: () => void;
  allowRemove?: boolean;
}

export default function IconPicker({
  value,
  onChange,
  onClose,
  allowRemove = true,
}: IconPickerProps) {
  const current = parse_page_icon(value);
  const [tab, setTab] = useState<"icons" | "emoji">(
    current !== null || value.trim() === "" ? "icons" : "emoji",
  );
  const [query, setQuery] = useState("");
  const [colour, setColour] = useState<string | null>(current?.colour ?? null);
  const [limit, setLimit] = useState(PAGE_SIZE);
  const set = useIconSet(true);
  const rootRef = useRef<HTMLDivElement>(null);
  const searchRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    searchRef.current?.focus();
  }, [tab]);

  const choose_tab = (next: "icons" | "emoji") => {
    setTab(next);
    setLimit(PAGE_SIZE);
  };

  useDismiss(rootRef, true, onClose);

  const names = useMemo(() => {
    if (set === null) return [];
    const ordered = ordered_names(set);
    return query.trim() === ""
      ? ordered
      : ordered.filter((name) => matches_query(search_text(name), query));
  }, [set, query]);
  const emoji = EMOJI_LIST.filter((entry) => emoji_matches(entry, query));

  return (
    <div className="nb-iconpick" ref={rootRef} role="dialog" aria-label="选择页面图标">
      <div className="nb-iconpick-tabs" role="tablist">
        <button
          type="button"
          role="tab"
          aria-selected={tab === "icons"}
          onClick={() => choose_tab("icons")}
        >
          图标
        </button>
        <button
          type="button"
          role="tab"
          aria-selected={tab === "emoji"}
          onClick={() => choose_tab("emoji")}
        >
          表情
        </button>
        {allowRemove && value.trim() !== "" && (
          <button
            type="button"
            className="nb-iconpick-remove"
            title="改回默认图标"
            onClick={() => onChange("")}
          >
            移除
          </button>
        )}
      </div>
      <input
        ref={searchRef}
        className="nb-input"
        placeholder={
          tab === "icons"
            ? "搜索图标，中英文都可以：文件、日历、rocket…"
            : "搜索表情：笔记、目标、coffee…"
        }
        value={query}
        onChange={(event) => {
          setQuery(event.target.value);
          setLimit(PAGE_SIZE);
        }}
      />
      {tab === "icons" && (
        <div className="nb-iconpick-colours" aria-label="图标颜色">
          <span>图标颜色</span>
          {ICON_COLOURS.map((choice) => (
            <button
              key={choice.label}
              type="button"
              className={`nb-iconpick-colour ${colour === choice.value ? "is-active" : ""}`}
              title={choice.label}
              aria-label={choice.label}
              style={{ background: choice.value ?? "var(--text-primary)" }}
              onClick={() => {
                setColour(choice.value);
                if (current !== null)
                  onChange(make_page_icon(current.name, choice.value), { keepOpen: true });
              }}
            />
          ))}
        </div>
      )}
      <div
        className="nb-iconpick-grid"
        onScroll={(event) => {
          const element = event.currentTarget;
          if (element.scrollHeight - element.scrollTop - element.clientHeight < 80)
            setLimit((n) => n + PAGE_SIZE);
        }}
      >
        {tab === "icons" && set === null && <p className="nb-empty-note">正在加载图标…</p>}
        {tab === "icons" && set !== null && query.trim() === "" && (
          <div className="nb-iconpick-label">常用 · 共 {Object.keys(set).length} 个图标</div>
        )}
        {tab === "icons" && set !== null && names.length === 0 && (
          <p className="nb-empty-note">没有找到「{query}」相关的图标，换个说法试试</p>
        )}
        {tab === "icons" &&
          set !== null &&
          names.slice(0, limit).map((name) => {
            const Icon = set[name];
            if (Icon === undefined) return null;
            return (
              <button
                key={name}
                type="button"
                className={`nb-iconpick-cell ${current?.name === name ? "is-active" : ""}`}
                title={shown_words(icon_name_words(name))}
                onClick={() => onChange(make_page_icon(name, colour))}
              >
                <Icon size={20} strokeWidth={1.8} color={colour ?? "currentColor"} />
              </button>
            );
          })}
        {tab === "emoji" && emoji.length === 0 && <p className="nb-empty-note">没有找到相关表情</p>}
        {tab === "emoji" &&
          emoji.map((entry) => (
            <button
              key={entry.emoji}
              type="button"
              className={`nb-iconpick-cell ${value === entry.emoji ? "is-active" : ""}`}
              title={shown_words(entry.words.split(" "))}
              onClick={() => onChange(entry.emoji)}
            >
              {entry.emoji}
            </button>
          ))}
      </div>
    </div>
  );
}
