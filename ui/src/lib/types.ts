// Records that cross the command channel, as the back end writes them (camelCase keys).

export interface Page {
  id: string;
  parentId: string | null;
  title: string;
  icon: string;
  cover: string | null;
  pageType: string;
  isFavorite: boolean;
  isTrashed: boolean;
  sortOrder: number;
  createdAt: string;
  updatedAt: string;
}

export type BlockProps = Record<string, unknown>;

export interface Block {
  id: string;
  pageId: string;
  blockType: string;
  content: string;
  plainText: string;
  sortOrder: number;
  createdAt: string;
  updatedAt: string;
  props: BlockProps;
}

export interface PageBreadcrumb {
  id: string;
  title: string;
  icon: string;
}

export interface PageBacklink {
  sourcePageId: string;
  sourceTitle: string;
  sourceIcon: string;
  excerpt: string;
}

export interface PageDetail {
  page: Page;
  blocks: Block[];
  breadcrumbs: PageBreadcrumb[];
  backlinks: PageBacklink[];
  children: Page[];
}

/** A run of a page's blocks, as `get_page_detail` answers when given `from`. */
export interface PageBlocksPart {
  page: Page;
  blocks: Block[];
  /** How many blocks the page has in all. */
  blockCount: number;
}

export interface CreatePageInput {
  parentId?: string | null;
  title?: string | null;
  icon?: string | null;
  cover?: string | null;
  pageType?: string | null;
  templateId?: string | null;
}

/** Absent keys are kept; `cover: null` clears the cover, `parentId: null` moves to the top level. */
export interface UpdatePagePatch {
  title?: string;
  icon?: string;
  cover?: string | null;
  isFavorite?: boolean;
  sortOrder?: number;
  parentId?: string | null;
}

export interface SaveBlockItem {
  id: string;
  blockType: string;
  content: string;
  plainText: string;
  props: BlockProps;
  sortOrder: number;
}

/** The stored state a page's save was made from: its time, and the blocks changed since. */
export interface SaveBase {
  baseUpdatedAt: string;
  /** Added, changed or removed since. */
  changedIds: string[];
  /** Of those, the ones added. */
  addedIds: string[];
  /** Put in another place among the others. */
  movedIds: string[];
}

/** The answer of a save that named its base. */
export interface BasedSave {
  blocks: Block[];
  updatedAt: string;
  /** Blocks saved elsewhere since the base were taken in: the stored page differs from the save. */
  merged: boolean;
}

/** An unfinished to-do block as the to-do list reads it. */
export interface OpenTodo {
  blockId: string;
  pageId: string;
  pageTitle: string;
  pageIcon: string;
  text: string;
  dueAt: string | null;
}

export interface UpsertBlockInput {
  id?: string | null;
  pageId: string;
  blockType: string;
  content?: string;
  plainText?: string;
  props?: BlockProps;
  sortOrder?: number;
}

export interface SearchHit {
  pageId: string;
  pageTitle: string;
  pageIcon: string;
  pageType: string;
  blockId: string | null;
  snippet: string;
  updatedAt: string;
}

export interface PageTag {
  tag: string;
  pageIds: string[];
}

export interface StorageInfo {
  exeDir: string;
  defaultDataDir: string;
  activeDataDir: string;
  dbFilePath: string;
  markdownSyncDir: string;
  assetsDir: string;
  backupsDir: string;
  isDefaultPortableDir: boolean;
  exeDirWritable: boolean;
  autoSyncMarkdown: boolean;
  imageSaveMode: string;
  autoBackupOnLaunch: boolean;
  maxBackups: number;
  dbSizeBytes: number;
  pageCount: number;
  blockCount: number;
}

export interface UpdateStorageConfigInput {
  activeDataDir?: string;
  markdownSyncDir?: string;
  autoSyncMarkdown?: boolean;
  imageSaveMode?: string;
  autoBackupOnLaunch?: boolean;
  maxBackups?: number;
  migrateExistingData?: boolean;
}

export interface BackupInfo {
  filename: string;
  fullPath: string;
  sizeBytes: number;
  createdAt: string;
}

export interface KbStatus {
  enabled: boolean;
  includeFolders: boolean;
  showRelatedPanel: boolean;
  dbPath: string;
  dbExists: boolean;
  dbSizeBytes: number;
  sourceCount: number;
  eventCount: number;
  entityCount: number;
  indexing: boolean;
  lastIndexedAt: string | null;
  lastError: string | null;
}

export interface StylePlugin {
  id: string;
  kind?: string;
  name?: string;
  author?: string;
  version?: string;
  description?: string;
  baseMode?: string;
  enabled?: boolean;
  builtin?: boolean;
  fileName?: string;
  filePath?: string;
  tokens?: unknown;
  customCss?: string;
  updatedAt?: string;
}

/** The answer of the style-plugin commands. */
export interface StylePluginList {
  pluginsDir?: string;
  themesDir?: string;
  snippetsDir?: string;
  activeThemeId?: string | null;
  customCssGlobal?: string;
  plugins?: StylePlugin[];
}

/** What the plugin editor saves; absent values keep the plugin's own. */
export interface SaveStylePluginInput {
  id?: string | null;
  kind: string;
  name: string;
  author?: string | null;
  version?: string | null;
  description?: string | null;
  baseMode?: string | null;
  enabled?: boolean | null;
  tokens?: Record<string, string> | null;
  customCss?: string | null;
}

/** A font copied into the data folder's "fonts". */
export interface ImportedFont {
  storedPath: string;
  resolvedPath: string;
  displayName: string;
  byteSize: number;
}

/** The arguments of one command, as JSON. */
export type CommandArgs = Record<string, unknown>;

export interface SelectOption {
  id: string;
  label: string;
  color: string;
}

export interface DbColumn {
  id: string;
  pageId: string;
  name: string;
  colType: string;
  options: SelectOption[];
  width: number;
  sortOrder: number;
}

export interface DbRow {
  id: string;
  pageId: string;
  cells: Record<string, unknown>;
  linkedPageId: string | null;
  sortOrder: number;
  createdAt: string;
  updatedAt: string;
}

export interface DatabaseView {
  pageId: string;
  activeView: string;
  groupByColId: string | null;
  columns: DbColumn[];
  rows: DbRow[];
}

export interface UpsertDbColumnInput {
  id?: string;
  pageId: string;
  name: string;
  colType: string;
  options: SelectOption[];
  width?: number | null;
  sortOrder?: number | null;
}

export interface UpsertDbRowInput {
  id?: string;
  pageId: string;
  cells: Record<string, unknown>;
  linkedPageId: string | null;
  sortOrder?: number | null;
}

export interface ImportResult {
  importedPages: number;
  importedDatabases: number;
  importedBlocks: number;
  resolvedLinks: number;
  rootPageIds: string[];
  firstPageId: string | null;
  /** Files imported with bytes that could not be decoded; absent when there are none. */
  warnings?: string[];
}

export interface LocalDocument {
  filePath: string;
  fileName: string;
  title: string;
  markdown: string;
  blocks: Block[];
  /** The file's modification stamp as the back end reports it. */
  updatedAt: string;
  /** A save's copy of the file's text from before it reformatted the file. */
  keptOriginal?: string;
  /** The encoding the file was read or written in (absent where no file is read, as in the
   * browser runtime), and how it was settled: detected with confidence, guessed, or chosen. */
  encoding?: string;
  encodingStatus?: EncodingStatus;
  /** Some bytes did not decode in `encoding` and show as U+FFFD. */
  hadErrors?: boolean;
}

export type EncodingStatus = "detected" | "guessed" | "chosen";
