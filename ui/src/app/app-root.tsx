import { useEffect, useState } from "react";
import { error_text, invoke_command } from "../lib/bridge";

/** The part of the `get_storage_info` answer this page reads. */
interface StorageInfo {
  dbFilePath: string;
}

type StorageState =
  | { status: "loading" }
  | { status: "ready"; dbFilePath: string }
  | { status: "failed"; message: string };

function read_db_file_path(answer: unknown): string | null {
  if (typeof answer !== "object" || answer === null) return null;
  const path = (answer as Partial<StorageInfo>).dbFilePath;
  return typeof path === "string" ? path : null;
}

export function AppRoot() {
  const [storage, setStorage] = useState<StorageState>({ status: "loading" });

  useEffect(() => {
    // Strict mode mounts twice; an answer that arrives after unmounting is dropped.
    let mounted = true;
    invoke_command<unknown>("get_storage_info").then(
      (answer) => {
        if (!mounted) return;
        const dbFilePath = read_db_file_path(answer);
        setStorage(
          dbFilePath === null
            ? { status: "failed", message: "存储信息格式不正确" }
            : { status: "ready", dbFilePath },
        );
      },
      (error: unknown) => {
        if (mounted) setStorage({ status: "failed", message: error_text(error) });
      },
    );
    return () => {
      mounted = false;
    };
  }, []);

  return (
    <main className="nb-app-boot">
      <section className="nb-app-boot-card">
        <h1 className="nb-app-boot-title">栖页 (Quirlo)</h1>
        {storage.status === "loading" && <p className="nb-app-boot-note">正在读取存储信息…</p>}
        {storage.status === "ready" && (
          <>
            <p className="nb-app-boot-note">数据库文件</p>
            <code className="nb-app-boot-path" data-testid="db-file-path">
              {storage.dbFilePath}
            </code>
          </>
        )}
        {storage.status === "failed" && (
          <p className="nb-app-boot-error" role="alert" data-testid="storage-error">
            {storage.message}
          </p>
        )}
      </section>
    </main>
  );
}
