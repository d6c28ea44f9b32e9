// "自定义本地字体": load a font from a path or a family name, keep a list, copy into the data folder.
import { useRef, useState } from "react";
import {
  clean_font_text,
  font_display_name,
  load_font,
  remember_chosen_font,
  type CustomFont,
} from "../app/custom-fonts";
import { is_desktop_shell } from "../lib/bridge";
import { import_font_to_data_dir, pick_font_file_dialog } from "../lib/commands/shell";
import { message_of, type AppearanceContext, type SectionTools } from "./section-context";

// i18n-keep: a sample of Chinese glyphs in the chosen font.
const PREVIEW_TEXT = "春江潮水连海平，海上明月共潮生。Quirlo 块级笔记 0123456789 ABCdef!";

export function CustomFontsPanel(props: { context: AppearanceContext; tools: SectionTools }) {
  const { context, tools } = props;
  const { config, save } = context.fonts;
  const active = config.fonts.find((font) => font.id === config.activeId) ?? null;
  const [path, setPath] = useState(active?.path ?? "");
  const [name, setName] = useState("");
  const fileInput = useRef<HTMLInputElement>(null);
  const custom = context.prefs.fontStyle === "custom";

  const enable = async (given: string, label: string, portable?: boolean) => {
    const cleaned = clean_font_text(given);
    if (cleaned === "") {
      tools.setBanner({
        kind: "error",
        text: "请粘贴本地字体文件路径（例如 /usr/share/fonts/truetype/LXGWWenKai.ttf），或点击「浏览选择字体文件…」",
      });
      return;
    }
    try {
      await load_font(cleaned);
    } catch (error) {
      tools.setBanner({ kind: "error", text: message_of(error) });
      return;
    }
    const same = config.fonts.find((font) => font.path.toLowerCase() === cleaned.toLowerCase());
    const font: CustomFont = {
      id: same?.id ?? `cfont-${Date.now().toString(36)}`,
      name: label.trim() || font_display_name(cleaned),
      path: cleaned,
      portable: portable ?? same?.portable ?? cleaned.toLowerCase().startsWith("fonts/"),
      addedAt: same?.addedAt ?? new Date().toISOString(),
    };
    const fonts = same
      ? config.fonts.map((item) => (item.id === same.id ? font : item))
      : [font, ...config.fonts];
    save({ ...config, fonts, activeId: font.id });
    context.setFontStyle("custom");
    setName("");
    setPath(cleaned);
    const text = `已加载并启用自定义字体「${font.name}」`;
    tools.setBanner({ kind: "success", text });
    tools.showToast(text);
  };

  const browse = async () => {
    if (!is_desktop_shell()) {
      fileInput.current?.click();
      return;
    }
    const chosen = await pick_font_file_dialog().catch(() => null);
    if (chosen !== null) await enable(chosen, name, false);
  };

  const copy_portable = () =>
    tools.run("import-portable-font", async () => {
      if (!is_desktop_shell()) {
        tools.showToast("拷入 Quirlo-data/fonts 便携保存仅支持桌面客户端");
        return;
      }
      const source = clean_font_text(path) || (await pick_font_file_dialog().catch(() => null));
      if (source === null || source === "") return;
      try {
        const imported = await import_font_to_data_dir(source);
        await enable(imported.storedPath, name || imported.displayName, true);
      } catch (error) {
        tools.setBanner({ kind: "error", text: message_of(error) });
      }
    });

  const remove = (font: CustomFont) => {
    const fonts = config.fonts.filter((item) => item.id !== font.id);
    const activeId = config.activeId === font.id ? (fonts[0]?.id ?? null) : config.activeId;
    save({ ...config, fonts, activeId });
    if (fonts.length === 0 && custom) context.setFontStyle("sans");
  };

  return (
    <div className="nb-custom" aria-label="自定义本地字体">
      <h3 className="nb-settings-subheading">自定义本地字体（输入字体路径即可使用）</h3>
      <input
        className="nb-custom-path"
        aria-label="字体文件路径"
        placeholder="粘贴字体路径，如 ~/.local/share/fonts/LXGWWenKai.ttf"
        value={path}
        onChange={(event) => setPath(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter") void tools.run("custom-font", () => enable(path, name));
        }}
      />
      <input
        className="nb-custom-name"
        aria-label="显示名称"
        placeholder="显示名称（选填，留空自动识别）"
        value={name}
        onChange={(event) => setName(event.target.value)}
      />
      <div className="nb-storage-actions">
        <button
          type="button"
          className="nb-btn nb-btn-primary"
          disabled={tools.busy !== null}
          onClick={() => void tools.run("custom-font", () => enable(path, name))}
        >
          {tools.busy === "custom-font" ? "正在加载字体..." : "加载并启用字体"}
        </button>
        <button
          type="button"
          className="nb-btn nb-btn-secondary"
          disabled={tools.busy !== null}
          onClick={() => void tools.run("custom-font", browse)}
        >
          浏览选择字体文件…
        </button>
        <button
          type="button"
          className="nb-btn nb-btn-secondary"
          title="把字体复制到 Quirlo-data/fonts 目录并用相对路径保存，U 盘便携带走不丢字体"
          disabled={tools.busy !== null}
          onClick={() => void copy_portable()}
        >
          {tools.busy === "import-portable-font"
            ? "正在拷入便携库..."
            : "拷入 Quirlo-data/fonts 便携保存"}
        </button>
        <input
          ref={fileInput}
          type="file"
          hidden
          accept=".ttf,.otf,.woff2,.woff,.ttc"
          onChange={(event) => {
            const file = event.target.files?.[0];
            event.target.value = "";
            if (file === undefined) return;
            void file.arrayBuffer().then((bytes) => {
              remember_chosen_font(file.name, bytes);
              return tools.run("custom-font", () => enable(file.name, name, false));
            });
          }}
        />
      </div>
      <ul className="nb-custom-list">
        {config.fonts.map((font) => (
          <li
            key={font.id}
            className={`nb-custom-row ${font.id === config.activeId ? "is-active" : ""}`}
          >
            <button
              type="button"
              className="nb-custom-pick"
              onClick={() =>
                void tools.run("custom-font", () => enable(font.path, font.name, font.portable))
              }
            >
              <span className="nb-custom-font-name">{font.name}</span>
              <span className="nb-menu-tag">{font.portable ? "便携库内" : "本地路径"}</span>
              {custom && font.id === config.activeId && (
                <span className="nb-menu-tag">当前使用中</span>
              )}
              <span className="nb-custom-font-path">{font.path}</span>
            </button>
            <button
              type="button"
              className="nb-icon-btn"
              title="从列表中移除此字体"
              aria-label={`删除自定义字体 ${font.name}`}
              onClick={() => remove(font)}
            >
              ×
            </button>
          </li>
        ))}
      </ul>
      <label className="nb-check">
        <input
          type="checkbox"
          role="switch"
          checked={config.applyGlobalUi}
          onChange={(event) => save({ ...config, applyGlobalUi: event.target.checked })}
        />
        同时应用到侧边栏与软件全局界面
      </label>
      {active !== null && (
        <div className="nb-custom-preview">
          <div className="nb-custom-preview-label">
            实时字体效果预览：<span data-i18n-skip="">{active.name}</span>
          </div>
          <div className="nb-editor-font-custom" data-i18n-skip="">
            {PREVIEW_TEXT}
          </div>
        </div>
      )}
    </div>
  );
}
