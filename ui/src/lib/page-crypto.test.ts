import { pbkdf2Sync } from "node:crypto";
import { describe, expect, it } from "vitest";
import {
  build_envelope_block,
  decrypt_envelope,
  decrypt_page_blocks,
  derive_key_bits,
  derive_page_key,
  encrypt_to_envelope,
  ENVELOPE_LANGUAGE,
  find_envelope_block,
  from_base64,
  ITERATIONS_REFUSED,
  MIN_ITERATIONS,
  parse_envelope,
  to_base64,
  WrongPasswordError,
  type PageKey,
} from "./page-crypto";
import type { Block } from "./types";

// The lowest accepted count keeps the tests quick; writing always uses 210,000.
const SALT = to_base64(new Uint8Array(16).fill(7));
const key_for = (password: string, hint: string | null = null) =>
  derive_page_key(password, SALT, MIN_ITERATIONS, hint);

function block(id: string, overrides: Partial<Block> = {}): Block {
  return {
    id,
    pageId: "p1",
    blockType: "paragraph",
    content: id,
    plainText: id,
    props: {},
    sortOrder: 0,
    createdAt: "2024-01-01T00:00:00+00:00",
    updatedAt: "2024-01-01T00:00:00+00:00",
    ...overrides,
  };
}

let cached: PageKey | null = null;
async function shared_key(): Promise<PageKey> {
  cached ??= await key_for("correct horse", "马");
  return cached;
}

describe("key derivation", () => {
  it("is PBKDF2-SHA256 over the UTF-8 password and the decoded salt", async () => {
    const bits = await derive_key_bits("密码 pass", SALT, MIN_ITERATIONS);
    const expected = pbkdf2Sync(
      Buffer.from("密码 pass", "utf8"),
      from_base64(SALT),
      MIN_ITERATIONS,
      32,
      "sha256",
    );
    expect(Buffer.from(bits).equals(expected)).toBe(true);
  });

  it("gives a new 16-byte salt and 210,000 iterations by default", async () => {
    const first = await derive_page_key("secret");
    const second = await derive_page_key("secret");
    expect(first.iter).toBe(210_000);
    expect(from_base64(first.salt)).toHaveLength(16);
    expect(first.salt).not.toBe(second.salt);
    expect(first.hint).toBeNull();
  });

  it.each([0, 1000, MIN_ITERATIONS - 1, 10_000_001, 1e12, Number.NaN, 150_000.5])(
    "refuses %d iterations without deriving",
    async (iterations) => {
      await expect(derive_key_bits("secret", SALT, iterations)).rejects.toThrow(ITERATIONS_REFUSED);
    },
  );
});

describe("envelopes", () => {
  it("round-trips text and writes the fields in their order", async () => {
    const key = await shared_key();
    const text = JSON.stringify({ blocks: [{ id: "a", content: "中文 & emoji 🙂" }] });
    const envelope = await encrypt_to_envelope(key, text);
    expect(Object.keys(envelope)).toEqual(["v", "alg", "kdf", "iter", "salt", "iv", "ct", "hint"]);
    expect(envelope).toMatchObject({ v: 1, alg: "AES-GCM", kdf: "PBKDF2-SHA256", hint: "马" });
    expect(from_base64(envelope.iv)).toHaveLength(12);
    // Ciphertext plus the 16-byte tag.
    expect(from_base64(envelope.ct)).toHaveLength(new TextEncoder().encode(text).length + 16);
    expect(await decrypt_envelope(key, envelope)).toBe(text);
  });

  it("uses a new iv for every encryption", async () => {
    const key = await shared_key();
    const first = await encrypt_to_envelope(key, "same text");
    const second = await encrypt_to_envelope(key, "same text");
    expect(first.iv).not.toBe(second.iv);
    expect(first.ct).not.toBe(second.ct);
  });

  it("leaves the hint out when there is none", async () => {
    const envelope = await encrypt_to_envelope(await key_for("x", ""), "t");
    expect("hint" in envelope).toBe(false);
  });

  it("reports a wrong password and damaged data as a wrong password", async () => {
    const key = await shared_key();
    const envelope = await encrypt_to_envelope(key, "secret text");
    const wrong = await key_for("wrong horse");
    await expect(decrypt_envelope(wrong, envelope)).rejects.toBeInstanceOf(WrongPasswordError);
    const bytes = from_base64(envelope.ct);
    bytes[0] = (bytes[0] ?? 0) ^ 1;
    for (const damaged of [
      { ...envelope, ct: to_base64(bytes) },
      { ...envelope, iv: "%%" },
    ]) {
      await expect(decrypt_envelope(key, damaged)).rejects.toThrow("密码不对");
    }
  });
});

describe("parse_envelope", () => {
  const valid = { v: 1, alg: "AES-GCM", kdf: "PBKDF2-SHA256", iter: 210000, salt: "s", iv: "i" };
  it.each([
    ["a valid envelope", { ...valid, ct: "c" }, true],
    ["v as text", { ...valid, v: "1", ct: "c" }, false],
    ["another algorithm", { ...valid, alg: "AES-CBC", ct: "c" }, false],
    ["no ciphertext", valid, false],
    ["a numeric iv", { ...valid, iv: 5, ct: "c" }, false],
    ["a list", [valid], false],
    ["null", null, false],
  ])("%s", (_name, value, recognised) => {
    expect(parse_envelope(JSON.stringify(value)) !== null).toBe(recognised);
  });

  it("rejects text that is not JSON and keeps a missing count unusable", () => {
    expect(parse_envelope("{not json")).toBeNull();
    const parsed = parse_envelope(
      JSON.stringify({ v: 1, alg: "AES-GCM", salt: "", iv: "", ct: "" }),
    );
    expect(parsed?.iter).toBeNaN();
  });
});

describe("envelope blocks", () => {
  async function envelope_block(inner: Block[]): Promise<Block> {
    return build_envelope_block(await shared_key(), "p1", inner, "env-1");
  }

  it("stores the blocks as one code block without plain text", async () => {
    const inner = [block("a", { plainText: "secret diary" }), block("b", { sortOrder: 1 })];
    const stored = await envelope_block(inner);
    expect(stored).toMatchObject({
      id: "env-1",
      pageId: "p1",
      blockType: "code",
      plainText: "",
      props: { language: ENVELOPE_LANGUAGE },
      sortOrder: 0,
    });
    expect(stored.content).not.toContain("secret diary");
    const text = await decrypt_envelope(await shared_key(), parse_envelope(stored.content)!);
    expect(JSON.parse(text)).toEqual({ blocks: inner });
  });

  it("is found only in the first block, as a code block with the envelope language", async () => {
    const stored = await envelope_block([block("a")]);
    expect(find_envelope_block([stored, block("x")])?.block).toBe(stored);
    const cases: Block[][] = [
      [block("x"), stored],
      [{ ...stored, blockType: "paragraph" }],
      [{ ...stored, props: { language: "json" } }],
      [{ ...stored, content: "not an envelope" }],
      [],
    ];
    for (const blocks of cases) expect(find_envelope_block(blocks)).toBeNull();
  });

  it("decrypts to the inner blocks followed by the stored plaintext, renumbered", async () => {
    const stored = await envelope_block([block("a"), block("b", { sortOrder: 1 })]);
    const trailing = [block("t1", { sortOrder: 1 }), block("t2", { sortOrder: 2 })];
    const plain = await decrypt_page_blocks(await shared_key(), [stored, ...trailing]);
    expect(plain.map((entry) => [entry.id, entry.sortOrder])).toEqual([
      ["a", 0],
      ["b", 1],
      ["t1", 2],
      ["t2", 3],
    ]);
  });

  it("leaves a page without an envelope as it is", async () => {
    const blocks = [block("x"), await envelope_block([block("a")])];
    expect(await decrypt_page_blocks(await shared_key(), blocks)).toEqual(blocks);
  });
});
