// Start-up of a main window: settings, lists, storage and styles together, then the first page.
import { list_style_plugins, take_pending_open_files } from "../lib/commands/shell";
import { get_settings, get_storage_info } from "../lib/commands/workspace";
import { drop_missing_pages, tabs_from_setting, type TabState } from "../lib/tab-model";
import type { Page, StorageInfo, StylePluginList } from "../lib/types";
import { read_split_page } from "./preferences";
import type { SplitState } from "./use-tabs";
import type { PageSession } from "./use-page-session";

export interface StartUpContext {
  fresh: boolean;
  requestedPageId: string | null;
  session: PageSession;
  /** Applies the settings the root keeps (theme, keymap, preferences, folders). */
  applySettings: (
    settings: Record<string, string>,
    info: StorageInfo | null,
    styles: StylePluginList | null,
  ) => void;
  restoreTabs: (saved: TabState | null) => void;
  openSplit: (state: SplitState) => void;
  /** Opens a file handed to the program at launch (a Markdown file or any other text file). */
  openLaunchFile: (path: string) => Promise<unknown>;
  /**
   * Settles once the start-up password lets the window open: no page list, page or file is
   * read before it.
   */
  unlocked: Promise<void>;
}

// How long the first page waits for a frame that a hidden window may never draw.
const PAINT_WAIT_MS = 100;

/**
 * Resolves once the browser has painted what React commits for the settings and lists just set,
 * or after a short wait where no frame comes: the sidebar shows before the first page's blocks
 * are built and laid out. The commit may land after the next frame's callbacks, so the page waits
 * for the frame after that one and then for the end of its painting.
 */
export function after_next_paint(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame !== "function") return resolve();
    const fallback = setTimeout(resolve, PAINT_WAIT_MS);
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        setTimeout(() => {
          clearTimeout(fallback);
          resolve();
        }, 0);
      }),
    );
  });
}

/**
 * Runs once per window; `mounted` turns false when the root goes away, and nothing more applies.
 * Resolves to whether it opened a page.
 */
export async function start_window(
  context: StartUpContext,
  mounted: () => boolean,
): Promise<boolean> {
  const { fresh, requestedPageId, session } = context;
  const navigated = session.navigation_count();
  const reads = Promise.all([
    get_settings().catch(() => null),
    get_storage_info().catch(() => null),
    list_style_plugins().catch(() => null),
  ]);
  // The lists wait for the start-up password; the theme and preferences do not.
  const lists = context.unlocked.then(() =>
    session.refresh_lists().catch(() => ({ pages: [] as Page[], trash: [] as Page[] })),
  );
  // The launch files are opened last: the first paint does not wait for their answer. Asked
  // after the reads, which it would otherwise make ask the back end again (lib/bridge.ts).
  const launchFiles = context.unlocked.then(() =>
    fresh ? [] : take_pending_open_files().catch((): string[] => []),
  );
  const [first, info, styles] = await reads;
  if (!mounted()) return false;
  let settingsMap = first ?? {};
  context.applySettings(settingsMap, info, styles);
  const listed = await lists;
  if (!mounted()) return false;
  // The lock opens only after a read of the settings that succeeded: a start whose own read
  // failed takes them now.
  if (first === null) {
    const again = await get_settings().catch(() => null);
    if (!mounted()) return false;
    if (again !== null) {
      settingsMap = again;
      context.applySettings(settingsMap, info, styles);
    }
  }
  // Marks of the start's progress: the desktop's start trace reads them with the page's timings.
  performance.mark("start reads answered");
  const listedIds = new Set(listed.pages.map((page) => page.id));
  const saved = fresh ? null : tabs_from_setting(settingsMap.openTabs);
  context.restoreTabs(saved === null ? null : drop_missing_pages(saved, listedIds));
  if (fresh) return false;
  const splitPage = read_split_page(settingsMap.splitPane);
  const candidates = [requestedPageId, settingsMap.lastActivePageId, listed.pages[0]?.id].filter(
    (candidate): candidate is string =>
      candidate !== null &&
      candidate !== undefined &&
      (listedIds.has(candidate) || candidate === requestedPageId),
  );
  // Only a page to build is worth a frame's wait; an empty workspace shows its start at once.
  if (splitPage !== null || candidates.length > 0) {
    await after_next_paint();
    if (!mounted()) return false;
    performance.mark("sidebar painted");
  }
  if (splitPage !== null) context.openSplit({ open: true, pageId: splitPage });
  // A page the user opened while the lists loaded stays: the last one is not restored over it.
  const userOpened = session.navigation_count() !== navigated;
  let opened = false;
  for (const candidate of userOpened ? [] : candidates) {
    try {
      await session.open_page(candidate);
      performance.mark("first page opened");
      opened = true;
      break;
    } catch {
      // An unknown id falls through to the next candidate.
    }
  }
  const launchFile = (await launchFiles).at(-1);
  if (requestedPageId === null && launchFile !== undefined && mounted()) {
    await context.openLaunchFile(launchFile);
  }
  return opened;
}
