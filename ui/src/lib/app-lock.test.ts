import { describe, expect, it } from "vitest";
import {
  create_app_lock,
  failure_delay_ms,
  idle_lock_due,
  idle_minutes,
  parse_app_lock,
  verify_app_lock,
} from "./app-lock";

// Computed apart from this code: python3 hashlib.pbkdf2_hmac("sha256", ..., bytes(range(16)), n).
const SALT = "AAECAwQFBgcICQoLDA0ODw==";
const VECTORS = [
  {
    password: "栖页-password",
    iter: 210_000,
    hash: "RW/E5GBZFtKqGCDZSOeiRI5EdE4cbl5+B79QILf8Ih0=",
  },
  { password: "open sesame", iter: 100_000, hash: "Y3hpdPa+i2v3a1Z4DNYiCV63ynzfC/p7G853gmKZ2ag=" },
];

describe("the start-up password verifier", () => {
  it.each(VECTORS)("verifies a record of $iter iterations", async ({ password, iter, hash }) => {
    const record = parse_app_lock(JSON.stringify({ v: 1, salt: SALT, iter, hash }));
    expect(record).not.toBeNull();
    expect(await verify_app_lock(password, record!)).toBe(true);
    expect(await verify_app_lock(password + " ", record!)).toBe(false);
  });

  it("creates records that verify and never hold the password", async () => {
    const record = await create_app_lock("secret-1");
    expect(record.iter).toBe(210_000);
    expect(atob(record.salt)).toHaveLength(16);
    expect(atob(record.hash)).toHaveLength(32);
    expect(JSON.stringify(record)).not.toContain("secret-1");
    expect(await verify_app_lock("secret-1", parse_app_lock(JSON.stringify(record))!)).toBe(true);
    expect((await create_app_lock("secret-1")).salt).not.toBe(record.salt);
  });

  it.each([
    ["empty", ""],
    ["not JSON", "{"],
    ["no fields", "{}"],
    ["another version", JSON.stringify({ v: 2, salt: SALT, iter: 210_000, hash: SALT })],
    ["too few iterations", JSON.stringify({ v: 1, salt: SALT, iter: 99_999, hash: SALT })],
    ["too many iterations", JSON.stringify({ v: 1, salt: SALT, iter: 10_000_001, hash: SALT })],
    ["no iteration count", JSON.stringify({ v: 1, salt: SALT, hash: SALT })],
    ["a salt that is not Base64", JSON.stringify({ v: 1, salt: "**", iter: 210_000, hash: SALT })],
  ])("reads a %s record as no password", (_name, value) => {
    expect(parse_app_lock(value)).toBeNull();
  });

  it("refuses a hash of another length", async () => {
    const record = { v: 1 as const, salt: SALT, iter: 100_000, hash: btoa("short") };
    expect(await verify_app_lock("open sesame", record)).toBe(false);
  });
});

describe("the idle lock and the back-off", () => {
  it.each([
    [undefined, null],
    ["", null],
    ["0", null],
    ["-5", null],
    ["soon", null],
    ["Infinity", null],
    ["10", 10],
    ["15", 15],
  ])("reads appLockIdle %j as %j minutes", (value, minutes) => {
    expect(idle_minutes(value)).toBe(minutes);
  });

  it("locks once the idle time has fully passed", () => {
    const start = 1_000_000;
    expect(idle_lock_due(start + 10 * 60_000 - 1, start, 10)).toBe(false);
    expect(idle_lock_due(start + 10 * 60_000, start, 10)).toBe(true);
  });

  it("waits 1, 2, 4 then 8 seconds from the third failure on", () => {
    expect([1, 2, 3, 4, 5, 6, 9].map(failure_delay_ms)).toEqual([
      0, 0, 1000, 2000, 4000, 8000, 8000,
    ]);
  });
});
