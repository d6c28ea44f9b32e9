// The writing assistant's configuration (setting "ai.config", JSON). Edited in the settings
// centre, which announces a change with the window event "quirlo:ai-config".

export const AI_CONFIG_SETTING = "ai.config";
export const AI_CONFIG_EVENT = "quirlo:ai-config";

export interface AiConfig {
  enabled: boolean;
  baseUrl: string;
  apiKey: string;
  model: string;
}

export const DEFAULT_AI_CONFIG: AiConfig = { enabled: false, baseUrl: "", apiKey: "", model: "" };

function parsed(value: unknown): unknown {
  if (typeof value !== "string") return value;
  try {
    return JSON.parse(value) as unknown;
  } catch {
    return null;
  }
}

/** The configuration from a stored JSON text or an event's object; damaged parts take defaults. */
export function parse_ai_config(value: unknown): AiConfig {
  const record = parsed(value);
  if (typeof record !== "object" || record === null) return DEFAULT_AI_CONFIG;
  const field = (key: keyof AiConfig) => (record as Record<string, unknown>)[key];
  const text = (key: "baseUrl" | "apiKey" | "model") => {
    const item = field(key);
    return typeof item === "string" ? item : "";
  };
  return {
    enabled: field("enabled") === true,
    baseUrl: text("baseUrl"),
    apiKey: text("apiKey"),
    model: text("model"),
  };
}

/** The assistant is offered when it is switched on and names a model. */
export function ai_available(config: AiConfig): boolean {
  return config.enabled && config.model.trim() !== "";
}
