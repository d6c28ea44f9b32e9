// "意见反馈": a message to the maker through the back end's feedback service, or by e-mail when
// a support address is configured.
import { useEffect, useState } from "react";
import { invoke_command, is_desktop_shell } from "../lib/bridge";
import { open_external_url } from "../lib/commands/shell";
import { plain_error } from "../app/history/version-times";

const CATEGORIES = [
  { id: "idea", label: "建议", hint: "想要的功能、可以做得更好的地方" },
  { id: "bug", label: "问题", hint: "哪里出错了、怎么操作会出现" },
  { id: "other", label: "其他", hint: "其他想说的" },
] as const;

const MIN_LENGTH = 4;
const MAX_LENGTH = 5000;

async function send_feedback(category: string, content: string, contact: string): Promise<void> {
  if (!is_desktop_shell()) throw new Error("请在桌面客户端中使用");
  await invoke_command<null>("x_s7", { category, content, contact });
}

/** The configured support address; null when there is none (the e-mail option hides). */
export async function support_address(): Promise<string | null> {
  if (!is_desktop_shell()) return null;
  return invoke_command<string | null>("get_support_address");
}

/** The e-mail to the support address: subject and body URL-encoded, lines ending CR LF. */
export function feedback_mail_url(
  address: string,
  categoryLabel: string,
  content: string,
  contact: string,
): string {
  const lines = [content, "", "——", "版本：0.8.32"];
  if (contact !== "") lines.push(`联系方式：${contact}`);
  const subject = encodeURIComponent(`栖页笔记${categoryLabel}反馈`);
  const body = encodeURIComponent(lines.join("\r\n"));
  return `mailto:${address}?subject=${subject}&body=${body}`;
}

export function FeedbackSection({ showToast }: { showToast: (text: string) => void }) {
  const [category, setCategory] = useState<(typeof CATEGORIES)[number]["id"]>("idea");
  const [content, setContent] = useState("");
  const [contact, setContact] = useState("");
  const [sending, setSending] = useState(false);
  const [thanked, setThanked] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [address, setAddress] = useState<string | null>(null);
  const chosen = CATEGORIES.find((item) => item.id === category) ?? CATEGORIES[0];
  const hint = chosen.hint;
  useEffect(() => {
    support_address().then(setAddress, () => {});
  }, []);
  const tooShort = content.trim().length < MIN_LENGTH;

  const submit = () => {
    if (sending || tooShort) return;
    setSending(true);
    setError(null);
    send_feedback(category, content, contact.trim())
      .then(
        () => {
          setContent("");
          setThanked(true);
          showToast("感谢反馈，我们会尽快处理");
        },
        (failure: unknown) => setError(`${plain_error(failure)}也可以改用邮件发送。`),
      )
      .finally(() => setSending(false));
  };

  const mail = (to: string) => {
    if (tooShort) return;
    open_external_url(feedback_mail_url(to, chosen.label, content, contact.trim())).catch(() =>
      showToast(`请发邮件到 ${to}`),
    );
  };

  return (
    <div className="nb-feedback">
      <h3 className="nb-settings-heading">意见反馈</h3>
      <p className="nb-settings-description">
        遇到问题或有想法，都可以直接告诉我们。会附带软件版本和系统，方便排查；不会上传你的笔记内容。
      </p>
      <div className="nb-settings-row" role="radiogroup" aria-label="反馈类型">
        {CATEGORIES.map((item) => (
          <label key={item.id} className="nb-check">
            <input
              type="radio"
              name="nb-feedback-category"
              checked={category === item.id}
              onChange={() => setCategory(item.id)}
            />
            {item.label}
          </label>
        ))}
      </div>
      <label className="nb-settings-field">
        <span>内容</span>
        <textarea
          className="nb-input"
          aria-label="内容"
          rows={6}
          maxLength={MAX_LENGTH}
          placeholder={hint}
          value={content}
          onChange={(event) => {
            setContent(event.target.value);
            setThanked(false);
          }}
        />
      </label>
      <label className="nb-settings-field">
        <span>联系方式（选填）</span>
        <input
          className="nb-input"
          aria-label="联系方式（选填）"
          placeholder="邮箱或微信，方便我们回复你"
          value={contact}
          onChange={(event) => setContact(event.target.value)}
        />
      </label>
      <p className="nb-storage-note">选填。留下联系方式，处理后我们会回复你。</p>
      {error !== null && (
        <p className="nb-pw-error" role="alert">
          {error}
        </p>
      )}
      <div className="nb-storage-actions">
        <button
          type="button"
          className="nb-btn nb-btn-primary"
          disabled={sending || tooShort}
          onClick={submit}
        >
          {sending ? "正在提交…" : "提交反馈"}
        </button>
        {address !== null && (
          <button
            type="button"
            className="nb-btn"
            disabled={tooShort}
            onClick={() => mail(address)}
          >
            用邮件发送
          </button>
        )}
        {thanked && <span className="nb-storage-note">已收到，谢谢！</span>}
      </div>
    </div>
  );
}
