// The self-hosted server's part of the sync section: its address, and the account block below it.
import { SyncServerAccount } from "./sync-server-account";

type AccountProps = Omit<Parameters<typeof SyncServerAccount>[0], "serverUrl">;

interface SyncServerFieldsProps {
  serverUrl: string;
  onServerUrl: (value: string) => void;
  account: AccountProps;
}

export function SyncServerFields({ serverUrl, onServerUrl, account }: SyncServerFieldsProps) {
  return (
    <div className="nb-storage-card nb-sync-server">
      <label className="nb-sync-field">
        <span className="nb-storage-label">服务器地址</span>
        <input
          className="nb-input"
          type="url"
          value={serverUrl}
          placeholder="https://"
          onChange={(event) => onServerUrl(event.target.value)}
        />
      </label>
      <div className="nb-storage-note">
        部署方法见项目 server/README.md（支持 Docker 一键部署）。
      </div>
      <SyncServerAccount {...account} serverUrl={serverUrl} />
    </div>
  );
}
