import { describe, expect, it } from "vitest";
import {
  build_envelope_block,
  decrypt_page_blocks,
  derive_page_key,
  ENVELOPE_LANGUAGE,
  MIN_ITERATIONS,
  to_base64,
  type PageKey,
} from "../../lib/page-crypto";
import { RefusedSaveError } from "../../lib/save-queue";
import type { Block, SaveBlockItem } from "../../lib/types";
import { save_items } from "../use-page-session";
import { LOCKED_PLAINTEXT_REFUSED, PageUnlockState } from "./unlock-state";

const SALT = to_base64(new Uint8Array(16));

function item(id: string): SaveBlockItem {
  return { id, blockType: "paragraph", content: id, plainText: id, props: {}, sortOrder: 0 };
}

function setup() {
  const written: { pageId: string; items: SaveBlockItem[] }[] = [];
  const state = new PageUnlockState((pageId, items) => {
    written.push({ pageId, items });
    return Promise.resolve();
  });
  return { state, written };
}

async function envelope_items(key: PageKey): Promise<SaveBlockItem[]> {
  const stored = await build_envelope_block(key, "p1", [], "env-1");
  return save_items([stored]);
}

describe("the encrypting save", () => {
  it("passes plaintext of a page that is not encrypted", async () => {
    const { state, written } = setup();
    await state.save("p1", [item("a")]);
    expect(written).toEqual([{ pageId: "p1", items: [item("a")] }]);
  });

  it("refuses plaintext for a locked encrypted page but passes its envelope", async () => {
    const key = await derive_page_key("secret", SALT, MIN_ITERATIONS);
    const { state, written } = setup();
    state.set_encrypted("p1", true);
    const marked_only = { ...item("x"), blockType: "code", props: { language: ENVELOPE_LANGUAGE } };
    for (const plaintext of [[item("a")], [marked_only, item("a")], []]) {
      const refusal = state.save("p1", plaintext);
      await expect(refusal).rejects.toBeInstanceOf(RefusedSaveError);
      await expect(refusal).rejects.toThrow(LOCKED_PLAINTEXT_REFUSED);
    }
    expect(written).toEqual([]);
    const envelope = await envelope_items(key);
    await state.save("p1", envelope);
    expect(written).toEqual([{ pageId: "p1", items: envelope }]);
  });

  it("stores an unlocked page as one envelope block under the kept id", async () => {
    const key = await derive_page_key("secret", SALT, MIN_ITERATIONS);
    const { state, written } = setup();
    state.set_entry("p1", { key, blockId: "env-1" });
    await state.save("p1", [item("a"), { ...item("b"), sortOrder: 1 }]);

    expect(written).toHaveLength(1);
    const stored = written[0]?.items ?? [];
    expect(stored).toHaveLength(1);
    expect(stored[0]).toMatchObject({
      id: "env-1",
      blockType: "code",
      plainText: "",
      props: { language: ENVELOPE_LANGUAGE },
      sortOrder: 0,
    });
    const blocks = (stored as Block[]).map((entry) => ({ ...entry, pageId: "p1" }));
    const plain = await decrypt_page_blocks(key, blocks);
    expect(plain.map((entry) => [entry.id, entry.pageId, entry.sortOrder])).toEqual([
      ["a", "p1", 0],
      ["b", "p1", 1],
    ]);
    expect(plain[0]?.createdAt).not.toBe("");
  });

  it("passes an envelope of an unlocked page unchanged", async () => {
    const key = await derive_page_key("secret", SALT, MIN_ITERATIONS);
    const { state, written } = setup();
    state.set_entry("p1", { key, blockId: "env-1" });
    const envelope = await envelope_items(key);
    await state.save("p1", envelope);
    expect(written[0]?.items).toBe(envelope);
  });
});
