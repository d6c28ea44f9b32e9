// Start-up of a main window: settings, lists, storage and styles together, then the first page.
import { take_answered_start_reads } from "../lib/bridge";
import { list_style_plugins, take_pending_open_files } from "../lib/commands/shell";
import { get_settings, get_storage_info } from "../lib/commands/workspace";
import { drop_missing_pages, tabs_from_setting, type TabState } from "../lib/tab-model";
import type { Page, StorageInfo, StylePluginList } from "../lib/types";
import { read_split_page } from "./preferences";
import type { SplitState } from "./use-tabs";
import type { PageSession } from "./use-page-session";

/** What the start reads before it shows anything: settings, lists, storage and styles. */
export type StartAnswers = [
  settings: Record<string, string>,
  lists: { pages: Page[]; trash: Page[] },
  info: StorageInfo | null,
  styles: StylePluginList | null,
];

/**
 * The start's answers when the reads asked before the bundle ran have all come already (they
 * usually have by the time the interface mounts); null otherwise.
 */
export function answered_start_reads(): StartAnswers | null {
  const taken = take_answered_start_reads([
    ["get_settings", {}],
    ["list_pages", {}],
    ["list_trashed_pages", {}],
    ["get_storage_info", {}],
    ["list_style_plugins", {}],
  ]);
  if (taken === null) return null;
  const [settings, pages, trash, info, styles] = taken;
  return [
    settings as Record<string, string>,
    { pages: pages as Page[], trash: trash as Page[] },
    info as StorageInfo,
    styles as StylePluginList,
  ];
}

function read_start(session: PageSession): Promise<StartAnswers> {
  return Promise.all([
    get_settings().catch((): Record<string, string> => ({})),
    session.refresh_lists().catch(() => ({ pages: [] as Page[], trash: [] as Page[] })),
    get_storage_info().catch(() => null),
    list_style_plugins().catch(() => null),
  ]);
}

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
 * Resolves to whether it opened a page. With `answered` (answered_start_reads) it applies them
 * before it returns, so the render they cause is the first one the browser paints.
 */
export async function start_window(
  context: StartUpContext,
  mounted: () => boolean,
  answered: StartAnswers | null = null,
): Promise<boolean> {
  const { fresh, requestedPageId, session } = context;
  const navigated = session.navigation_count();
  const reads = answered === null ? read_start(session) : Promise.resolve(answered);
  // The launch files are opened last: the first paint does not wait for their answer. Asked
  // after the reads, which it would otherwise make ask the back end again (lib/bridge.ts); with
  // the answers in hand, once the other parts' first reads are asked too (after this task).
  const ask_launch_files = (): Promise<string[]> =>
    fresh ? Promise.resolve([]) : take_pending_open_files().catch((): string[] => []);
  const launchFiles =
    answered === null ? ask_launch_files() : Promise.resolve().then(ask_launch_files);
  const [settingsMap, listed, info, styles] = answered ?? (await reads);
  if (!mounted()) return false;
  if (answered !== null) session.show_lists(listed);
  // Marks of the start's progress: the desktop's start trace reads them with the page's timings.
  performance.mark("start reads answered");
  context.applySettings(settingsMap, info, styles);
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
