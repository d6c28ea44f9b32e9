// The start-up password: its stored verifier (setting "appLock"), the idle lock's arithmetic and
// the lock screen's back-off. A slow salted hash only; the password itself is never stored.
import {
  MAX_ITERATIONS,
  MIN_ITERATIONS,
  PAGE_KEY_ITERATIONS,
  derive_key_bits,
  from_base64,
  to_base64,
} from "./page-crypto";

export const APP_LOCK_SETTING = "appLock";
export const APP_LOCK_IDLE_SETTING = "appLockIdle";
/** Sent to every window of the process when one of them locks. */
export const APP_LOCK_EVENT = "quirlo:app-lock";
export const IDLE_CHECK_MS = 15_000;

export interface AppLockVerifier {
  v: 1;
  salt: string;
  iter: number;
  hash: string;
}

function is_base64(text: string): boolean {
  try {
    from_base64(text);
    return true;
  } catch {
    return false;
  }
}

/** The stored record, or null (no password) when it is empty or damaged in any way. */
export function parse_app_lock(value: string | undefined): AppLockVerifier | null {
  if (!value) return null;
  let record: unknown;
  try {
    record = JSON.parse(value);
  } catch {
    return null;
  }
  if (typeof record !== "object" || record === null) return null;
  const { v, salt, iter, hash } = record as Record<string, unknown>;
  if (v !== 1 || typeof salt !== "string" || typeof hash !== "string") return null;
  // A count outside the bounds would make unlocking hang or trivial: the record is damaged.
  if (typeof iter !== "number" || !Number.isInteger(iter)) return null;
  if (iter < MIN_ITERATIONS || iter > MAX_ITERATIONS) return null;
  if (!is_base64(salt) || !is_base64(hash)) return null;
  return { v: 1, salt, iter, hash };
}

export async function create_app_lock(password: string): Promise<AppLockVerifier> {
  const salt = to_base64(crypto.getRandomValues(new Uint8Array(16)));
  const bits = await derive_key_bits(password, salt, PAGE_KEY_ITERATIONS);
  return { v: 1, salt, iter: PAGE_KEY_ITERATIONS, hash: to_base64(new Uint8Array(bits)) };
}

/** Visits every byte whatever the first difference, so timing says nothing about the hash. */
export function bytes_equal(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  let difference = 0;
  for (let index = 0; index < a.length; index += 1) difference |= (a[index] ?? 0) ^ (b[index] ?? 0);
  return difference === 0;
}

export async function verify_app_lock(password: string, record: AppLockVerifier): Promise<boolean> {
  const bits = await derive_key_bits(password, record.salt, record.iter);
  return bytes_equal(new Uint8Array(bits), from_base64(record.hash));
}

/** Minutes of inactivity before the window locks; null means never. */
export function idle_minutes(value: string | undefined): number | null {
  if (value === undefined || value.trim() === "") return null;
  const minutes = Number(value);
  return Number.isFinite(minutes) && minutes > 0 ? minutes : null;
}

export function idle_lock_due(now: number, lastActivity: number, minutes: number): boolean {
  return now - lastActivity >= minutes * 60_000;
}

/** The wait before a wrong answer shows: none for the first two, then 1 s doubling to 8 s. */
export function failure_delay_ms(failures: number): number {
  if (failures < 3) return 0;
  return Math.min(8000, 1000 * 2 ** (failures - 3));
}

export const IDLE_CHOICES: { value: string; label: string }[] = [
  { value: "0", label: "从不" },
  { value: "5", label: "5 分钟" },
  { value: "15", label: "15 分钟" },
  { value: "30", label: "30 分钟" },
  { value: "60", label: "1 小时" },
];
