import { describe, expect, it } from "vitest";
import { resolve_embed_target } from "./embed-target";

const OWN = "http://127.0.0.1:4000";
const BILIBILI = "https://player.bilibili.com/player.html";

describe("embed targets", () => {
  it.each([
    [
      "https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=1",
      "YouTube",
      "https://www.youtube.com/embed/dQw4w9WgXcQ",
    ],
    ["https://youtu.be/dQw4w9WgXcQ?si=x", "YouTube", "https://www.youtube.com/embed/dQw4w9WgXcQ"],
    [
      "https://m.youtube.com/shorts/abc_DEF-12",
      "YouTube",
      "https://www.youtube.com/embed/abc_DEF-12",
    ],
    [
      "https://www.youtube.com/embed/dQw4w9WgXcQ",
      "YouTube",
      "https://www.youtube.com/embed/dQw4w9WgXcQ",
    ],
    [
      "https://www.bilibili.com/video/BV1xx411c7mD/?p=2",
      "Bilibili",
      `${BILIBILI}?bvid=BV1xx411c7mD&high_quality=1&autoplay=0`,
    ],
    [
      "https://m.bilibili.com/video/av170001",
      "Bilibili",
      `${BILIBILI}?aid=170001&high_quality=1&autoplay=0`,
    ],
    [`${BILIBILI}?bvid=BV1&page=3`, "Bilibili", `${BILIBILI}?bvid=BV1&page=3`],
    ["https://vimeo.com/76979871", "Vimeo", "https://player.vimeo.com/video/76979871"],
    [
      "https://player.vimeo.com/video/76979871?h=1",
      "Vimeo",
      "https://player.vimeo.com/video/76979871",
    ],
    ["https://www.example.org/page?q=1", "example.org", "https://www.example.org/page?q=1"],
    ["example.org/page", "example.org", "https://example.org/page"],
  ])("%s plays in a frame from %s", (address, provider, src) =>
    expect(resolve_embed_target(address, OWN)).toEqual({ kind: "iframe", provider, src }),
  );

  it.each([
    ["https://cdn.example.org/clip.MP4?token=1#t=2"],
    ["http://example.org/a.webm"],
    ["data:video/mp4;base64,AAAA"],
  ])("%s plays as a video", (address) =>
    expect(resolve_embed_target(address, OWN)).toEqual({
      kind: "video",
      provider: "Video",
      src: address,
    }),
  );

  it.each([
    ["https://www.youtube.com/watch?v=short"], // an id under six characters is no player id
    ["https://www.youtube.com/results?search_query=x"],
  ])("%s falls back to the page itself", (address) =>
    expect(resolve_embed_target(address, OWN)?.provider).toBe("youtube.com"),
  );

  it.each([
    [""],
    ["javascript:alert(1)"],
    ["data:text/html,<script>1</script>"],
    ["data:image/png;base64,AAAA"],
    ["ftp://example.org/a"],
    [`${OWN}/?key=abc`],
  ])("%j is not embedded", (address) => expect(resolve_embed_target(address, OWN)).toBeNull());
});
