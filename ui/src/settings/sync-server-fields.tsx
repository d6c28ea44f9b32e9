// The self-hosted server's part of the sync section: its address, and the account block below it.
interface SyncServerFieldsProps {
  serverUrl: string;
  onServerUrl: (value: string) => void;
}

export function SyncServerFields({ serverUrl, onServerUrl }: SyncServerFieldsProps) {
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
      {/* The account (sign-in, register, the signed-in line) belongs here, under the address. */}
    </div>
  );
}
