// The feedback form against a loopback feedback service: sent at four characters, not at three,
// and each failure of the service shown in place.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { start_app, type RunningApp } from "./support/app";
import { wait_for_toast } from "./support/ui";

let app: RunningApp;
let page: Page;
let server: Server;
const replies: { status: number; body: string }[] = [];
const received: Record<string, unknown>[] = [];

beforeAll(async () => {
  server = createServer((request, response) => {
    let body = "";
    request.on("data", (chunk: Buffer) => (body += chunk.toString("utf8")));
    request.on("end", () => {
      // Only the form's requests take the queued answers: the launch's ping to the same service
      // can come in at any moment of a slow run.
      const feedback = request.url === "/api/v1/feedback";
      if (feedback) received.push(JSON.parse(body) as Record<string, unknown>);
      const reply = (feedback ? replies.shift() : undefined) ?? { status: 200, body: "{}" };
      response.writeHead(reply.status, { "content-type": "application/json" });
      response.end(reply.body);
    });
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address() as AddressInfo;
  process.env.QUIRLO_SERVICE_URL = `http://127.0.0.1:${port}`;
  process.env.QUIRLO_SUPPORT_EMAIL = "help@example.org";
  app = await start_app();
  delete process.env.QUIRLO_SERVICE_URL;
  delete process.env.QUIRLO_SUPPORT_EMAIL;
  page = await app.open();
});
afterAll(async () => {
  await app.stop();
  await new Promise((done) => server.close(done));
});

describe("the feedback form", () => {
  it("sends four characters with the category and contact, and thanks", async () => {
    await page.keyboard.press("Control+,");
    const dialog = page.getByRole("dialog", { name: "偏好设置中心" });
    await dialog.getByRole("button", { name: "意见反馈", exact: true }).click();
    const content = dialog.getByLabel("内容");
    const submit = dialog.getByRole("button", { name: "提交反馈" });
    await dialog.getByLabel("问题").check();
    expect(await content.getAttribute("placeholder")).toBe("哪里出错了、怎么操作会出现");
    await content.fill(" abc ");
    expect(await submit.isDisabled()).toBe(true);
    await content.fill("abcd");
    await dialog.getByLabel("联系方式（选填）").fill("me@example.org");
    await submit.click();
    await wait_for_toast(page, "感谢反馈，我们会尽快处理");
    await dialog.getByText("已收到，谢谢！").waitFor();
    expect(await content.inputValue()).toBe("");
    expect(received.at(-1)).toMatchObject({ category: "bug", content: "abcd" });
  });

  it.each([
    ["an unauthorised answer twice", [401, 401], "{}", "提交失败，请稍后重试"],
    ["an error with a message", [500], '{"message":"服务维护中"}', "服务维护中"],
    ["an error without one", [500], "{}", "栖页笔记服务返回错误 500"],
  ])("shows %s in place", async (_name, statuses, body, shown) => {
    for (const status of statuses) replies.push({ status, body });
    const dialog = page.getByRole("dialog", { name: "偏好设置中心" });
    await dialog.getByLabel("内容").fill("it broke");
    await dialog.getByRole("button", { name: "提交反馈" }).click();
    await expect
      .poll(() => dialog.getByRole("alert").textContent())
      .toBe(`${shown}也可以改用邮件发送。`);
    expect(await dialog.getByLabel("内容").inputValue()).toBe("it broke");
  });

  it("writes an e-mail to the configured address, or names the address when none opens", async () => {
    const dialog = page.getByRole("dialog", { name: "偏好设置中心" });
    const mail = dialog.getByRole("button", { name: "用邮件发送" });
    await dialog.getByLabel("建议").check();
    await dialog.getByLabel("内容").fill("abc");
    expect(await mail.isDisabled()).toBe(true);
    await dialog.getByLabel("内容").fill("more & more");
    await dialog.getByLabel("联系方式（选填）").fill("wx: me");
    // The call is recorded and refused, as when no mail program is set up.
    const opened: string[] = [];
    await page.route("**/ipc/open_external_url", async (route) => {
      opened.push((JSON.parse(route.request().postData() ?? "{}") as { url: string }).url);
      await route.fulfill({ status: 400, body: "no application" });
    });
    await mail.click();
    await wait_for_toast(page, "请发邮件到 help@example.org");
    const url = new URL(opened[0] ?? "");
    expect(url.pathname).toBe("help@example.org");
    expect(url.searchParams.get("subject")).toBe("栖页笔记建议反馈");
    expect(url.searchParams.get("body")).toBe(
      "more & more\r\n\r\n——\r\n版本：0.8.32\r\n联系方式：wx: me",
    );
    // The about page names the same address.
    await dialog.getByRole("button", { name: "关于软件", exact: true }).click();
    await dialog.getByRole("button", { name: "help@example.org" }).waitFor();
  });
});
