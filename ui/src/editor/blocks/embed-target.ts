// What an embed block shows for an address: a video played directly, or a page in a frame.
import { safe_media_url } from "../inline";

export interface EmbedTarget {
  kind: "video" | "iframe";
  provider: string;
  /** The address the video or frame loads. */
  src: string;
}

const VIDEO_FILE = /\.(?:mp4|webm|ogg)$/i;
const YOUTUBE_ID = /^[A-Za-z0-9_-]{6,}$/;
const YOUTUBE_HOSTS = new Set(["youtube.com", "m.youtube.com", "youtube-nocookie.com"]);
const BILIBILI_HOSTS = new Set(["bilibili.com", "m.bilibili.com"]);
const BILIBILI_PLAYER = "https://player.bilibili.com/player.html";

function youtube_id(url: URL, host: string): string | null {
  const path = url.pathname.split("/").filter((part) => part !== "");
  let id: string | undefined;
  if (host === "youtu.be") id = path[0];
  else if (!YOUTUBE_HOSTS.has(host)) return null;
  else if (path[0] === "watch") id = url.searchParams.get("v") ?? undefined;
  else if (path[0] === "shorts" || path[0] === "embed") id = path[1];
  return id !== undefined && YOUTUBE_ID.test(id) ? id : null;
}

function bilibili_src(url: URL, host: string): string | null {
  if (host === "player.bilibili.com" && url.pathname === "/player.html") return url.href;
  if (!BILIBILI_HOSTS.has(host)) return null;
  const bv = /\/(BV[A-Za-z0-9]+)/.exec(url.pathname)?.[1];
  if (bv !== undefined) return `${BILIBILI_PLAYER}?bvid=${bv}&high_quality=1&autoplay=0`;
  const av = /\/av(\d+)/i.exec(url.pathname)?.[1];
  return av === undefined ? null : `${BILIBILI_PLAYER}?aid=${av}&high_quality=1&autoplay=0`;
}

function vimeo_id(url: URL, host: string): string | null {
  if (host === "vimeo.com") return /^\/(\d+)(?:\/|$)/.exec(url.pathname)?.[1] ?? null;
  if (host === "player.vimeo.com") return /^\/video\/(\d+)(?:\/|$)/.exec(url.pathname)?.[1] ?? null;
  return null;
}

/** The embed for an address, or null when it cannot be embedded. */
export function resolve_embed_target(address: string): EmbedTarget | null {
  const safe = safe_media_url(address);
  if (safe === "") return null;
  const web = /^https?:/i.test(safe);
  const path = safe.split(/[?#]/, 1)[0] ?? "";
  if (/^data:video\//i.test(safe) || (web && VIDEO_FILE.test(path)))
    return { kind: "video", provider: "Video", src: safe };
  if (!web) return null;
  let url: URL;
  try {
    url = new URL(safe);
  } catch {
    return null;
  }
  const host = url.hostname.toLowerCase().replace(/^www\./, "");
  const youtube = youtube_id(url, host);
  if (youtube !== null)
    return { kind: "iframe", provider: "YouTube", src: `https://www.youtube.com/embed/${youtube}` };
  const bilibili = bilibili_src(url, host);
  if (bilibili !== null) return { kind: "iframe", provider: "Bilibili", src: bilibili };
  const vimeo = vimeo_id(url, host);
  if (vimeo !== null)
    return { kind: "iframe", provider: "Vimeo", src: `https://player.vimeo.com/video/${vimeo}` };
  return { kind: "iframe", provider: host || "网页嵌入", src: safe };
}
