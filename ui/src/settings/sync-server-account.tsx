// The account on the user's own sync server, inside the "同步" section's server mode: sign in or
// register, the usage line and bar, sign out.
import { useEffect, useState } from "react";
import { get_sync_config, set_sync_config, type SyncConfig } from "../lib/commands/sync";
import {
  account_usage_line,
  read_sync_account,
  sign_in_sync_server,
  sign_out_sync_server,
  usage_percent,
  type AccountInfo,
  type SignInAction,
} from "../lib/commands/sync-server";
import "./sync-server-account.css";

export type AccountBusy = "login" | "register" | "logout";

interface SyncServerAccountProps {
  /** The saved configuration. */
  config: SyncConfig;
  /** The address field's text, saved with the sign-in. */
  serverUrl: string;
  /** The section's running action, if any: every button waits for it. */
  busy: string | null;
  /** Runs one action under its busy key; failures go to the section's error box. */
  run: (key: AccountBusy, action: () => Promise<void>) => Promise<void>;
  onConfig: (config: SyncConfig) => void;
  showToast: (text: string) => void;
}

const MIN_PASSWORD = 8;

export function SyncServerAccount(props: SyncServerAccountProps) {
  const { config, busy, run } = props;
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [account, setAccount] = useState<AccountInfo | null>(null);
  const signedIn = config.serverLoggedIn && config.mode === "server";

  useEffect(() => {
    if (!signedIn) return;
    let live = true;
    read_sync_account().then(
      (info) => live && setAccount(info),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [signedIn, config.serverEmail]);

  const sign_in = (action: SignInAction) =>
    void run(action === "register" ? "register" : "login", async () => {
      await set_sync_config({ mode: "server", serverUrl: props.serverUrl.trim() });
      const info = await sign_in_sync_server(action, email.trim(), password);
      setPassword("");
      setAccount(info);
      props.onConfig(await set_sync_config({ mode: "server" }));
      props.showToast(action === "register" ? "注册成功，已登录" : "已登录");
    });

  const sign_out = () =>
    void run("logout", async () => {
      await sign_out_sync_server();
      setAccount(null);
      props.onConfig(await get_sync_config());
    });

  if (signedIn) {
    const percent = usage_percent(account);
    const address = config.serverUrl.trim().replace(/\/+$/, "");
    return (
      <div className="nb-sync-account">
        <div className="nb-sync-account-email">{config.serverEmail}</div>
        <div className="nb-sync-account-usage">{account_usage_line(account)}</div>
        {percent !== null && (
          <div
            className="nb-sync-usage-bar"
            role="progressbar"
            aria-label="已用空间"
            aria-valuenow={Math.round(percent)}
          >
            <div className="nb-sync-usage-fill" style={{ width: `${percent}%` }} />
          </div>
        )}
        <button type="button" className="nb-btn" disabled={busy !== null} onClick={sign_out}>
          退出登录
        </button>
        <p className="nb-settings-hint">
          {`手机随手记：在手机浏览器打开 ${address}/m，用同一个账号登录。记下的内容会在电脑同步时放进「收件箱」，可以添加到手机主屏幕当作 App 用。`}
        </p>
      </div>
    );
  }

  const filled = email.trim() !== "" && password !== "";
  return (
    <div className="nb-sync-account">
      <label className="nb-settings-field">
        <span>邮箱</span>
        <input
          className="nb-input"
          type="email"
          aria-label="邮箱"
          value={email}
          onChange={(event) => setEmail(event.target.value)}
        />
      </label>
      <label className="nb-settings-field">
        <span>密码</span>
        <input
          className="nb-input"
          type="password"
          aria-label="密码"
          value={password}
          onChange={(event) => setPassword(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter" && filled && busy === null) sign_in("login");
          }}
        />
      </label>
      <div className="nb-settings-row">
        <button
          type="button"
          className="nb-btn nb-btn-primary"
          disabled={busy !== null || !filled}
          onClick={() => sign_in("login")}
        >
          {busy === "login" ? "正在登录…" : "登录"}
        </button>
        <button
          type="button"
          className="nb-btn"
          disabled={busy !== null || email.trim() === "" || password.length < MIN_PASSWORD}
          onClick={() => sign_in("register")}
        >
          {busy === "register" ? "正在注册…" : "注册新账号"}
        </button>
      </div>
    </div>
  );
}
