// The optional host bridge: a host that is no desktop shell may keep the browser store and save
// files for the page. Every adapter reads a missing, throwing or ill-typed member as "no bridge".

export const HOST_BRIDGE_NAME = "__QUIRLO_HARMONY__";
const HOST_PLATFORM = "harmonyos-pc";
const BASE64_SLICE = 32_768;

export interface HostBridge {
  platform: string;
  readStorage?: () => unknown;
  writeStorage?: (text: string) => unknown;
  saveFile?: (name: string, base64: string, mime: string) => unknown;
}

export function host_bridge(): HostBridge | null {
  if (typeof window === "undefined") return null;
  try {
    const candidate: unknown = (window as unknown as Record<string, unknown>)[HOST_BRIDGE_NAME];
    if (typeof candidate !== "object" || candidate === null) return null;
    return (candidate as { platform?: unknown }).platform === HOST_PLATFORM
      ? (candidate as HostBridge)
      : null;
  } catch {
    return null;
  }
}

export function is_host_bridge(): boolean {
  return host_bridge() !== null;
}

/** The host's copy of the browser store, or null. */
export function host_read_storage(): string | null {
  const bridge = host_bridge();
  if (bridge === null || typeof bridge.readStorage !== "function") return null;
  try {
    const text = bridge.readStorage();
    return typeof text === "string" && text.trim() !== "" ? text : null;
  } catch {
    return null;
  }
}

/** True when the host says it stored the text. */
export function host_write_storage(text: string): boolean {
  const bridge = host_bridge();
  if (bridge === null || typeof bridge.writeStorage !== "function") return false;
  try {
    return Boolean(bridge.writeStorage(text));
  } catch {
    return false;
  }
}

/** True when the host keeps the store: its copy is read first, so it decides what was saved. */
export function host_keeps_storage(): boolean {
  const bridge = host_bridge();
  return bridge !== null && typeof bridge.writeStorage === "function";
}

export function bytes_to_base64(bytes: Uint8Array): string {
  let binary = "";
  for (let start = 0; start < bytes.length; start += BASE64_SLICE) {
    binary += String.fromCharCode(...bytes.subarray(start, start + BASE64_SLICE));
  }
  return btoa(binary);
}

/** Lets the host save a file; the saved path, or null when there is no host or nothing was saved. */
export async function host_save_file(
  name: string,
  data: string | Uint8Array,
  mime = "application/octet-stream",
): Promise<string | null> {
  const bridge = host_bridge();
  if (bridge === null || typeof bridge.saveFile !== "function") return null;
  try {
    const bytes = typeof data === "string" ? new TextEncoder().encode(data) : data;
    const path: unknown = await bridge.saveFile(name, bytes_to_base64(bytes), mime);
    return typeof path === "string" && path !== "" ? path : null;
  } catch {
    return null;
  }
}
