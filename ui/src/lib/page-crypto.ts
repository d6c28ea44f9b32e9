// Password protection of a page: PBKDF2-SHA256 derives an AES-GCM key and the page's blocks are
// stored as one envelope block. Everything runs in the page through WebCrypto; the back end only
// ever sees the envelope. The start-up password reuses `derive_key_bits`.
import type { Block, BlockProps } from "./types";

export const ENVELOPE_LANGUAGE = "quirlo-encrypted";
export const PAGE_KEY_ITERATIONS = 210_000;
// Counts outside this range come from damaged or hostile data: too few protect nothing, too many
// would freeze the window for minutes. Such an envelope is refused, never derived.
export const MIN_ITERATIONS = 100_000;
export const MAX_ITERATIONS = 10_000_000;
export const WEBCRYPTO_MISSING = "当前环境不支持加密（需要 WebCrypto）";
export const ITERATIONS_REFUSED = `加密信息已损坏：迭代次数不在 ${MIN_ITERATIONS} 到 ${MAX_ITERATIONS} 之间，无法解开`;

const SALT_BYTES = 16;
const IV_BYTES = 12;

export interface EncryptedEnvelope {
  v: 1;
  alg: "AES-GCM";
  kdf: string;
  iter: number;
  salt: string;
  iv: string;
  ct: string;
  hint?: string;
}

export interface PageKey {
  key: CryptoKey;
  salt: string;
  iter: number;
  hint: string | null;
}

/** A wrong password or a damaged envelope: AES-GCM cannot tell them apart. */
export class WrongPasswordError extends Error {
  override name = "WrongPasswordError";
  constructor() {
    super("密码不对");
  }
}

// Pages served over plain http from another host have no `subtle`; nothing works there.
function webcrypto(): Crypto {
  const source = globalThis.crypto as Crypto | undefined;
  if (source?.subtle === undefined) throw new Error(WEBCRYPTO_MISSING);
  return source;
}

function subtle(): SubtleCrypto {
  return webcrypto().subtle;
}

function random_bytes(count: number): Uint8Array<ArrayBuffer> {
  return webcrypto().getRandomValues(new Uint8Array(count));
}

export function to_base64(bytes: Uint8Array): string {
  let text = "";
  // Chunks keep the argument list of fromCharCode short for long ciphertexts.
  for (let start = 0; start < bytes.length; start += 0x8000) {
    text += String.fromCharCode(...bytes.subarray(start, start + 0x8000));
  }
  return btoa(text);
}

export function from_base64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let index = 0; index < binary.length; index += 1) bytes[index] = binary.charCodeAt(index);
  return bytes;
}

/** 256 bits of PBKDF2-SHA256 over the password's UTF-8 bytes and the decoded salt. */
export async function derive_key_bits(
  password: string,
  salt: string,
  iterations: number,
): Promise<ArrayBuffer> {
  const crypto_api = subtle();
  if (!Number.isInteger(iterations) || iterations < MIN_ITERATIONS || iterations > MAX_ITERATIONS) {
    throw new Error(ITERATIONS_REFUSED);
  }
  const material = await crypto_api.importKey(
    "raw",
    new TextEncoder().encode(password),
    "PBKDF2",
    false,
    ["deriveBits"],
  );
  return crypto_api.deriveBits(
    { name: "PBKDF2", hash: "SHA-256", salt: from_base64(salt), iterations },
    material,
    256,
  );
}

/** The page key; without a salt a new random one, which is what every new password gets. */
export async function derive_page_key(
  password: string,
  salt: string = to_base64(random_bytes(SALT_BYTES)),
  iterations: number = PAGE_KEY_ITERATIONS,
  hint: string | null = null,
): Promise<PageKey> {
  const bits = await derive_key_bits(password, salt, iterations);
  const key = await subtle().importKey("raw", bits, "AES-GCM", false, ["encrypt", "decrypt"]);
  return { key, salt, iter: iterations, hint: hint === "" ? null : hint };
}

export async function encrypt_to_envelope(key: PageKey, text: string): Promise<EncryptedEnvelope> {
  const iv = random_bytes(IV_BYTES);
  const sealed = await subtle().encrypt(
    { name: "AES-GCM", iv },
    key.key,
    new TextEncoder().encode(text),
  );
  const envelope: EncryptedEnvelope = {
    v: 1,
    alg: "AES-GCM",
    kdf: "PBKDF2-SHA256",
    iter: key.iter,
    salt: key.salt,
    iv: to_base64(iv),
    ct: to_base64(new Uint8Array(sealed)),
  };
  if (key.hint !== null) envelope.hint = key.hint;
  return envelope;
}

export async function decrypt_envelope(key: PageKey, envelope: EncryptedEnvelope): Promise<string> {
  const crypto_api = subtle();
  try {
    const opened = await crypto_api.decrypt(
      { name: "AES-GCM", iv: from_base64(envelope.iv) },
      key.key,
      from_base64(envelope.ct),
    );
    return new TextDecoder("utf-8", { fatal: true }).decode(opened);
  } catch {
    throw new WrongPasswordError();
  }
}

/** The envelope in `text`, or null when it is not one. */
export function parse_envelope(text: string): EncryptedEnvelope | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null) return null;
  const record = value as Record<string, unknown>;
  const { v, alg, kdf, iter, salt, iv, ct, hint } = record;
  if (v !== 1 || alg !== "AES-GCM") return null;
  if (typeof ct !== "string" || typeof iv !== "string" || typeof salt !== "string") return null;
  const envelope: EncryptedEnvelope = {
    v: 1,
    alg: "AES-GCM",
    kdf: typeof kdf === "string" ? kdf : "",
    // A count that is missing or not a number is kept as NaN, which derivation refuses.
    iter: typeof iter === "number" ? iter : Number.NaN,
    salt,
    iv,
    ct,
  };
  if (typeof hint === "string" && hint !== "") envelope.hint = hint;
  return envelope;
}

interface BlockLike {
  blockType: string;
  content: string;
  props: BlockProps;
}

/** The envelope of a page: only its first block can hold one, and only as a marked code block. */
export function find_envelope_block<T extends BlockLike>(
  blocks: readonly T[],
): { envelope: EncryptedEnvelope; block: T } | null {
  const first = blocks[0];
  if (first?.blockType !== "code" || first.props.language !== ENVELOPE_LANGUAGE) return null;
  const envelope = parse_envelope(first.content);
  return envelope === null ? null : { envelope, block: first };
}

function decrypted_blocks(text: string): Block[] {
  const value = JSON.parse(text) as unknown;
  const list = (value as { blocks?: unknown } | null)?.blocks;
  const valid =
    Array.isArray(list) &&
    list.every(
      (block: unknown) =>
        typeof block === "object" &&
        block !== null &&
        typeof (block as Block).id === "string" &&
        typeof (block as Block).blockType === "string",
    );
  if (!valid) throw new Error("解开的内容不是页面块列表");
  return list as Block[];
}

/** The page's blocks in the clear: the decrypted ones, then any stored after the envelope. */
export async function decrypt_page_blocks(
  key: PageKey,
  blocks: readonly Block[],
): Promise<Block[]> {
  const found = find_envelope_block(blocks);
  if (found === null) return [...blocks];
  const inner = decrypted_blocks(await decrypt_envelope(key, found.envelope));
  return [...inner, ...blocks.slice(1)].map((block, index) => ({ ...block, sortOrder: index }));
}

/** The one block that stores `blocks` encrypted, created and updated now. */
export async function build_envelope_block(
  key: PageKey,
  pageId: string,
  blocks: readonly Block[],
  envelopeBlockId: string,
): Promise<Block> {
  const plain = blocks.map((block) => ({
    id: block.id,
    pageId: block.pageId,
    blockType: block.blockType,
    content: block.content,
    plainText: block.plainText,
    props: block.props,
    sortOrder: block.sortOrder,
    createdAt: block.createdAt,
    updatedAt: block.updatedAt,
  }));
  const envelope = await encrypt_to_envelope(key, JSON.stringify({ blocks: plain }));
  const now = new Date().toISOString();
  return {
    id: envelopeBlockId,
    pageId,
    blockType: "code",
    content: JSON.stringify(envelope),
    plainText: "",
    props: { language: ENVELOPE_LANGUAGE },
    sortOrder: 0,
    createdAt: now,
    updatedAt: now,
  };
}
