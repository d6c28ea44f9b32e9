// @vitest-environment happy-dom
import { act } from "react";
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

  it("reaches inward addresses only on the user's own action, and never loads an icon there", async () => {
    content.fetch_url_metadata.mockResolvedValue({ title: "Admin" });
    const hostile = "http://127.0.0.1:8080/admin?action=reboot";
    mounted = mount_body(BookmarkBody, new_block("p", "bookmark", "", { url: hostile }));
    await settle();
    expect(content.fetch_url_metadata).toHaveBeenCalledExactlyOnceWith(hostile, {
      publicOnly: true,
    });

    const refresh = mounted.container.querySelector<HTMLButtonElement>(
      "button[title='重新抓取网页信息']",
    );
    act(() => refresh?.click());
    await settle();
    expect(content.fetch_url_metadata).toHaveBeenLastCalledWith(hostile);
    mounted.unmount();

    for (const [icon, shown] of [
      ["http://192.168.1.1/favicon.ico", false],
      ["http://localhost:3000/x.png", false],
      ["http://[::1]/x.png", false],
      ["http://2130706433/x.png", false],
      ["https://example.org/favicon.ico", true],
    ] as const) {
      const props = { url: "https://a.org", bookmarkTitle: "A", bookmarkIcon: icon };
      mounted = mount_body(BookmarkBody, new_block("p", "bookmark", "", props));
      await settle();
      expect(mounted.container.querySelector("img.nb-bookmark-icon") !== null, icon).toBe(shown);
      mounted.unmount();
    }
    mounted = mount_body(BookmarkBody, new_block("p", "bookmark"));
  });

  it("does nothing for a script address", async () => {
    mounted = mount_body(BookmarkBody, new_block("p", "bookmark"));
    submit_address(mounted.container, "javascript:alert(1)");
    await settle();
    expect(content.fetch_url_metadata).not.toHaveBeenCalled();
    expect(mounted.calls.onPropsChange).not.toHaveBeenCalled();
  });
});
