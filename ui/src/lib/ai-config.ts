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

/** Why the stored key could not be read (the back end says so beside the configuration). */
export function api_key_error(value: unknown): string | null {
  const record = parsed(value);
  if (typeof record !== "object" || record === null) return null;
  const error = (record as Record<string, unknown>).apiKeyError;
  return typeof error === "string" && error !== "" ? error : null;
}

/** The assistant is offered when it is switched on and names a model. */
export function ai_available(config: AiConfig): boolean {
  return config.enabled && config.model.trim() !== "";
}

/** What get_settings shows in place of a stored key; sending it back keeps the key. */
export const API_KEY_PLACEHOLDER = "••••••••";

export interface AiProvider {
  id: string;
  name: string;
  baseUrl: string;
  model: string;
  keyHint: string;
}

const PLATFORM_KEY = "在服务商平台创建的 API Key";

/** OpenAI-compatible services offered in the settings, in the order shown. */
export const AI_PROVIDERS: readonly AiProvider[] = [
  {
    id: "deepseek",
    name: "DeepSeek",
    baseUrl: "https://api.deepseek.com/v1",
    model: "deepseek-chat",
    keyHint: PLATFORM_KEY,
  },
  {
    id: "qwen",
    name: "通义千问",
    baseUrl: "https://dashscope.aliyuncs.com/compatible-mode/v1",
    model: "qwen-plus",
    keyHint: "在服务商控制台创建的 API Key",
  },
  {
    id: "kimi",
    name: "Kimi",
    baseUrl: "https://api.moonshot.cn/v1",
    model: "moonshot-v1-8k",
    keyHint: PLATFORM_KEY,
  },
  {
    id: "zhipu",
    name: "智谱 GLM",
    baseUrl: "https://open.bigmodel.cn/api/paas/v4",
    model: "glm-4-flash",
    keyHint: PLATFORM_KEY,
  },
  {
    id: "openai",
    name: "OpenAI",
    baseUrl: "https://api.openai.com/v1",
    model: "gpt-4o-mini",
    keyHint: PLATFORM_KEY,
  },
  {
    id: "ollama",
    name: "本地 Ollama",
    baseUrl: "http://127.0.0.1:11434/v1",
    model: "qwen2.5",
    keyHint: "本地运行，无需密钥",
  },
  { id: "custom", name: "其他（兼容 OpenAI 接口）", baseUrl: "", model: "", keyHint: "" },
];

/** The provider whose address is the configured one, else "custom". */
export function provider_of(baseUrl: string): AiProvider {
  const found = AI_PROVIDERS.find(
    (provider) => provider.id !== "custom" && provider.baseUrl === baseUrl,
  );
  return found ?? AI_PROVIDERS[AI_PROVIDERS.length - 1]!;
}

/** The event's copy of a configuration: the key stays out of other listeners' reach. */
export function without_key(config: AiConfig): AiConfig {
  return { ...config, apiKey: "" };
}
