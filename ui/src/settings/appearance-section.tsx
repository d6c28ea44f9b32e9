// "外观与排版": theme mode, the editor font, custom fonts, text size, page width and status bar.
import "./appearance.css";
import type { FontStyle, ThemePreference } from "../app/preferences";
import type { ThemeControl } from "../app/use-theme";
import { ChoiceGrid } from "./choice-grid";
import { CustomFontsPanel } from "./custom-fonts-panel";
import { LanguageRow } from "./language-row";
import type { AppearanceContext, SectionTools } from "./section-context";

export const MODE_CARDS: readonly { id: ThemePreference; label: string; note: string }[] = [
  { id: "light", label: " 浅色纸面", note: "#FFFFFF 纯净日光白纸" },
  { id: "dark", label: " 深色夜间", note: "#191919 柔和暗夜石墨" },
  { id: "sepia", label: " 护眼暖色", note: "#FBF7EE 羊皮纸电纸书" },
  { id: "system", label: " 跟随系统", note: "自动跟随系统深浅色" },
];

/** The four base modes; the marked one is the style state's base theme, else the preference. */
export function ModeCards({ theme }: { theme: ThemeControl }) {
  const active = theme.styleState?.activeThemeId;
  const marked =
    active !== undefined && active !== null && !active.startsWith("plugin:")
      ? active
      : theme.activePlugin === null
        ? theme.preference
        : null;
  return (
    <ChoiceGrid
      label="界面配色主题"
      choices={MODE_CARDS.map((mode) => ({
        id: mode.id,
        content: (
          <>
            <span className="nb-choice-label">{mode.label}</span>
            <span className="nb-choice-note">{mode.note}</span>
          </>
        ),
      }))}
      selected={marked}
      onPick={theme.pick_mode}
    />
  );
}

interface SliderProps {
  label: string;
  range: [number, number, number];
  value: number;
  shown: string;
  marks: string[];
  onChange: (value: number) => void;
}

function Slider({ label, range, value, shown, marks, onChange }: SliderProps) {
  return (
    <>
      <h3 className="nb-settings-subheading">{label}</h3>
      <div className="nb-slider">
        <input
          type="range"
          aria-label={label}
          min={range[0]}
          max={range[1]}
          step={range[2]}
          value={value}
          onChange={(event) => onChange(Number(event.target.value))}
        />
        <span className="nb-slider-value">{shown}</span>
        <div className="nb-slider-marks">
          {marks.map((mark) => (
            <span key={mark}>{mark}</span>
          ))}
        </div>
      </div>
    </>
  );
}

export function AppearanceSection(props: { context: AppearanceContext; tools: SectionTools }) {
  const { context, tools } = props;
  const { prefs, fonts } = context;
  const active = fonts.config.fonts.find((font) => font.id === fonts.config.activeId);
  const styles: readonly { id: FontStyle; label: string; sample: string }[] = [
    { id: "sans", label: "现代无衬线 (Sans)", sample: /* i18n-keep: a glyph sample */ "Ag 永" },
    { id: "serif", label: "人文衬线体 (Serif)", sample: /* i18n-keep: a glyph sample */ "Ag 永" },
    { id: "mono", label: "等宽代码体 (Mono)", sample: "Ag 01" },
    {
      id: "custom",
      label: active !== undefined ? `自定义：${active.name}` : "自定义字体 (Custom)",
      sample: /* i18n-keep: a glyph sample */ "Ag 字",
    },
  ];
  const pick_style = (style: FontStyle) => {
    if (style === "custom" && fonts.config.fonts.length === 0) {
      tools.setBanner({
        kind: "error",
        text: "请先在下方粘贴本地字体文件路径并点击「加载并启用字体」",
      });
      return;
    }
    context.setFontStyle(style);
  };
  return (
    <section aria-label="外观与排版">
      <h2 className="nb-settings-heading">外观主题与阅读排版</h2>
      <LanguageRow />
      <h3 className="nb-settings-subheading">界面配色主题</h3>
      <ModeCards theme={context.theme} />
      <h3 className="nb-settings-subheading">全局正文排版字体</h3>
      <ChoiceGrid
        label="全局正文排版字体"
        choices={styles.map((style) => ({
          id: style.id,
          content: (
            <>
              <span className={`nb-choice-sample nb-font-${style.id}`} data-i18n-skip="">
                {style.sample}
              </span>
              <span className="nb-choice-label">{style.label}</span>
            </>
          ),
        }))}
        selected={prefs.fontStyle}
        onPick={pick_style}
      />
      <CustomFontsPanel context={context} tools={tools} />
      <Slider
        label="编辑器正文字号"
        range={[14, 20, 1]}
        value={prefs.editorFontSize}
        shown={`${prefs.editorFontSize}px`}
        marks={["紧凑 14px", "标准 16px", "舒朗 20px"]}
        onChange={(size) => context.setEditorText(size, prefs.editorLineHeight)}
      />
      <Slider
        label="编辑器正文行距"
        range={[1.5, 2, 0.05]}
        value={prefs.editorLineHeight}
        shown={prefs.editorLineHeight.toFixed(2)}
        marks={["1.50", "1.68 默认", "2.00 宽松"]}
        onChange={(height) => context.setEditorText(prefs.editorFontSize, height)}
      />
      <h3 className="nb-settings-subheading">页面版心宽度布局</h3>
      <ChoiceGrid
        label="页面版心宽度布局"
        choices={[
          {
            id: "adaptive",
            content: (
              <>
                <span className="nb-choice-label"> 自适应窗口宽度</span>
                <span className="nb-menu-tag">默认开启</span>
              </>
            ),
          },
          {
            id: "centred",
            content: <span className="nb-choice-label"> 居中阅读版心 (960px)</span>,
          },
        ]}
        selected={prefs.adaptiveWidth ? "adaptive" : "centred"}
        onPick={(width) => context.setAdaptiveWidth(width === "adaptive")}
      />
      <label className="nb-check">
        <input
          type="checkbox"
          role="switch"
          checked={prefs.showStatusBar}
          onChange={(event) => context.setShowStatusBar(event.target.checked)}
        />
        显示底部商业级状态栏
      </label>
    </section>
  );
}
