// Whether the writing assistant is offered: read from the settings once, then from every change
// the settings centre announces.
import { useEffect, useState } from "react";
import {
  AI_CONFIG_EVENT,
  AI_CONFIG_SETTING,
  ai_available,
  parse_ai_config,
} from "../../lib/ai-config";
import { get_settings } from "../../lib/commands/workspace";

export function useAiAvailable(): boolean {
  const [available, setAvailable] = useState(false);
  useEffect(() => {
    // A change announced before the stored value arrives is newer than it.
    let current = true;
    get_settings()
      .then((settings) => {
        if (current) setAvailable(ai_available(parse_ai_config(settings[AI_CONFIG_SETTING])));
      })
      .catch(() => undefined);
    const on_change = (event: Event) => {
      current = false;
      setAvailable(ai_available(parse_ai_config((event as CustomEvent<unknown>).detail)));
    };
    window.addEventListener(AI_CONFIG_EVENT, on_change);
    return () => {
      current = false;
      window.removeEventListener(AI_CONFIG_EVENT, on_change);
    };
  }, []);
  return available;
}
