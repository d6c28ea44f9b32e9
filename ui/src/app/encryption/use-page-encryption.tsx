// Page encryption as the root runs it: decrypting the open page, the unlock gate, encrypting,
// changing the password, removing encryption and relocking. Every operation works on the stored
// page after a flush, so it never encrypts a list that is older than what is on disk.
import {
  useCallback,
  useEffect,
  useMemo,
  useState,
  useSyncExternalStore,
  type ReactNode,
} from "react";
import { get_page_detail, page_versions_clear, save_page_blocks } from "../../lib/commands/pages";
import { new_block_id } from "../../editor/model/block-id";
import {
  decrypt_page_blocks,
  derive_page_key,
  find_envelope_block,
  WrongPasswordError,
} from "../../lib/page-crypto";
import type { PageDetail } from "../../lib/types";
import { failure_text, type ShowToast } from "../toast";
import { save_items, type PageSession } from "../use-page-session";
import { EncryptedPageGate } from "./encrypted-page-gate";
import { PasswordDialog, type PasswordSubmission } from "./password-dialog";
import type { PageUnlockState } from "./unlock-state";

export type EncryptionState = "locked" | "unlocked" | "none";
type DialogMode = "encrypt" | "change";

export interface EncryptionMenu {
  state: EncryptionState;
  encrypt: () => void;
  relock: () => void;
  change_password: () => void;
  remove: () => void;
}

const DIALOGS: Record<DialogMode, { title: string; confirm: string; description: ReactNode }> = {
  encrypt: {
    title: "加密此页",
    confirm: "加密",
    description: (
      <p>
        正文会用这个密码加密保存，搜索、同步、导出和历史版本里都看不到内容；标题不加密。
        <strong>忘记密码就无法找回内容。</strong>
        已有的历史版本会被清除，但加密前做的备份里仍有这一页的明文。
      </p>
    ),
  },
  change: {
    title: "修改此页密码",
    confirm: "修改密码",
    description: <p>换成新密码后，旧密码就打不开这一页了。历史版本会一并清除。</p>,
  },
};

function page_title(detail: PageDetail): string {
  return detail.page.title || "无标题";
}

export function usePageEncryption(
  unlock: PageUnlockState,
  session: PageSession,
  showToast: ShowToast,
) {
  const { detail, detailRef, setDetail, flush, show_detail } = session;
  const [dialog, setDialog] = useState<DialogMode | null>(null);
  // Every change of the unlock state renders the root again.
  const version = useSyncExternalStore(unlock.subscribe, unlock.version);
  const pageId = detail?.page.id ?? null;
  const found = useMemo(
    () =>
      detail === null || detail.page.pageType === "database"
        ? null
        : find_envelope_block(detail.blocks),
    [detail],
  );

  /** Shows `blocks` when the page is still open with the blocks they were made from. */
  const show_blocks = useCallback(
    (from: PageDetail, blocks: PageDetail["blocks"]) => {
      const current = detailRef.current;
      if (current?.page.id !== from.page.id || current.blocks !== from.blocks) return;
      setDetail({ ...current, blocks });
    },
    [detailRef, setDetail],
  );

  // An open page with an envelope is encrypted; with a key it is opened in the background. A key
  // stored while another copy of the page was loaded opens that copy too.
  useEffect(() => {
    if (detail === null || found === null) return;
    unlock.set_encrypted(detail.page.id, true);
    const entry = unlock.entry(detail.page.id);
    if (entry === undefined) return;
    decrypt_page_blocks(entry.key, detail.blocks).then(
      (blocks) => show_blocks(detail, blocks),
      () => {
        if (unlock.entry(detail.page.id) === entry) unlock.set_entry(detail.page.id, undefined);
      },
    );
  }, [detail, found, unlock, version, show_blocks]);

  const open_with_password = useCallback(
    async (password: string): Promise<string | null> => {
      const shown = detailRef.current;
      const envelope = shown === null ? null : find_envelope_block(shown.blocks);
      if (shown === null || envelope === null) return null;
      try {
        const { salt, iter, hint } = envelope.envelope;
        const key = await derive_page_key(password, salt, iter, hint ?? null);
        const blocks = await decrypt_page_blocks(key, shown.blocks);
        unlock.set_entry(shown.page.id, { key, blockId: envelope.block.id });
        unlock.set_encrypted(shown.page.id, true);
        show_blocks(shown, blocks);
        return null;
      } catch (error) {
        if (error instanceof WrongPasswordError) return "密码不对，再试一次";
        return `解密失败：${failure_text(error)}`;
      }
    },
    [detailRef, unlock, show_blocks],
  );

  const set_password = useCallback(
    async (mode: DialogMode, { password, hint, current }: PasswordSubmission) => {
      const id = detailRef.current?.page.id;
      if (id === undefined) return "没有打开的页面";
      try {
        await flush();
        const stored = await get_page_detail(id);
        const envelope = find_envelope_block(stored.blocks);
        let plain = stored.blocks;
        let blockId = new_block_id();
        if (mode === "change") {
          if (envelope === null) return "这一页没有加密";
          const { salt, iter } = envelope.envelope;
          try {
            const old = await derive_page_key(current ?? "", salt, iter);
            plain = await decrypt_page_blocks(old, stored.blocks);
          } catch (error) {
            return error instanceof WrongPasswordError ? "当前密码不对" : "解密失败，没有修改密码";
          }
          blockId = envelope.block.id;
        } else if (envelope !== null) {
          return "这一页已经加密了";
        }
        const key = await derive_page_key(password, undefined, undefined, hint || null);
        const previous = unlock.entry(id);
        const wasEncrypted = unlock.is_encrypted(id);
        unlock.set_entry(id, { key, blockId });
        unlock.set_encrypted(id, true);
        try {
          await unlock.save(id, save_items(plain));
        } catch (error) {
          unlock.set_entry(id, previous);
          unlock.set_encrypted(id, wasEncrypted);
          return `保存失败：${failure_text(error)}`;
        }
        // Older versions hold the plaintext (or the old password's envelope).
        const cleared = await page_versions_clear(id).then(
          () => null,
          (error: unknown) => failure_text(error),
        );
        const current_detail = detailRef.current;
        if (current_detail?.page.id === id) setDetail({ ...stored, blocks: plain });
        setDialog(null);
        const done = mode === "change" ? "密码已修改" : "已加密";
        if (cleared !== null) {
          showToast(`${done}，但历史版本没能清除，旧版本里仍有明文：${cleared}`, 6000);
        } else if (mode === "change") showToast(done);
        else showToast("已加密。本次运行期间保持解锁，可在「更多」里立即重新锁定", 4200);
        return null;
      } catch (error) {
        return `操作失败：${failure_text(error)}`;
      }
    },
    [detailRef, flush, unlock, setDetail, showToast],
  );

  const remove = useCallback(async () => {
    const shown = detailRef.current;
    if (shown === null) return;
    const question = `取消「${page_title(shown)}」的加密？正文会以明文保存，可以被搜索和同步。`;
    if (!window.confirm(question)) return;
    try {
      await flush();
      const current = detailRef.current;
      if (current?.page.id !== shown.page.id) return;
      if (find_envelope_block(current.blocks) !== null) throw new Error("页面还没有解密");
      unlock.set_entry(current.page.id, undefined);
      unlock.set_encrypted(current.page.id, false);
      await save_page_blocks(current.page.id, save_items(current.blocks));
      showToast("已取消加密");
    } catch (error) {
      showToast(`取消加密失败：${failure_text(error)}`, 3600);
    }
  }, [detailRef, flush, unlock, showToast]);

  /** Drops the key of one page (or of all); an affected open page shows its stored envelope. */
  const relock = useCallback(
    async (id: string | null) => {
      await flush();
      if (id === null) unlock.drop_all();
      else unlock.set_entry(id, undefined);
      const shown = detailRef.current?.page.id;
      if (shown === undefined || (id !== null && id !== shown) || !unlock.is_encrypted(shown)) {
        return;
      }
      try {
        const stored = await get_page_detail(shown);
        if (detailRef.current?.page.id === shown) setDetail(stored);
      } catch {
        // The plaintext must not stay on screen once the key is gone.
        if (detailRef.current?.page.id === shown) show_detail(null);
      }
    },
    [flush, unlock, detailRef, setDetail, show_detail],
  );

  const state: EncryptionState =
    found !== null
      ? "locked"
      : pageId !== null && unlock.entry(pageId) !== undefined
        ? "unlocked"
        : "none";

  const menu: EncryptionMenu = {
    state,
    encrypt: () => setDialog("encrypt"),
    relock: () => void relock(pageId),
    change_password: () => setDialog("change"),
    remove: () => void remove(),
  };

  const gate =
    detail !== null && found !== null ? (
      <EncryptedPageGate
        key={detail.page.id}
        title={detail.page.title}
        hint={found.envelope.hint ?? null}
        onUnlock={open_with_password}
      />
    ) : null;

  const texts = dialog === null ? null : DIALOGS[dialog];
  const dialogElement =
    dialog === null || texts === null ? null : (
      <PasswordDialog
        title={texts.title}
        description={texts.description}
        confirmLabel={texts.confirm}
        showHint
        requireCurrent={dialog === "change"}
        onSubmit={(submission) => set_password(dialog, submission)}
        onClose={() => setDialog(null)}
      />
    );

  const relock_all = useCallback(() => relock(null), [relock]);

  return { state, menu, gate, dialog: dialogElement, relock_all };
}
