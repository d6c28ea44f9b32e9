// "AI 写作助手": the OpenAI-compatible service the assistant calls. The stored key never comes
// back from the back end: the field shows a placeholder, and a key is sent only once edited.
import { useEffect, useState } from "react";
import { is_desktop_shell } from "../lib/bridge";
import {
  AI_CONFIG_EVENT,
  AI_CONFIG_SETTING,
  AI_PROVIDERS,
  api_key_error,
  parse_ai_config,
  provider_of,
  without_key,
  type AiConfig,
} from "../lib/ai-config";
import { ai_complete } from "../lib/commands/shell";
import { get_settings, set_setting } from "../lib/commands/workspace";
import { failure_text } from "../app/toast";

type TextField = "baseUrl" | "model" | "apiKey";

export function AiSection({ showToast }: { showToast: (text: string) => void }) {
  const [config, setConfig] = useState<AiConfig | null>(null);
  const [draft, setDraft] = useState<Partial<Record<TextField, string>>>({});
  const [keyShown, setKeyShown] = useState(false);
  const [testing, setTesting] = useState(false);
  const [result, setResult] = useState<string | null>(null);
  const [keyError, setKeyError] = useState<string | null>(null);

  useEffect(() => {
    get_settings().then(
      (settings) => {
        setConfig(parse_ai_config(settings[AI_CONFIG_SETTING]));
        setKeyError(api_key_error(settings[AI_CONFIG_SETTING]));
      },
      () => setConfig(parse_ai_config(null)),
    );
  }, []);
  if (config === null) return null;

  // The key goes out only when its field was edited; otherwise the back end keeps its own.
  const save = (patch: Partial<AiConfig>) => {
    const next = { ...config, ...patch };
    setConfig(next);
    const sent: Partial<AiConfig> = { ...next };
    if (!("apiKey" in patch)) delete sent.apiKey;
    set_setting(AI_CONFIG_SETTING, JSON.stringify(sent)).then(
      () => window.dispatchEvent(new CustomEvent(AI_CONFIG_EVENT, { detail: without_key(next) })),
      () => showToast("保存设置失败"),
    );
  };
  const field = (name: TextField) => ({
    value: draft[name] ?? config[name],
    onChange: (event: React.ChangeEvent<HTMLInputElement>) =>
      setDraft((current) => ({ ...current, [name]: event.target.value })),
    onBlur: () => {
      const typed = draft[name];
      setDraft((current) => ({ ...current, [name]: undefined }));
      if (typed !== undefined && typed.trim() !== config[name]) save({ [name]: typed.trim() });
    },
  });
  const provider = provider_of(config.baseUrl);

  const test = () => {
    setTesting(true);
    setResult(null);
    // The test question is never shown.
    ai_complete(/* i18n-keep */ "你是测试助手。", /* i18n-keep */ "只回复两个字：可以")
      .then(
        (answer) => setResult(`连接成功，模型回复：${[...answer].slice(0, 40).join("")}`),
        (failure: unknown) => setResult(failure_text(failure)),
      )
      .finally(() => setTesting(false));
  };

  return (
    <div className="nb-ai-settings">
      <h3 className="nb-settings-heading">AI 写作助手</h3>
      {!is_desktop_shell() && <p className="nb-storage-note">AI 写作助手只在桌面版里可用。</p>}
      <label className="nb-check">
        <input
          type="checkbox"
          checked={config.enabled}
          onChange={(event) => save({ enabled: event.target.checked })}
        />
        打开 AI 写作助手
      </label>
      <label className="nb-settings-row">
        <span>服务商</span>
        <select
          className="nb-select"
          aria-label="服务商"
          value={provider.id}
          onChange={(event) => {
            const chosen = AI_PROVIDERS.find((item) => item.id === event.target.value);
            if (chosen !== undefined) save({ baseUrl: chosen.baseUrl, model: chosen.model });
          }}
        >
          {AI_PROVIDERS.map((item) => (
            <option key={item.id} value={item.id}>
              {item.name}
            </option>
          ))}
        </select>
      </label>
      <label className="nb-settings-row">
        <span>接口地址</span>
        <input
          className="nb-input"
          aria-label="接口地址"
          placeholder="https://…/v1"
          {...field("baseUrl")}
        />
      </label>
      <label className="nb-settings-row">
        <span>模型</span>
        <input
          className="nb-input"
          aria-label="模型"
          placeholder="例如 deepseek-chat"
          {...field("model")}
        />
      </label>
      <div className="nb-settings-row">
        <span>密钥</span>
        <input
          className="nb-input"
          aria-label="密钥"
          type={keyShown ? "text" : "password"}
          autoComplete="off"
          spellCheck={false}
          placeholder={provider.keyHint || "API Key"}
          {...field("apiKey")}
        />
        <button type="button" className="nb-btn" onClick={() => setKeyShown((shown) => !shown)}>
          {keyShown ? "隐藏" : "显示"}
        </button>
      </div>
      {keyError !== null && (
        <p className="nb-pw-error" role="alert">
          {`无法读取已保存的密钥：${keyError}`}
        </p>
      )}
      <p className="nb-storage-note">
        密钥只保存在这台电脑的数据目录里，不会上传到栖页笔记的服务器。
      </p>
      <div className="nb-storage-actions">
        <button
          type="button"
          className="nb-btn"
          disabled={!config.enabled || testing}
          onClick={test}
        >
          {testing ? "正在测试…" : "测试连接"}
        </button>
        {result !== null && <span className="nb-storage-note">{result}</span>}
      </div>
    </div>
  );
}
