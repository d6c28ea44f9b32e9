// The menu of a folder-tree row. The system actions (open, reveal, copy) are done here; changes
// to the tree go back to it. Moving to the trash asks for a second click first.
import { useState } from "react";
import { copy_text } from "../../lib/clipboard";
import { open_with_system_app, type FolderEntry } from "../../lib/commands/folders";
import { open_path_in_explorer } from "../../lib/commands/shell";
import { MenuDivider, MenuItem, PopupMenu, clamp_menu_point, type MenuPoint } from "./popup-menu";

const SYSTEM_ERROR_MS = 3200;
const COPY_TOAST_MS = 2400;

export interface FolderMenuActions {
  newEntry: (kind: "note" | "folder") => void;
  refresh: () => void;
  openInNewTab: () => void;
  rename: () => void;
  removeRoot: () => void;
  trash: () => void;
  fail: (error: unknown, durationMs: number) => void;
  showToast: (text: string, durationMs?: number) => void;
}

interface FolderMenuProps {
  entry: FolderEntry;
  isRoot: boolean;
  point: MenuPoint;
  actions: FolderMenuActions;
  onClose: () => void;
}

export function FolderMenu({ entry, isRoot, point, actions, onClose }: FolderMenuProps) {
  const [confirmTrash, setConfirmTrash] = useState(false);
  const act = (run: () => unknown) => () => {
    onClose();
    void run();
  };
  const system = (run: () => Promise<unknown>) =>
    act(() => run().catch((error: unknown) => actions.fail(error, SYSTEM_ERROR_MS)));
  return (
    <PopupMenu point={clamp_menu_point(point, 230, 260)} label="文件操作" onClose={onClose}>
      {entry.isDir ? (
        <>
          <MenuItem label="新建笔记" onSelect={act(() => actions.newEntry("note"))} />
          <MenuItem label="新建文件夹" onSelect={act(() => actions.newEntry("folder"))} />
          <MenuItem label="刷新" onSelect={act(actions.refresh)} />
          <MenuDivider />
        </>
      ) : (
        <>
          <MenuItem label="在新标签页打开" onSelect={act(actions.openInNewTab)} />
          <MenuItem
            label="用系统默认程序打开"
            onSelect={system(() => open_with_system_app(entry.path))}
          />
        </>
      )}
      <MenuItem label="重命名" hint="F2" onSelect={act(actions.rename)} />
      <MenuItem
        label="在文件管理器中显示"
        onSelect={system(() => open_path_in_explorer(entry.path))}
      />
      <MenuItem
        label="复制路径"
        onSelect={act(async () => {
          const copied = await copy_text(entry.path);
          actions.showToast(copied ? "已复制路径" : "复制失败", COPY_TOAST_MS);
        })}
      />
      <MenuDivider />
      {isRoot ? (
        <MenuItem label="从侧栏移除（不删除文件）" onSelect={act(actions.removeRoot)} />
      ) : (
        <MenuItem
          label={confirmTrash ? "再点一次确认移到回收站" : "移到回收站"}
          danger
          onSelect={confirmTrash ? act(actions.trash) : () => setConfirmTrash(true)}
        />
      )}
    </PopupMenu>
  );
}
