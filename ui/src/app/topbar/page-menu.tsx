// "页面排版与更多操作": writing modes, font style, page width and the page's own operations.
import { useEffect, useRef } from "react";
import { useFitViewport } from "../../components/use-fit-viewport";
import { useLatest } from "../../components/use-latest";
import type { EncryptionMenu } from "../encryption/use-page-encryption";
import type { FontStyle } from "../preferences";
import { MENU_EXPORT_FORMATS, type ExportFormatId } from "../import-export/export-formats";

export interface PageMenuProps {
  isDocument: boolean;
  focusMode: boolean;
  typewriterMode: boolean;
  zenMode: boolean;
  fontStyle: FontStyle;
  adaptiveWidth: boolean;
  onToggleFocus: () => void;
  onToggleTypewriter: () => void;
  onToggleZen: () => void;
  onFontStyle: (style: FontStyle) => void;
  /** The active custom font's name; null when there is none. */
  customFontName: string | null;
  onOpenFontSettings: () => void;
  onAdaptiveWidth: (on: boolean) => void;
  encryption: EncryptionMenu;
  noteLocked: boolean;
  onToggleNoteLock: () => void;
  /** The open local Markdown file's own items; null for a page. */
  localFile: LocalFileMenu | null;
  onDuplicate: () => void;
  onPublish: () => void;
  onNewWindow: () => void;
  onSaveAsTemplate: () => void;
  onOpenHistory: () => void;
  onTrash: () => void;
  /** Exports the open page or local Markdown file; null for a text file, which has no export. */
  onExport: ((format: ExportFormatId) => void) | null;
  /** The export dialog for the open page. */
  onMoreExports: () => void;
  onClose: () => void;
}

export interface LocalFileMenu {
  onSave: () => void;
  onSaveAs: () => void;
  onCopyToWorkspace: () => void;
}

const FONTS: readonly { id: FontStyle; label: string; className: string }[] = [
  { id: "sans", label: "默认", className: "nb-font-sans" },
  { id: "serif", label: "衬线体", className: "nb-font-serif" },
  { id: "mono", label: "等宽", className: "nb-font-mono" },
];

export function PageMenu(props: PageMenuProps) {
  const rootRef = useRef<HTMLDivElement>(null);
  const closeRef = useLatest(props.onClose);
  useFitViewport(rootRef);
  useEffect(() => {
    const on_press = (event: MouseEvent) => {
      const target = event.target as Element;
      if (!rootRef.current?.contains(target) && !target.closest?.(".nb-page-menu-btn"))
        closeRef.current();
    };
    window.addEventListener("mousedown", on_press, true);
    return () => window.removeEventListener("mousedown", on_press, true);
  }, [closeRef]);
  const act = (run: () => void) => () => {
    props.onClose();
    run();
  };
  const { encryption, onExport } = props;
  return (
    <div className="nb-page-menu" ref={rootRef} role="menu" aria-label="页面排版与更多操作">
      {props.localFile !== null && (
        <>
          <div className="nb-menu-caption">磁盘文件</div>
          <button type="button" className="nb-menu-item" onClick={act(props.localFile.onSave)}>
            <span className="nb-menu-label">立即保存</span>
            <span className="nb-menu-hint">Ctrl+S</span>
          </button>
          <button type="button" className="nb-menu-item" onClick={act(props.localFile.onSaveAs)}>
            <span className="nb-menu-label">另存为…</span>
            <span className="nb-menu-hint">Ctrl+Shift+S</span>
          </button>
          <button
            type="button"
            className="nb-menu-item"
            onClick={act(props.localFile.onCopyToWorkspace)}
          >
            <span className="nb-menu-label">复制一份到工作区页面</span>
          </button>
          <div className="nb-menu-divider" role="separator" />
        </>
      )}
      {props.isDocument && (
        <>
          <div className="nb-menu-caption">写作模式</div>
          <button
            type="button"
            role="menuitemcheckbox"
            aria-checked={props.focusMode}
            className="nb-menu-item"
            onClick={props.onToggleFocus}
          >
            <span className="nb-menu-label">专注模式</span>
            <span className="nb-menu-hint">{props.focusMode ? "✓" : "F8"}</span>
          </button>
          <button
            type="button"
            role="menuitemcheckbox"
            aria-checked={props.typewriterMode}
            className="nb-menu-item"
            onClick={props.onToggleTypewriter}
          >
            <span className="nb-menu-label">打字机居中</span>
            <span className="nb-menu-hint">{props.typewriterMode ? "✓" : "F9"}</span>
          </button>
          <button
            type="button"
            role="menuitemcheckbox"
            aria-checked={props.zenMode}
            className="nb-menu-item"
            onClick={act(props.onToggleZen)}
          >
            <span className="nb-menu-label">禅模式</span>
            <span className="nb-menu-hint">{props.zenMode ? "✓" : "F11"}</span>
          </button>
          <div className="nb-menu-divider" role="separator" />
        </>
      )}
      <div className="nb-menu-caption">字体风格</div>
      <div className="nb-font-choices">
        {FONTS.map((font) => (
          <button
            key={font.id}
            type="button"
            className={`nb-font-choice ${props.fontStyle === font.id ? "is-active" : ""}`}
            aria-pressed={props.fontStyle === font.id}
            onClick={() => props.onFontStyle(font.id)}
          >
            <span className={`nb-font-sample ${font.className}`}>Ag</span>
            {font.label}
          </button>
        ))}
        <button
          type="button"
          className={`nb-font-choice ${props.fontStyle === "custom" ? "is-active" : ""}`}
          aria-pressed={props.fontStyle === "custom"}
          title={
            props.customFontName === null
              ? "点击前往设置字体文件路径或官网教程"
              : `启用自定义字体：${props.customFontName}`
          }
          onClick={
            props.customFontName === null
              ? act(props.onOpenFontSettings)
              : () => props.onFontStyle("custom")
          }
        >
          <span className="nb-font-sample nb-font-custom">字</span>
          自定义
        </button>
      </div>
      <button
        type="button"
        className="nb-menu-item nb-menu-link"
        onClick={act(props.onOpenFontSettings)}
      >
        {props.customFontName === null
          ? "配置本地字体路径 / 教程…"
          : `管理自定义字体（当前：${props.customFontName}）…`}
      </button>
      {props.isDocument && (
        <>
          <div className="nb-menu-divider" role="separator" />
          <div className="nb-menu-caption">页面版心布局</div>
          <button
            type="button"
            className="nb-menu-item"
            onClick={() => props.onAdaptiveWidth(true)}
          >
            <span className="nb-menu-check">{props.adaptiveWidth ? "✓" : ""}</span>
            <span className="nb-menu-label">自适应窗口宽度</span>
            <span className="nb-menu-tag">默认开启</span>
          </button>
          <button
            type="button"
            className="nb-menu-item"
            onClick={() => props.onAdaptiveWidth(false)}
          >
            <span className="nb-menu-check">{props.adaptiveWidth ? "" : "✓"}</span>
            <span className="nb-menu-label">居中阅读版心 (960px)</span>
          </button>
        </>
      )}
      {onExport !== null && (
        <>
          <div className="nb-menu-divider" role="separator" />
          <div className="nb-menu-caption">
            导出此页<span className="nb-menu-hint">8 种格式</span>
          </div>
          <div className="nb-export-chips">
            {MENU_EXPORT_FORMATS.map((format) => (
              <button
                key={format.id}
                type="button"
                className="nb-export-chip"
                title={`导出为 ${format.name} (${format.extension})`}
                onClick={act(() => onExport(format.id))}
              >
                {format.name}
              </button>
            ))}
          </div>
        </>
      )}
      {props.localFile === null && (
        <>
          <div className="nb-menu-divider" role="separator" />
          <button type="button" className="nb-menu-item" onClick={act(props.onDuplicate)}>
            <span className="nb-menu-label">复制页面副本</span>
          </button>
          {props.isDocument && encryption.state !== "locked" && (
            <button type="button" className="nb-menu-item" onClick={act(props.onPublish)}>
              <span className="nb-menu-label">发布为网页…</span>
            </button>
          )}
          <button type="button" className="nb-menu-item" onClick={act(props.onToggleNoteLock)}>
            <span className="nb-menu-label">
              {props.noteLocked ? "解锁页面" : "锁定页面（防误改）"}
            </span>
          </button>
          {props.isDocument && encryption.state === "none" && (
            <button type="button" className="nb-menu-item" onClick={act(encryption.encrypt)}>
              <span className="nb-menu-label">加密此页…</span>
            </button>
          )}
          {encryption.state === "unlocked" && (
            <>
              <button type="button" className="nb-menu-item" onClick={act(encryption.relock)}>
                <span className="nb-menu-label">立即重新锁定加密页</span>
              </button>
              <button
                type="button"
                className="nb-menu-item"
                onClick={act(encryption.change_password)}
              >
                <span className="nb-menu-label">修改此页密码…</span>
              </button>
              <button type="button" className="nb-menu-item" onClick={act(encryption.remove)}>
                <span className="nb-menu-label">取消加密…</span>
              </button>
            </>
          )}
          <button type="button" className="nb-menu-item" onClick={act(props.onNewWindow)}>
            <span className="nb-menu-label">在新窗口中打开</span>
          </button>
          <button type="button" className="nb-menu-item" onClick={act(props.onSaveAsTemplate)}>
            <span className="nb-menu-label">存为模板</span>
          </button>
          <button type="button" className="nb-menu-item" onClick={act(props.onOpenHistory)}>
            <span className="nb-menu-label"> 历史版本</span>
          </button>
          <button type="button" className="nb-menu-item" onClick={act(props.onMoreExports)}>
            <span className="nb-menu-label"> 更多导出与源码…</span>
          </button>
          <div className="nb-menu-divider" role="separator" />
          <button type="button" className="nb-menu-item is-danger" onClick={act(props.onTrash)}>
            <span className="nb-menu-label">移至回收站</span>
          </button>
        </>
      )}
    </div>
  );
}
