// The file dialogs of a browser against the loopback server: the back end asks for a folder or a
// file on its own machine and this chooser browses that machine's folders to answer.
import { useCallback, useEffect, useRef, useState } from "react";
import { Modal } from "../../components/modal";
import { error_text, listen_shell_event, page_dialogs, SHELL_EVENTS } from "../../lib/bridge";
import type { FolderListing, ShellDialog, ShellDialogs } from "../../lib/shell-global";
import "./file-chooser.css";

function join_path(folder: string, name: string): string {
  return folder.endsWith("/") ? folder + name : `${folder}/${name}`;
}

function shown_files(dialog: ShellDialog, files: string[]): string[] {
  const extensions = dialog.filters.flatMap((filter) =>
    filter.extensions.map((e) => e.toLowerCase()),
  );
  if (dialog.kind === "folder") return [];
  if (extensions.length === 0) return files;
  return files.filter((name) => {
    const dot = name.lastIndexOf(".");
    return dot > 0 && extensions.includes(name.slice(dot + 1).toLowerCase());
  });
}

const CONFIRM_TEXT = { folder: "选择此文件夹", open: "打开", save: "保存" } as const;

interface ChooserProps {
  dialog: ShellDialog;
  dialogs: ShellDialogs;
  /** The dialog was answered: it leaves the page at once, whenever the back end ends it. */
  onAnswered: () => void;
}

function ChooserDialog({ dialog, dialogs, onAnswered }: ChooserProps) {
  const [listing, setListing] = useState<FolderListing | null>(null);
  const [typed, setTyped] = useState(dialog.startFolder);
  const [name, setName] = useState(dialog.defaultName ?? "");
  const [selected, setSelected] = useState<string | null>(null);
  const [error, setError] = useState("");
  // While a folder's listing is on its way nothing is chosen: the shown listing is still the
  // folder before, and a name would land there instead of where the path now points.
  const [waiting, setWaiting] = useState(true);

  // Only the folder asked last is shown: the start folder's listing answered after a path the
  // user went to would take the chooser back. Nor does an answer replace a path typed since.
  const asked = useRef(0);
  const typedSince = useRef(false);
  const show = useCallback(
    (folder: string) => {
      const ask = ++asked.current;
      typedSince.current = false;
      dialogs.list(dialog.id, folder).then(
        (next) => {
          if (ask !== asked.current) return;
          setListing(next);
          if (!typedSince.current) setTyped(next.path);
          setSelected(null);
          setError("");
          setWaiting(false);
        },
        (reason: unknown) => {
          if (ask !== asked.current) return;
          setError(error_text(reason));
          setWaiting(false);
        },
      );
    },
    [dialog.id, dialogs],
  );
  useEffect(() => show(dialog.startFolder), [show, dialog.startFolder]);
  const go = (folder: string) => {
    setWaiting(true);
    show(folder);
  };

  const answer = (path: string | null) => {
    dialogs
      .answer(dialog.id, path)
      .then(onAnswered, (reason: unknown) => setError(error_text(reason)));
  };
  const chosen = (): string | null => {
    if (listing === null || waiting) return null;
    if (dialog.kind === "folder") return listing.path;
    if (dialog.kind === "open") return selected === null ? null : join_path(listing.path, selected);
    const file = name.trim();
    return file === "" || file.includes("/") ? null : join_path(listing.path, file);
  };
  const target = chosen();

  return (
    <Modal label={dialog.title} onClose={() => answer(null)} className="nb-modal-card nb-chooser">
      <h2 className="nb-modal-title">{dialog.title}</h2>
      <form
        className="nb-chooser-path"
        onSubmit={(event) => {
          event.preventDefault();
          go(typed);
        }}
      >
        <button
          type="button"
          className="nb-btn"
          disabled={listing?.parent == null}
          onClick={() => listing?.parent != null && go(listing.parent)}
        >
          上一级
        </button>
        <input
          className="nb-input"
          aria-label="文件夹路径"
          value={typed}
          onChange={(event) => {
            typedSince.current = true;
            setTyped(event.target.value);
          }}
        />
        <button type="submit" className="nb-btn">
          前往
        </button>
      </form>
      <ul className="nb-chooser-list" aria-label="文件夹内容" data-i18n-skip>
        {listing?.folders.map((folder) => (
          <li key={`d:${folder}`}>
            <button
              type="button"
              className="nb-chooser-entry is-folder"
              onClick={() => go(join_path(listing.path, folder))}
            >
              {folder}/
            </button>
          </li>
        ))}
        {listing &&
          shown_files(dialog, listing.files).map((file) => (
            <li key={`f:${file}`}>
              <button
                type="button"
                className={`nb-chooser-entry ${selected === file ? "is-selected" : ""}`}
                onClick={() => {
                  setSelected(file);
                  if (dialog.kind === "save") setName(file);
                }}
                onDoubleClick={() =>
                  dialog.kind === "open" && answer(join_path(listing.path, file))
                }
              >
                {file}
              </button>
            </li>
          ))}
      </ul>
      {dialog.kind === "save" && (
        <label className="nb-chooser-name">
          文件名
          <input
            className="nb-input"
            value={name}
            data-autofocus
            onChange={(event) => setName(event.target.value)}
          />
        </label>
      )}
      {error !== "" && (
        <p className="nb-chooser-error" role="alert">
          {error}
        </p>
      )}
      <div className="nb-chooser-actions">
        <button type="button" className="nb-btn" onClick={() => answer(null)}>
          取消
        </button>
        <button
          type="button"
          className="nb-btn nb-btn-primary"
          disabled={target === null}
          onClick={() => target !== null && answer(target)}
        >
          {CONFIRM_TEXT[dialog.kind]}
        </button>
      </div>
    </Modal>
  );
}

/** Shows the back end's open dialogs one at a time; renders nothing outside the loopback page. */
export function PageFileChooser() {
  const dialogs = page_dialogs();
  const [open, setOpen] = useState<ShellDialog[]>([]);

  useEffect(() => {
    if (dialogs === null) return;
    let live = true;
    const add = (dialog: ShellDialog) =>
      setOpen((list) => (list.some((d) => d.id === dialog.id) ? list : [...list, dialog]));
    const remove = (id: string) => setOpen((list) => list.filter((d) => d.id !== id));
    const unlisten = [
      listen_shell_event(SHELL_EVENTS.dialog, (event) => add(event.payload as ShellDialog)),
      listen_shell_event(SHELL_EVENTS.dialog_closed, (event) =>
        remove((event.payload as { id: string }).id),
      ),
    ];
    // A dialog opened before this page was: shown now rather than left waiting.
    void dialogs.open().then(
      (list) => live && list.forEach(add),
      () => {},
    );
    return () => {
      live = false;
      for (const pending of unlisten) void pending.then((stop) => stop());
    };
  }, [dialogs]);

  const shown = open[0];
  if (dialogs === null || shown === undefined) return null;
  return (
    <ChooserDialog
      key={shown.id}
      dialog={shown}
      dialogs={dialogs}
      onAnswered={() => setOpen((list) => list.filter((d) => d.id !== shown.id))}
    />
  );
}
