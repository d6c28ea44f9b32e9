import { describe, expect, it } from "vitest";
import { resolve_embed_target } from "./embed-target";

describe("resolve_embed_target", () => {
  it.each([
    [
      "https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=1",
      "YouTube",
      "https://www.youtube.com/embed/dQw4w9WgXcQ",
    ],
    ["https://youtu.be/dQw4w9WgXcQ", "YouTube", "https://www.youtube.com/embed/dQw4w9WgXcQ"],
    ["https://m.youtube.com/shorts/abcdef", "YouTube", "https://www.youtube.com/embed/abcdef"],
    [
      "https://www.bilibili.com/video/BV1xx411c7mD/",
      "Bilibili",
      "https://player.bilibili.com/player.html?bvid=BV1xx411c7mD&high_quality=1&autoplay=0",
    ],
    [
      "https://www.bilibili.com/video/av170001",
      "Bilibili",
      "https://player.bilibili.com/player.html?aid=170001&high_quality=1&autoplay=0",
    ],
    [
      "https://player.bilibili.com/player.html?bvid=BV1",
      "Bilibili",
      "https://player.bilibili.com/player.html?bvid=BV1",
    ],
    ["https://vimeo.com/76979871", "Vimeo", "https://player.vimeo.com/video/76979871"],
    ["https://player.vimeo.com/video/76979871", "Vimeo", "https://player.vimeo.com/video/76979871"],
    ["https://www.youtube.com/watch?v=abc", "youtube.com", "https://www.youtube.com/watch?v=abc"],
    ["example.org/page", "example.org", "https://example.org/page"],
  ])("%s", (address, provider, src) => {
    expect(resolve_embed_target(address)).toEqual({ kind: "iframe", provider, src });
  });

  it.each([
    ["https://cdn.example/v.MP4?x=1", "https://cdn.example/v.MP4?x=1"],
    ["data:video/mp4;base64,AAAA", "data:video/mp4;base64,AAAA"],
  ])("plays %s directly", (address, src) => {
    expect(resolve_embed_target(address)).toEqual({ kind: "video", provider: "Video", src });
  });

  it.each(["", "javascript:alert(1)", "data:text/html,x", "data:image/png;base64,AA", "ftp://x"])(
    "embeds nothing for %j",
    (address) => {
      expect(resolve_embed_target(address)).toBeNull();
    },
  );
});
