import { afterEach, describe, expect, it, vi } from "vitest";
import {
  ERROR_TEXT_RULES,
  error_detail,
  error_text,
  find_shell,
  type ErrorTextRule,
} from "./bridge";
import {
  SHELL_GLOBAL_NAME,
  START_READS_NAME,
  type QuirloShell,
  type ShellEvent,
  type StartReads,
} from "./shell-global";

type Bridge = typeof import("./bridge");

interface FakeShell {
  shell: QuirloShell;
  calls: [string, unknown][];
  handlers: Map<string, (event: ShellEvent) => void>;
}

function fake_shell(answer: (command: string) => Promise<unknown>): FakeShell {
  const calls: [string, unknown][] = [];
  const handlers = new Map<string, (event: ShellEvent) => void>();
  const shell = {
    label: "main",
    invoke: (command: string, args: Record<string, unknown>) => {
      calls.push([command, args]);
      return answer(command);
    },
    listen: (event: string, handler: (event: ShellEvent) => void) => {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
    emit: () => Promise.resolve(),
  } as unknown as QuirloShell;
  return { shell, calls, handlers };
}

/** Loads the bridge afresh, as a page does when it starts with this `window`. */
async function start_page(window: object | undefined): Promise<Bridge> {
  vi.resetModules();
  vi.stubGlobal("window", window);
  return await import("./bridge");
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("find_shell", () => {
  const invoke = () => Promise.resolve(null);
  it.each<[string, unknown, boolean]>([
    ["no window", undefined, false],
    ["window without the global", {}, false],
    ["global that is null", { [SHELL_GLOBAL_NAME]: null }, false],
    ["global without invoke", { [SHELL_GLOBAL_NAME]: { listen: invoke } }, false],
    ["global that is a function", { [SHELL_GLOBAL_NAME]: invoke }, false],
    ["global with invoke", { [SHELL_GLOBAL_NAME]: { invoke } }, true],
  ])("%s", (_, scope, found) => {
    expect(find_shell(scope) !== null).toBe(found);
  });
});

describe("runtime", () => {
  it("is the browser runtime without the global, and commands fail with a clear text", async () => {
    const bridge = await start_page({});
    expect(bridge.is_desktop_shell()).toBe(false);
    // A command with no browser answer says so and names itself.
    await expect(bridge.invoke_command("page_versions_list")).rejects.toThrow(/page_versions_list/);
    await expect(bridge.invoke_command("ocr_image", { src: "x" })).rejects.toThrow(
      "文字识别只在桌面版里可用",
    );
    const unlisten = await bridge.listen_shell_event("quirlo://fs-changed", () => {});
    expect(() => unlisten()).not.toThrow();
    await expect(bridge.emit_shell_event("quick-capture:saved")).resolves.toBeUndefined();
  });

  it.each([
    ["quirlo:", true],
    ["http:", false],
  ])("is the desktop window only on the application scheme (%s)", async (protocol, window) => {
    vi.stubGlobal("location", { protocol });
    const bridge = await start_page({
      [SHELL_GLOBAL_NAME]: fake_shell(() => Promise.resolve()).shell,
    });
    expect(bridge.is_desktop_shell()).toBe(true);
    expect(bridge.is_desktop_window()).toBe(window);
  });

  it("is the browser runtime when there is no window at all", async () => {
    const bridge = await start_page(undefined);
    expect(bridge.is_desktop_shell()).toBe(false);
  });

  it("sends commands through the global in the desktop runtime", async () => {
    const fake = fake_shell(() => Promise.resolve({ dbFilePath: "/data/quirlo.db" }));
    const bridge = await start_page({ [SHELL_GLOBAL_NAME]: fake.shell });
    expect(bridge.is_desktop_shell()).toBe(true);
    await expect(bridge.invoke_command("get_storage_info")).resolves.toEqual({
      dbFilePath: "/data/quirlo.db",
    });
    await bridge.invoke_command("get_page_detail", { id: "p1" });
    expect(fake.calls).toEqual([
      ["get_storage_info", {}],
      ["get_page_detail", { id: "p1" }],
    ]);
  });

  it("sends a request's written bytes as they are, and the arguments to the browser stores", async () => {
    const fake = fake_shell(() => Promise.resolve([]));
    const bridge = await start_page({ [SHELL_GLOBAL_NAME]: fake.shell });
    const args = { pageId: "p1", blocks: [] };
    const bytes = new TextEncoder().encode(JSON.stringify(args));
    await bridge.invoke_command_written("save_page_blocks", args, () => bytes);
    expect(fake.calls).toEqual([["save_page_blocks", bytes]]);
    expect(fake.calls[0]?.[1]).toBe(bytes);

    const browser = await start_page({});
    let written = false;
    const write = () => {
      written = true;
      return bytes;
    };
    await expect(browser.invoke_command_written("page_versions_list", args, write)).rejects.toThrow(
      /page_versions_list/,
    );
    expect(written).toBe(false);
  });

  it("passes the back end's error text through unchanged", async () => {
    // The shell rejects with the back end's text itself, not with an Error.
    // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors
    const fake = fake_shell(() => Promise.reject("Not found: page p1"));
    const bridge = await start_page({ [SHELL_GLOBAL_NAME]: fake.shell });
    await expect(bridge.invoke_command("get_page_detail", { id: "p1" })).rejects.toBe(
      "Not found: page p1",
    );
  });

  it("turns a throwing invoke into a rejection", async () => {
    const fake = fake_shell(() => {
      throw new Error("transport down");
    });
    const bridge = await start_page({ [SHELL_GLOBAL_NAME]: fake.shell });
    await expect(bridge.invoke_command("list_pages")).rejects.toThrow("transport down");
  });

  it("keeps the runtime it started with when the global appears later", async () => {
    const window: Record<string, unknown> = {};
    const bridge = await start_page(window);
    window[SHELL_GLOBAL_NAME] = fake_shell(() => Promise.resolve(null)).shell;
    expect(bridge.is_desktop_shell()).toBe(false);
  });

  it("hands on changed paths and non-empty open-file lists only", async () => {
    const fake = fake_shell(() => Promise.resolve(null));
    const bridge = await start_page({ [SHELL_GLOBAL_NAME]: fake.shell });
    const changed: string[][] = [];
    const opened: string[][] = [];
    await bridge.listen_fs_changed((paths) => changed.push(paths));
    await bridge.listen_open_files((paths) => opened.push(paths));
    const send = (event: string, payload: unknown) =>
      fake.handlers.get(event)?.({ event, payload });
    send("quirlo://fs-changed", ["/a.md", 7]);
    send("quirlo://fs-changed", undefined);
    send("quirlo://open-files", []);
    send("quirlo://open-files", ["/b.md"]);
    expect(changed).toEqual([["/a.md"], []]);
    expect(opened).toEqual([["/b.md"]]);
  });
});

describe("error_text", () => {
  it.each<[string, unknown, ErrorTextRule | undefined, string]>([
    ["string rejection", "Not found: 页面不存在", undefined, "页面不存在"],
    ["Error message", new Error("IO error: disk full"), undefined, "disk full"],
    ["lenient case and spacing", "validation ERROR:   标题不能为空", undefined, "标题不能为空"],
    ["lenient without space", "IO error:busy", undefined, "busy"],
    ["only one prefix removed", "Not found: Not found: x", undefined, "Not found: x"],
    ["prefix must lead", "Saving failed. Not found: x", undefined, "Saving failed. Not found: x"],
    ["other prefixes stay", "Conflict: 2024-01-01", undefined, "Conflict: 2024-01-01"],
    ["plain sentence", "同步失败", undefined, "同步失败"],
    ["non-text rejection", 42, undefined, "42"],
    [
      "templates remove Not found",
      "Not found: 模板不存在",
      ERROR_TEXT_RULES.templates,
      "模板不存在",
    ],
    ["templates keep IO error", "IO error: x", ERROR_TEXT_RULES.templates, "IO error: x"],
    ["strict rules are case-sensitive", "not found: x", ERROR_TEXT_RULES.templates, "not found: x"],
    ["strict rules need one space", "Not found:x", ERROR_TEXT_RULES.templates, "Not found:x"],
    ["update check", "Validation error: bad feed", ERROR_TEXT_RULES.update_check, "bad feed"],
    ["update check keeps Not found", "Not found: x", ERROR_TEXT_RULES.update_check, "Not found: x"],
    ["text file binary", "IO error: BINARY: a.bin", ERROR_TEXT_RULES.text_file, "a.bin"],
    ["text file binary alone", "BINARY: a.bin", ERROR_TEXT_RULES.text_file, "a.bin"],
    ["text file other", "Not found: a.txt", ERROR_TEXT_RULES.text_file, "a.txt"],
    [
      "detail left out",
      "Validation error: 网络请求失败：连接服务器超时\n详情：Timeout was reached",
      ERROR_TEXT_RULES.sync,
      "网络请求失败：连接服务器超时",
    ],
  ])("%s", (_, error, rule, expected) => {
    expect(error_text(error, rule)).toBe(expected);
  });

  it("keeps the technical detail for the page to show on request", () => {
    expect(
      error_detail(new Error("Validation error: 网络请求失败：超时\n详情：Timeout: 2 s")),
    ).toBe("Timeout: 2 s");
    expect(error_detail("WebDAV 用户名或密码不正确")).toBeNull();
  });
});

describe("reads asked before the bundle ran", () => {
  function start_reads(entries: [string, unknown, unknown][]): StartReads {
    return new Map(
      entries.map(([name, args, answer]) => [
        name,
        {
          args: Promise.resolve(args === null ? null : JSON.stringify(args)),
          answer: Promise.resolve(answer),
        },
      ]),
    );
  }

  it("answer the first call that asks the same, and later calls ask the back end", async () => {
    const fake = fake_shell((command) => Promise.resolve(`${command} asked`));
    const bridge = await start_page({
      [SHELL_GLOBAL_NAME]: fake.shell,
      [START_READS_NAME]: start_reads([
        ["list_pages", {}, "early list"],
        ["get_page_detail", { id: "p1" }, "early page"],
      ]),
    });
    await expect(bridge.invoke_command("list_pages")).resolves.toBe("early list");
    await expect(bridge.invoke_command("get_page_detail", { id: "p1" })).resolves.toBe(
      "early page",
    );
    expect(fake.calls).toEqual([]);
    await expect(bridge.invoke_command("list_pages")).resolves.toBe("list_pages asked");
    expect(fake.calls).toEqual([["list_pages", {}]]);
  });

  it("are dropped by a first call that asks otherwise, never handed out later", async () => {
    const fake = fake_shell((command) => Promise.resolve(`${command} asked`));
    const bridge = await start_page({
      [SHELL_GLOBAL_NAME]: fake.shell,
      [START_READS_NAME]: start_reads([
        ["get_page_detail", { id: "p1" }, "early p1"],
        ["get_settings", null, "never asked"],
      ]),
    });
    await expect(bridge.invoke_command("get_page_detail", { id: "p2" })).resolves.toBe(
      "get_page_detail asked",
    );
    await expect(bridge.invoke_command("get_page_detail", { id: "p1" })).resolves.toBe(
      "get_page_detail asked",
    );
    await expect(bridge.invoke_command("get_settings")).resolves.toBe("get_settings asked");
    expect(fake.calls).toEqual([
      ["get_page_detail", { id: "p2" }],
      ["get_page_detail", { id: "p1" }],
      ["get_settings", {}],
    ]);
  });

  it("are dropped when the window's start has ended, whether taken or not", async () => {
    const fake = fake_shell((command) => Promise.resolve(`${command} asked`));
    const bridge = await start_page({
      [SHELL_GLOBAL_NAME]: fake.shell,
      [START_READS_NAME]: start_reads([["get_page_detail", { id: "p1" }, "early p1"]]),
    });
    bridge.end_start_reads();
    await expect(bridge.invoke_command("get_page_detail", { id: "p1" })).resolves.toBe(
      "get_page_detail asked",
    );
    expect(fake.calls).toEqual([["get_page_detail", { id: "p1" }]]);
  });

  it("answer every settings call with a copy each until a command other than a read", async () => {
    const fake = fake_shell((command) => Promise.resolve({ asked: command }));
    const bridge = await start_page({
      [SHELL_GLOBAL_NAME]: fake.shell,
      [START_READS_NAME]: start_reads([["get_settings", {}, { theme: "dark" }]]),
    });
    const first = await bridge.invoke_command<Record<string, string>>("get_settings");
    first.theme = "changed by its taker";
    await bridge.invoke_command("list_custom_templates");
    await expect(bridge.invoke_command("get_settings")).resolves.toEqual({ theme: "dark" });
    expect(fake.calls).toEqual([["list_custom_templates", {}]]);
    await bridge.invoke_command("set_setting", { key: "theme", value: "light" });
    await expect(bridge.invoke_command("get_settings")).resolves.toEqual({ asked: "get_settings" });
    expect(fake.calls.map(([command]) => command)).toEqual([
      "list_custom_templates",
      "set_setting",
      "get_settings",
    ]);
  });

  it("pass a failed read's error to the call that takes it", async () => {
    const fake = fake_shell(() => Promise.resolve(null));
    // The shell rejects with the back end's text itself, not with an Error.
    // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors
    const failed = Promise.reject("Database error: locked");
    failed.catch(() => undefined);
    const reads: StartReads = new Map([
      ["list_pages", { args: Promise.resolve("{}"), answer: failed }],
    ]);
    const bridge = await start_page({ [SHELL_GLOBAL_NAME]: fake.shell, [START_READS_NAME]: reads });
    await expect(bridge.invoke_command("list_pages")).rejects.toBe("Database error: locked");
    expect(fake.calls).toEqual([]);
  });

  it("ask the settings again after a failed start read, never handing out its failure twice", async () => {
    const fake = fake_shell(() => Promise.resolve({ theme: "dark" }));
    // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors
    const failed = Promise.reject("IO error: disk gone");
    failed.catch(() => undefined);
    const reads: StartReads = new Map([
      ["get_settings", { args: Promise.resolve("{}"), answer: failed }],
    ]);
    const bridge = await start_page({ [SHELL_GLOBAL_NAME]: fake.shell, [START_READS_NAME]: reads });
    await expect(bridge.invoke_command("get_settings")).rejects.toBe("IO error: disk gone");
    // The retry of a window kept locked by the failure.
    await expect(bridge.invoke_command("get_settings")).resolves.toEqual({ theme: "dark" });
    expect(fake.calls).toEqual([["get_settings", {}]]);
  });
});
