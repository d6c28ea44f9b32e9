// A chromium driven over its DevTools pipe with no domain enabled: nothing watches its network,
// so a large answer costs the page what it costs a user's browser. A browser driven by playwright
// has its network domain on in every page, whose main thread then also copies and decodes every
// response body for the inspector.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const CHROMIUM = "/usr/bin/chromium";

/** Starts chromium headless; `evaluate(url, fn, arg)` runs `fn(arg)` in a fresh tab of `url`. */
export async function plain_chromium() {
  const profile = mkdtempSync(join(tmpdir(), "qc-plain-"));
  const child = spawn(
    CHROMIUM,
    [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--remote-debugging-pipe",
      `--user-data-dir=${profile}`,
      "about:blank",
    ],
    { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] },
  );
  const [, , , toBrowser, fromBrowser] = child.stdio;
  let next = 0;
  const waiting = new Map();
  const events = [];
  let buffer = "";
  fromBrowser.on("data", (chunk) => {
    buffer += chunk.toString("utf8");
    for (let end = buffer.indexOf("\0"); end !== -1; end = buffer.indexOf("\0")) {
      const message = JSON.parse(buffer.slice(0, end));
      buffer = buffer.slice(end + 1);
      const pending = waiting.get(message.id);
      if (pending === undefined) {
        events.push(message);
        continue;
      }
      waiting.delete(message.id);
      if (message.error) pending.fail(new Error(message.error.message));
      else pending.done(message.result);
    }
  });
  const send = (method, params = {}, sessionId = undefined) =>
    new Promise((done, fail) => {
      const id = ++next;
      waiting.set(id, { done, fail });
      toBrowser.write(`${JSON.stringify({ id, method, params, sessionId })}\0`);
    });

  const open = async (url) => {
    const { targetId } = await send("Target.createTarget", { url });
    const { sessionId } = await send("Target.attachToTarget", { targetId, flatten: true });
    /** `fn(arg)` in the tab, its promise awaited; its value comes back as JSON. */
    const evaluate = async (fn, arg) => {
      const { result, exceptionDetails } = await send(
        "Runtime.evaluate",
        {
          expression: `(${fn.toString()})(${JSON.stringify(arg)})`,
          awaitPromise: true,
          returnByValue: true,
        },
        sessionId,
      );
      if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? "failed");
      return result.value;
    };
    const close = () => send("Target.closeTarget", { targetId });
    // The tab's first document gives way to the address's once it loads.
    for (;;) {
      const loaded = await evaluate(
        (wanted) => location.href === wanted && document.readyState === "complete",
        url,
      ).catch(() => false);
      if (loaded) break;
      await new Promise((done) => setTimeout(done, 100));
    }
    return { evaluate, close };
  };
  const stop = async () => {
    await send("Browser.close").catch(() => {});
    await new Promise((done) => (child.exitCode !== null ? done() : child.once("exit", done)));
    rmSync(profile, { recursive: true, force: true });
  };
  return { open, stop };
}
