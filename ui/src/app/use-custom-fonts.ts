// The custom-font configuration of the window: kept in the setting, applied to the document on
// every change of the configuration or the font style.
import { useCallback, useEffect, useState } from "react";
import { set_setting } from "../lib/commands/workspace";
import {
  CUSTOM_FONTS_SETTING,
  EMPTY_FONT_CONFIG,
  apply_custom_fonts,
  read_font_config,
  type CustomFontConfig,
} from "./custom-fonts";
import type { FontStyle } from "./preferences";

export function useCustomFonts(fontStyle: FontStyle) {
  const [config, setConfig] = useState<CustomFontConfig>(EMPTY_FONT_CONFIG);

  useEffect(() => {
    void apply_custom_fonts(config, fontStyle === "custom");
  }, [config, fontStyle]);

  const save = useCallback((next: CustomFontConfig) => {
    setConfig(next);
    set_setting(CUSTOM_FONTS_SETTING, JSON.stringify(next)).catch(() => {});
  }, []);

  const start = useCallback((value: string | undefined) => setConfig(read_font_config(value)), []);

  return { config, save, start };
}

export type CustomFontsControl = ReturnType<typeof useCustomFonts>;
