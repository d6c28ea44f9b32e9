// What an embed block plays for an address: a video element, or a sandboxed frame on a provider's
// player page or the address itself.
import { safe_media_url } from "../../inline/addresses";

export interface EmbedTarget {
  kind: "video" | "iframe";
  src: string;
  provider: string;
}

const VIDEO_FILE = /\.(?:mp4|webm|ogg)$/i;
const PLAYER_ID = /^[A-Za-z0-9_-]{6,}$/;

function host_of(url: URL): string {
  return url.hostname.toLowerCase().replace(/^www\./, "");
}

function youtube_id(url: URL, host: string): string | null {
  let id: string | null = null;
  if (host === "youtu.be") id = url.pathname.split("/")[1] ?? null;
  else if (/(^|\.)youtube(-nocookie)?\.com$/.test(host)) {
    const path = /^\/(?:shorts|embed)\/([^/]+)/.exec(url.pathname);
    id = path?.[1] ?? (url.pathname === "/watch" ? url.searchParams.get("v") : null);
  }
  return id !== null && PLAYER_ID.test(id) ? id : null;
}

function bilibili_player(url: URL, host: string): string | null {
  if (host === "player.bilibili.com" && url.pathname === "/player.html") return url.href;
  if (!/(^|\.)bilibili\.com$/.test(host)) return null;
  const match = /^\/video\/(?:(BV[0-9A-Za-z]+)|av(\d+))/i.exec(url.pathname);
  if (match === null) return null;
  const id = match[1] === undefined ? `aid=${match[2] ?? ""}` : `bvid=${match[1]}`;
  return `https://player.bilibili.com/player.html?${id}&high_quality=1&autoplay=0`;
}

function vimeo_id(url: URL, host: string): string | null {
  if (host === "vimeo.com") return /^\/(\d+)(?:\/|$)/.exec(url.pathname)?.[1] ?? null;
  if (host === "player.vimeo.com") return /^\/video\/(\d+)(?:\/|$)/.exec(url.pathname)?.[1] ?? null;
  return null;
}

/**
 * The embed for `address`, or null when it cannot be embedded. A frame on `ownOrigin` (the
 * application's own page) is refused: it could reach the command channel.
 */
export function resolve_embed_target(address: string, ownOrigin: string): EmbedTarget | null {
  const safe = safe_media_url(address);
  if (safe === "") return null;
  if (/^data:video\//i.test(safe)) return { kind: "video", src: safe, provider: "Video" };
  let url: URL;
  try {
    url = new URL(safe);
  } catch {
    return null;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return null;
  if (VIDEO_FILE.test(url.pathname)) return { kind: "video", src: safe, provider: "Video" };
  if (url.origin === ownOrigin) return null;
  const host = host_of(url);
  const youtube = youtube_id(url, host);
  if (youtube !== null) {
    return {
      kind: "iframe",
      src: `https://www.youtube.com/embed/${youtube}`,
      provider: "YouTube",
    };
  }
  const bilibili = bilibili_player(url, host);
  if (bilibili !== null) return { kind: "iframe", src: bilibili, provider: "Bilibili" };
  const vimeo = vimeo_id(url, host);
  if (vimeo !== null) {
    return { kind: "iframe", src: `https://player.vimeo.com/video/${vimeo}`, provider: "Vimeo" };
  }
  return { kind: "iframe", src: safe, provider: host === "" ? "网页嵌入" : host };
}

/** The frame's sandbox: scripts of a foreign origin may run, but never open windows. */
export const EMBED_SANDBOX = "allow-scripts allow-same-origin allow-presentation";
export const EMBED_ALLOW =
  "accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture";
