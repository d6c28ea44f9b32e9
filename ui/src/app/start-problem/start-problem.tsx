// Shown in place of the interface when the workspace could not be opened at start: which file,
// what is wrong, and the ways on (the newest sound backup, another data folder, quitting).
import { useEffect, useState, type ReactNode } from "react";
import { DAMAGE_MET_EVENT, error_text } from "../../lib/bridge";
import { pick_folder_dialog } from "../../lib/commands/folders";
import {
  get_start_problem,
  resolve_start_problem,
  type StartProblem,
  type StartProblemRestored,
} from "../../lib/commands/start-problem";
import {
  backup_time_text,
  restore_notice_lines,
  type RestoreNotice,
} from "../../lib/restore-notice";
import { release_keys } from "../../lib/shortcuts/held-keys";
import "./start-problem.css";

function headline(problem: StartProblem): string {
  switch (problem.kind) {
    case "damaged":
      return problem.foundOpen
        ? "读取工作区时发现文件已损坏，部分内容无法读出。"
        : "工作区文件已损坏，无法打开。";
    case "diskFull":
      return "磁盘已满，工作区无法打开。";
    case "emptied":
      return "工作区文件是空的或已丢失，而这个数据文件夹里曾有笔记（备份或 Markdown 副本）。为免覆盖它们，没有新建工作区。";
    default:
      return "工作区文件无法打开。";
  }
}

/** `initial.foundOpen`: met by a command in the open workspace, shown over the interface. */
export function StartProblemScreen({ initial }: { initial: StartProblem }) {
  const [problem, setProblem] = useState(initial);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [ended, setEnded] = useState(false);
  const [restored, setRestored] = useState<RestoreNotice | null>(null);
  const restorable = problem.kind === "damaged" || problem.kind === "emptied";

  const act = async (action: () => Promise<StartProblem | StartProblemRestored | null>) => {
    setBusy(true);
    setFailure(null);
    try {
      const left = await action();
      if (left === null) {
        window.location.reload();
        return;
      }
      if ("restored" in left) setRestored(left.restored);
      else setProblem(left);
    } catch (error) {
      setFailure(error_text(error));
    }
    setBusy(false);
  };
  const choose_folder = () =>
    act(async () => {
      const folder = await pick_folder_dialog(problem.dataDir, "选择数据文件夹");
      return folder === null ? problem : resolve_start_problem("useFolder", folder);
    });
  const quit = () => {
    setEnded(true);
    void resolve_start_problem("quit").catch(() => undefined);
  };

  if (restored !== null) {
    return (
      <div className="start-problem" role="status">
        <div className="start-problem-card start-problem-restored">
          <h1>已从备份恢复工作区</h1>
          {restore_notice_lines(restored).map((line) => (
            <p key={line}>{line}</p>
          ))}
          <div className="start-problem-actions">
            <button
              type="button"
              className="primary"
              data-autofocus
              onClick={() => window.location.reload()}
            >
              打开工作区
            </button>
          </div>
        </div>
      </div>
    );
  }
  if (ended) {
    return (
      <div className="start-problem">
        <div className="start-problem-card">
          <p>栖页已退出，可以关闭此页面。</p>
        </div>
      </div>
    );
  }
  return (
    <div
      className={problem.foundOpen ? "start-problem start-problem-over" : "start-problem"}
      role="alert"
    >
      <div className="start-problem-card">
        <h1>{problem.foundOpen ? "工作区文件已损坏" : "无法打开工作区"}</h1>
        {problem.folderInUse && (
          <div className="start-problem-refusal" role="status">
            <p>所选的文件夹正由另一个运行中的栖页使用，没有打开：</p>
            <p className="start-problem-refused-folder" data-i18n-skip>
              {problem.folderInUse}
            </p>
          </div>
        )}
        <p className="start-problem-headline">{headline(problem)}</p>
        <p className="start-problem-file" data-i18n-skip>
          {problem.file}
        </p>
        <p>没有删除或覆盖任何文件。</p>
        {problem.detail !== "" && (
          <details className="start-problem-details">
            <summary>技术细节</summary>
            <pre className="start-problem-detail" data-i18n-skip>
              {problem.detail}
            </pre>
          </details>
        )}
        {restorable && problem.backup !== null && (
          <>
            <p className="start-problem-backup">
              <span>最新的可用备份：</span>
              <span data-i18n-skip>{problem.backup.filename}</span>
            </p>
            <p className="start-problem-backup-time">{backup_time_text(problem.backup)}</p>
          </>
        )}
        {restorable && problem.backup === null && <p>没有找到通过检查的备份。</p>}
        <div className="start-problem-actions">
          {restorable && problem.backup !== null && (
            <button
              type="button"
              className="primary"
              disabled={busy}
              onClick={() => void act(() => resolve_start_problem("restoreBackup"))}
            >
              从这个备份恢复
            </button>
          )}
          {!problem.foundOpen && (
            <button type="button" disabled={busy} onClick={() => void choose_folder()}>
              选择其他数据文件夹
            </button>
          )}
          <button type="button" disabled={busy} onClick={quit}>
            退出
          </button>
        </div>
        {busy && <p className="start-problem-busy">正在处理…</p>}
        {failure !== null && (
          <p className="start-problem-failure" data-i18n-skip>
            {failure}
          </p>
        )}
      </div>
    </div>
  );
}

/**
 * The main window's interface once the back end says its workspace opened; the problem screen
 * when it could not. The question travels with the start's first reads (start-reads.ts).
 */
export function StartProblemGate({ children }: { children: ReactNode }) {
  const [problem, setProblem] = useState<StartProblem | null | undefined>(undefined);
  // Damage a command met later: the same screen over the interface, which stays so that the
  // saves that still work go on.
  const [found, setFound] = useState<StartProblem | null>(null);
  useEffect(() => {
    const check = () =>
      void get_start_problem()
        .catch(() => null)
        .then((now) => {
          if (now !== null) setFound(now);
        });
    window.addEventListener(DAMAGE_MET_EVENT, check);
    return () => window.removeEventListener(DAMAGE_MET_EVENT, check);
  }, []);
  useEffect(() => {
    let live = true;
    void get_start_problem()
      .catch(() => null)
      .then((found) => {
        if (!live) return;
        // Shortcuts pressed meanwhile were meant for a window that is not coming.
        if (found !== null) release_keys().typed?.drop();
        setProblem(found);
      });
    return () => {
      live = false;
    };
  }, []);
  if (problem === undefined) return null;
  if (problem !== null) return <StartProblemScreen initial={problem} />;
  return (
    <>
      {children}
      {found !== null && <StartProblemScreen key={found.file} initial={found} />}
    </>
  );
}
