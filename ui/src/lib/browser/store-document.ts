// The shape of the browser's workspace document, as stored and as held in memory.
import type { Block, DbColumn, DbRow, Page } from "../types";

export interface PageLink {
  sourcePageId: string;
  targetPageId: string;
  excerpt: string;
}

export interface DbMeta {
  activeView: string;
  groupByColId: string | null;
}

export interface BrowserWorkspaceStore {
  pages: Page[];
  blocks: Block[];
  pageLinks: PageLink[];
  dbMeta: Record<string, DbMeta>;
  dbColumns: DbColumn[];
  dbRows: DbRow[];
  settings: Record<string, string>;
}
