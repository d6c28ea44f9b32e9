// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { new_block } from "../../model/block-types";
import { mount_body, settle, type MountedBody } from "../body-harness";
import { FileBlockCard, MAX_ATTACHMENT_BYTES } from "./file-block-card";

const commands = vi.hoisted(() => ({
  attach_file_bytes: vi.fn(),
  attachment_exists: vi.fn(),
  open_attachment: vi.fn(),
  reveal_attachment: vi.fn(),
}));
vi.mock("../../../lib/commands/content", () => commands);
vi.mock("../../../lib/bridge", async (original) => ({
  ...(await original<typeof import("../../../lib/bridge")>()),
  is_desktop_shell: () => true,
}));

let mounted: MountedBody;
beforeEach(() => {
  Object.values(commands).forEach((command) => command.mockReset());
  commands.attachment_exists.mockResolvedValue(true);
});
afterEach(() => mounted.unmount());

function choose(file: File | { name: string; size: number; type: string }) {
  const input = mounted.container.querySelector<HTMLInputElement>("input[type=file]");
  if (input === null) throw new Error("no chooser");
  Object.defineProperty(input, "files", { value: [file], configurable: true });
  act(() => {
    input.dispatchEvent(new Event("change", { bubbles: true }));
  });
}

describe("attaching a file", () => {
  it("stores the answer, falling back to the file's own name, size and type", async () => {
    commands.attach_file_bytes.mockResolvedValue({ relPath: "2026/a.txt", fileName: "", size: 5 });
    mounted = mount_body(FileBlockCard, new_block("p", "file"));
    choose(new File(["hello"], "a.txt", { type: "text/plain" }));
    expect(mounted.container.textContent).toContain("正在保存…");
    await settle();
    await settle();
    expect(commands.attach_file_bytes).toHaveBeenCalledWith("a.txt", "aGVsbG8=");
    expect(mounted.block().props).toEqual({
      filePath: "2026/a.txt",
      fileName: "a.txt",
      fileSize: 5,
      mimeType: "text/plain",
    });
    expect(mounted.container.textContent).toContain("TXT  5 B");
  });

  it("shows a failure without the back end's prefix", async () => {
    commands.attach_file_bytes.mockRejectedValue("IO error: disk full");
    mounted = mount_body(FileBlockCard, new_block("p", "file"));
    choose(new File(["x"], "a.txt"));
    await settle();
    await settle();
    expect(mounted.container.querySelector(".nb-file-block-error")?.textContent).toBe("disk full");
    expect(mounted.container.textContent).toContain("选择文件…");
  });

  it("refuses a file over 200 MB before reading it", () => {
    mounted = mount_body(FileBlockCard, new_block("p", "file"));
    choose({ name: "huge.iso", size: MAX_ATTACHMENT_BYTES + 1, type: "" });
    expect(commands.attach_file_bytes).not.toHaveBeenCalled();
    expect(mounted.container.textContent).toContain("「huge.iso」超过 200 MB，无法作为附件");
  });
});

describe("the card", () => {
  const attached = () =>
    new_block("p", "file", "", { fileName: "r.pdf", filePath: "x/r.pdf", fileSize: 10_240 });

  it("opens on double-click and reveals from its button", async () => {
    commands.open_attachment.mockResolvedValue(null);
    commands.reveal_attachment.mockRejectedValue(new Error("Not found: x/r.pdf"));
    mounted = mount_body(FileBlockCard, attached());
    const card = mounted.container.querySelector(".nb-file-card");
    expect(card?.textContent).toContain("PDF  10 KB");
    act(() => {
      card?.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    });
    expect(commands.open_attachment).toHaveBeenCalledWith("x/r.pdf");
    const reveal = [...mounted.container.querySelectorAll("button")].find(
      (button) => button.textContent === "在文件夹中显示",
    );
    act(() => reveal?.click());
    await settle();
    expect(mounted.container.querySelector(".nb-file-block-error")?.textContent).toBe("x/r.pdf");
  });

  it("shows a file absent from this device as missing, without the open buttons", async () => {
    commands.attachment_exists.mockResolvedValue(false);
    mounted = mount_body(FileBlockCard, attached());
    await settle();
    expect(commands.attachment_exists).toHaveBeenCalledWith("x/r.pdf");
    const card = mounted.container.querySelector(".nb-file-card");
    expect(card?.classList.contains("is-missing")).toBe(true);
    expect(card?.getAttribute("role")).toBeNull();
    expect(card?.textContent).toContain("r.pdf");
    expect(card?.querySelector("[role=status]")?.textContent).toContain("找不到附件文件");
    expect(mounted.container.querySelectorAll("button")).toHaveLength(0);
    act(() => {
      card?.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    });
    expect(commands.open_attachment).not.toHaveBeenCalled();
  });
});
