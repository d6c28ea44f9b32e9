// The page's commands as the test sees them, in the order the page sent them. An absence ("no
// second save", "no move") is checked against a marker request sent afterwards in the same
// stream, never against a time that a busy machine may overrun.
import { randomUUID } from "node:crypto";
import type { Page, Request, Route } from "playwright-core";
import { invoke } from "./app";
import { until } from "./ui";

const command_of = (request: Request): string | null => {
  if (request.method() !== "POST") return null;
  return /\/ipc\/([^/?#]+)$/.exec(new URL(request.url()).pathname)?.[1] ?? null;
};

export class RequestLog {
  private readonly sent: string[] = [];
  private readonly open = new Set<Request>();
  private readonly page: Page;

  constructor(page: Page) {
    this.page = page;
    page.on("request", this.on_request);
    page.on("requestfinished", this.on_done);
    page.on("requestfailed", this.on_done);
  }

  /** The requests of `command` seen so far. */
  count(command: string): number {
    return this.sent.filter((sent) => sent === command).length;
  }

  /**
   * Resolves once every request the page sent before this call is in the log and answered: a
   * marker request (a command no back end has) goes after them. Draws nothing, so it also serves
   * while the page's clock is stopped.
   */
  async settled(): Promise<void> {
    await this.marked();
    await until(() => Promise.resolve(this.open.size === 0));
  }

  /**
   * Resolves once every request of `command` the page sent before this call is answered; other
   * requests may stay open (one a route holds back).
   */
  async answered(command: string): Promise<void> {
    await this.marked();
    await until(() =>
      Promise.resolve(![...this.open].some((request) => command_of(request) === command)),
    );
  }

  private async marked(): Promise<void> {
    const marker = `e2e_marker_${randomUUID().replace(/-/g, "")}`;
    const seen = this.page.waitForRequest((request) => command_of(request) === marker);
    await invoke(this.page, marker).catch(() => {});
    await seen;
  }

  stop(): void {
    this.page.off("request", this.on_request);
    this.page.off("requestfinished", this.on_done);
    this.page.off("requestfailed", this.on_done);
  }

  private readonly on_request = (request: Request) => {
    const command = command_of(request);
    if (command === null) return;
    this.sent.push(command);
    this.open.add(request);
  };

  private readonly on_done = (request: Request) => {
    this.open.delete(request);
  };
}

/** A route handler that answers every call with the back end's error `text`. */
export function failing_with(text: string): (route: Route) => Promise<void> {
  return (route) =>
    route.fulfill({ status: 400, contentType: "text/plain; charset=utf-8", body: text });
}
