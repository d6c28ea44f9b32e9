// The object each shell transport puts on `window` before the bundle runs (the desktop shell through
// a document-start user script, the loopback server through an inline bootstrap). The bundle only
// reads it; docs/ui-shell-global.md is the contract the transports implement.

export const SHELL_GLOBAL_NAME = "__QUIRLO_SHELL__";

/**
 * Where ui/src/start-reads.ts leaves the reads it asked before the bundle ran: by command name,
 * each with its arguments as JSON text (null when it was not asked after all) and its answer.
 */
export const START_READS_NAME = "__QUIRLO_START_READS__";
export type StartReads = Map<string, { args: Promise<string | null>; answer: Promise<unknown> }>;

export type Unlisten = () => void;

/** One event pushed by the back end or emitted by another window. */
export interface ShellEvent {
  event: string;
  payload: unknown;
}

export type DragDropKind = "enter" | "over" | "leave" | "drop";

export interface DragDropEvent {
  kind: DragDropKind;
  /** Absolute file paths; empty for "leave" and while the shell does not know them yet. */
  paths: string[];
}

export interface ShellWindow {
  setTitle(title: string): Promise<void>;
  setTheme(theme: "light" | "dark"): Promise<void>;
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  /** Moves the window with the pointer while the pressed button is held (frameless windows). */
  startDragging(): Promise<void>;
  isMaximized(): Promise<boolean>;
  /** This window's start is over: the shell may begin what it held back until then. */
  started(): Promise<void>;
  /** Keeps the keys held until `keysReady` (when called before the page's scripts end). */
  keysLater(): void;
  /** The keys held since this document began may come now. */
  keysReady(): Promise<void>;
  close(): Promise<void>;
  destroy(): Promise<void>;
  /**
   * Called when the user asks to close the window. The shell finishes the close once every
   * handler's promise has settled, so a handler can flush unsaved work first.
   */
  onCloseRequested(handler: () => void | Promise<void>): Unlisten;
  onFocusChanged(handler: (focused: boolean) => void): Unlisten;
  onResized(handler: () => void): Unlisten;
}

export interface ShellWebview {
  onDragDrop(handler: (event: DragDropEvent) => void): Unlisten;
}

export interface ShellNotification {
  isPermissionGranted(): Promise<boolean>;
  requestPermission(): Promise<NotificationPermission>;
  send(notification: { title: string; body: string }): Promise<void>;
}

/** A file dialog the loopback server asks the page to show (the window shows native ones). */
export interface ShellDialog {
  id: string;
  kind: "folder" | "open" | "save";
  title: string;
  startFolder: string;
  defaultName: string | null;
  filters: { name: string; extensions: string[] }[];
}

export interface FolderListing {
  path: string;
  /** Null at the root. */
  parent: string | null;
  folders: string[];
  files: string[];
}

/** The page's side of the loopback server's file dialogs. */
export interface ShellDialogs {
  /** The dialogs open now (new ones arrive as "shell:dialog" events). */
  open(): Promise<ShellDialog[]>;
  /** An absolute path, or null to cancel; rejects with the reason a path is refused. */
  answer(id: string, path: string | null): Promise<void>;
  list(id: string, path: string): Promise<FolderListing>;
  /** Whether an export's answered path reached the page as a download (not a chosen place). */
  downloaded(path: string): boolean;
}

export interface QuirloShell {
  /** This window's label: "main", "quick" or "win-" and eight hexadecimal digits. */
  readonly label: string;
  /**
   * Runs one back-end command. `args` is the arguments object, or its JSON text already written
   * as UTF-8 bytes (sent as they are). Resolves with the command's JSON answer; rejects with the
   * error text (a string) exactly as the back end wrote it.
   */
  invoke(command: string, args: Record<string, unknown> | Uint8Array): Promise<unknown>;
  /** Subscribes to a shell event sent to every window or to this window's label. */
  listen(event: string, handler: (event: ShellEvent) => void): Unlisten;
  /** Sends an event to every window of the application. */
  emit(event: string, payload?: unknown): Promise<void>;
  readonly window: ShellWindow;
  readonly webview: ShellWebview;
  readonly notification: ShellNotification;
  /** Only behind the loopback server. */
  readonly dialogs?: ShellDialogs;
}
