import { describe, expect, it } from "vitest";
import { bookmark_props_after_fetch, needs_metadata } from "./bookmark-metadata";

describe("fetching on its own", () => {
  it.each([
    [{ url: "https://a.org", bookmarkTitle: "A" }, false],
    [{ url: "https://a.org" }, true],
    [{ url: "https://a.org", bookmarkTitle: "" }, true],
    [{ url: "  " }, false],
    [{}, false],
  ])("%j fetches: %s", (props, fetches) => expect(needs_metadata(props)).toBe(fetches));
});

describe("props after a fetch", () => {
  const base = { color: "red", caption: "mine", url: "old" };

  it("takes the answer and keeps the other props", () => {
    const props = bookmark_props_after_fetch(base, "https://a.org/x", {
      url: "https://a.org/final",
      title: "Title",
      description: null,
      siteName: "A",
      favicon: "https://a.org/icon.png",
    });
    expect(props).toEqual({
      color: "red",
      caption: "mine",
      url: "https://a.org/final",
      bookmarkTitle: "Title",
      bookmarkDesc: "",
      bookmarkSite: "A",
      bookmarkIcon: "https://a.org/icon.png",
    });
  });

  it("falls back to the address where the answer is empty", () => {
    const props = bookmark_props_after_fetch({}, "https://a.org/x", { url: "", title: "" });
    expect([props.url, props.bookmarkTitle]).toEqual(["https://a.org/x", "https://a.org/x"]);
  });

  it.each([
    ["https://docs.a.org/page", "docs.a.org"],
    ["not an address", "not an address"],
  ])("a failed fetch of %s shows %s", (address, shown) => {
    const props = bookmark_props_after_fetch(base, address, null);
    expect(props).toMatchObject({ bookmarkTitle: shown, bookmarkSite: shown, bookmarkDesc: "" });
  });
});
