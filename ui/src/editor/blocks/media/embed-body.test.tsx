// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { new_block } from "../../model/block-types";
import { mount_body, submit_address, type MountedBody } from "../body-harness";
import { EmbedBody } from "./embed-body";

let mounted: MountedBody;
afterEach(() => mounted.unmount());

describe("embed block", () => {
  it("stores the address as entered and frames the player without popups", () => {
    mounted = mount_body(EmbedBody, new_block("p", "embed"));
    submit_address(mounted.container, "ftp://example.org/clip");
    expect(mounted.calls.onPropsChange).not.toHaveBeenCalled();
    submit_address(mounted.container, "https://youtu.be/dQw4w9WgXcQ");
    expect(mounted.block().props).toMatchObject({
      url: "https://youtu.be/dQw4w9WgXcQ",
      embedProvider: "YouTube",
    });
    const frame = mounted.container.querySelector("iframe");
    expect(frame?.getAttribute("src")).toBe("https://www.youtube.com/embed/dQw4w9WgXcQ");
    expect(frame?.getAttribute("sandbox")).toBe(
      "allow-scripts allow-same-origin allow-presentation",
    );
  });

  it("never frames the application's own page", () => {
    const own = `${window.location.origin}/?key=secret`;
    mounted = mount_body(EmbedBody, new_block("p", "embed", "", { url: own }));
    expect(mounted.container.querySelector("iframe")).toBeNull();
    expect(mounted.container.textContent).toContain(
      "嵌入 YouTube、Bilibili、Vimeo、直链 MP4 视频或在线网页",
    );
  });
});
