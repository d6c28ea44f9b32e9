// The bodies of the rich-text block types: one editable each, with the marker, checkbox, chevron
// or icon its type adds around it.
import { ChevronRight } from "lucide-react";
import { useLayoutEffect, useRef, useState } from "react";
import { TodoDueChip } from "../blocks";
import { UrlOffer } from "../inline";
import type { BlockBodyProps } from "../row-contract";
import { CalloutIcon } from "./callout-icon";
import { RichEditable } from "./rich-editable";

const PLACEHOLDERS: Readonly<Record<string, string>> = {
  paragraph: "输入 '/' 唤起命令，输入 '[[' 关联页面…",
  heading1: "一级标题",
  heading2: "二级标题",
  heading3: "三级标题",
  todo: "待办事项",
  bullet: "列表项",
  numbered: "列表项",
  toggle: "折叠标题",
  quote: "输入引用内容…",
  callout: "输入重点提示内容…",
};

const TYPE_CLASSES: Readonly<Record<string, string>> = {
  paragraph: "is-paragraph",
  heading1: "nb-editor-heading1 nb-editor-h1",
  heading2: "nb-editor-heading2 nb-editor-h2",
  heading3: "nb-editor-heading3 nb-editor-h3",
};

const TOGGLE_TEXT_MIN_HEIGHT = 32;

function ToggleChildren({ props }: { props: BlockBodyProps }) {
  const { block, callbacks } = props;
  const ref = useRef<HTMLTextAreaElement>(null);
  const text = typeof block.props.childrenText === "string" ? block.props.childrenText : "";
  useLayoutEffect(() => {
    const area = ref.current;
    if (area === null) return;
    area.style.height = "auto";
    area.style.height = `${Math.max(TOGGLE_TEXT_MIN_HEIGHT, area.scrollHeight)}px`;
  }, [text]);
  return (
    <textarea
      ref={ref}
      className="nb-editor-toggle-children"
      rows={1}
      placeholder="在此输入折叠详情内容…"
      value={text}
      readOnly={props.readOnly}
      spellCheck={props.preferences.spellcheck}
      onChange={(event) =>
        callbacks.onPropsChange(block.id, { ...block.props, childrenText: event.target.value })
      }
    />
  );
}

export function RichTextBody(props: BlockBodyProps) {
  const [offer, setOffer] = useState<string | null>(null);
  return (
    <>
      <RichTextContent {...props} onOfferUrl={setOffer} />
      {offer !== null && (
        <UrlOffer
          url={offer}
          onTurnIntoBookmark={(url) =>
            props.callbacks.onMarkdownConvert(props.block.id, "bookmark", "", { url })
          }
          onDismiss={() => setOffer(null)}
        />
      )}
    </>
  );
}

function RichTextContent(props: BlockBodyProps & { onOfferUrl: (url: string) => void }) {
  const { block, callbacks } = props;
  const type = block.blockType;
  const editable = (
    <RichEditable
      body={props}
      className={TYPE_CLASSES[type] ?? `nb-editor-${type}-text`}
      placeholder={PLACEHOLDERS[type] ?? ""}
      keymap={props.preferences.keybindings}
      onOfferUrl={props.onOfferUrl}
    />
  );
  const set_prop = (key: string, value: unknown) =>
    callbacks.onPropsChange(block.id, { ...block.props, [key]: value });

  switch (type) {
    case "todo": {
      const checked = block.props.checked === true;
      return (
        <div className={`nb-editor-todo ${checked ? "is-checked" : ""}`}>
          <button
            type="button"
            className={`nb-editor-checkbox ${checked ? "is-checked" : ""}`}
            aria-label={checked ? "标记为未完成" : "标记为已完成"}
            aria-pressed={checked}
            disabled={props.readOnly}
            onClick={() => set_prop("checked", !checked)}
          >
            {checked ? "✓" : ""}
          </button>
          {editable}
          <TodoDueChip
            dueAt={typeof block.props.dueAt === "string" ? block.props.dueAt : undefined}
            checked={checked}
            readOnly={props.readOnly}
            align="right"
            onChange={(value) => {
              const next = { ...block.props };
              if (value === null) delete next.dueAt;
              else next.dueAt = value;
              callbacks.onPropsChange(block.id, next);
            }}
          />
        </div>
      );
    }
    case "bullet":
    case "numbered":
      return (
        <div className={`nb-editor-list-item is-${type}`}>
          <span className="nb-editor-list-marker" aria-hidden>
            {type === "bullet" ? "•" : `${props.listNumber}.`}
          </span>
          {editable}
        </div>
      );
    case "toggle": {
      const collapsed = block.props.collapsed === true;
      return (
        <div className={`nb-editor-toggle ${collapsed ? "is-collapsed" : "is-expanded"}`}>
          <div className="nb-editor-toggle-head">
            <button
              type="button"
              className="nb-editor-toggle-chevron"
              title={collapsed ? "展开折叠内容" : "收起折叠内容"}
              aria-expanded={!collapsed}
              onClick={() => set_prop("collapsed", !collapsed)}
            >
              <ChevronRight size={16} />
            </button>
            {editable}
          </div>
          {!collapsed && <ToggleChildren props={props} />}
        </div>
      );
    }
    case "quote":
      return <blockquote className="nb-editor-quote">{editable}</blockquote>;
    case "callout": {
      const color = typeof block.props.color === "string" ? block.props.color : "amber";
      return (
        <div className="nb-editor-callout" data-callout-color={color}>
          <CalloutIcon
            icon={typeof block.props.calloutIcon === "string" ? block.props.calloutIcon : "💡"}
            readOnly={props.readOnly}
            onPick={(icon) => set_prop("calloutIcon", icon)}
          />
          {editable}
        </div>
      );
    }
    default:
      return editable;
  }
}
