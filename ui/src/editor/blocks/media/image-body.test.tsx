// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { new_block } from "../../model/block-types";
import { mount_body, settle, submit_address, type MountedBody } from "../body-harness";
import { ImageBody } from "./image-body";

const content = vi.hoisted(() => ({ ocr_image: vi.fn() }));
vi.mock("../../../lib/commands/content", () => content);

const PNG = "data:image/png;base64,AAAA";
let mounted: MountedBody;
let toasts: string[];
const on_toast = (event: Event) => toasts.push(String((event as CustomEvent).detail));

beforeEach(() => {
  content.ocr_image.mockReset();
  toasts = [];
  window.addEventListener("quirlo:toast", on_toast);
});
afterEach(() => {
  window.removeEventListener("quirlo:toast", on_toast);
  mounted.unmount();
});

const button = (label: string) =>
  [...mounted.container.querySelectorAll("button")].find((item) => item.textContent === label);

describe("image block", () => {
  it("takes a typed address as https, and never an SVG data address", () => {
    mounted = mount_body(ImageBody, new_block("p", "image"));
    submit_address(mounted.container, "data:image/svg+xml,<svg onload=alert(1)>");
    expect(mounted.calls.onPropsChange).not.toHaveBeenCalled();
    submit_address(mounted.container, "cdn.example.org/a.png");
    expect(mounted.block().props).toMatchObject({
      url: "https://cdn.example.org/a.png",
      imageWidth: "full",
    });
    expect(mounted.container.querySelector("img")?.getAttribute("alt")).toBe("文档图片");
  });

  it("stores recognised text and shows a failure as a toast", async () => {
    content.ocr_image.mockResolvedValueOnce("# Title");
    mounted = mount_body(ImageBody, new_block("p", "image", "", { url: PNG, caption: "c" }));
    act(() => button("识别文字")?.click());
    expect(button("识别中…")?.disabled).toBe(true);
    await settle();
    expect(content.ocr_image).toHaveBeenCalledWith(PNG);
    expect(mounted.block().props).toMatchObject({ caption: "c", ocrText: "# Title" });
    act(() => button("插入为正文")?.click());
    expect(mounted.calls.onSmartMarkdownPaste).toHaveBeenCalledWith(
      mounted.block().id,
      "\\# Title",
    );

    content.ocr_image.mockImplementationOnce(() =>
      Promise.reject(new Error("Command ocr_image not found")),
    );
    act(() => button("识别文字")?.click());
    await settle();
    expect(toasts).toEqual(["Command ocr_image not found"]);
    act(() => button("清除识别结果")?.click());
    expect(mounted.block().props.ocrText).toBeUndefined();
  });
});
