// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { new_block } from "../../model/block-types";
import { mount_body, settle, submit_address, type MountedBody } from "../body-harness";
import { BookmarkBody } from "./bookmark-body";

const content = vi.hoisted(() => ({ fetch_url_metadata: vi.fn() }));
vi.mock("../../../lib/commands/content", () => content);

let mounted: MountedBody;
beforeEach(() => {
  content.fetch_url_metadata.mockReset();
});
afterEach(() => mounted.unmount());

describe("bookmark", () => {
  it("fetches once for an address without a title, and not for one with a title", async () => {
    content.fetch_url_metadata.mockResolvedValue({ title: "Example", siteName: "Ex" });
    mounted = mount_body(BookmarkBody, new_block("p", "bookmark", "", { url: "https://a.org" }));
    await settle();
    expect(content.fetch_url_metadata).toHaveBeenCalledOnce();
    expect(mounted.block().props).toMatchObject({ url: "https://a.org", bookmarkTitle: "Example" });
    mounted.unmount();

    const titled = { url: "https://a.org", bookmarkTitle: "Saved" };
    mounted = mount_body(BookmarkBody, new_block("p", "bookmark", "", titled));
    await settle();
    expect(content.fetch_url_metadata).toHaveBeenCalledOnce();
    expect(mounted.container.querySelector(".nb-bookmark-title")?.textContent).toBe("Saved");
  });

  it("makes a host-name card when the fetch fails, keeping the other props", async () => {
    content.fetch_url_metadata.mockImplementation(() =>
      Promise.reject(new Error("Command fetch_url_metadata not found")),
    );
    mounted = mount_body(BookmarkBody, new_block("p", "bookmark", "", { color: "red" }));
    submit_address(mounted.container, "docs.example.org/guide");
    await settle();
    expect(content.fetch_url_metadata).toHaveBeenCalledWith("https://docs.example.org/guide");
    expect(mounted.block().props).toEqual({
      color: "red",
      url: "https://docs.example.org/guide",
      bookmarkTitle: "docs.example.org",
      bookmarkSite: "docs.example.org",
      bookmarkDesc: "",
      bookmarkIcon: "",
    });
    expect(mounted.container.querySelector("[role=link]")).not.toBeNull();
  });

  it("does nothing for a script address", async () => {
    mounted = mount_body(BookmarkBody, new_block("p", "bookmark"));
    submit_address(mounted.container, "javascript:alert(1)");
    await settle();
    expect(content.fetch_url_metadata).not.toHaveBeenCalled();
    expect(mounted.calls.onPropsChange).not.toHaveBeenCalled();
  });
});
