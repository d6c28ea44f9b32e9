// The database views and the page editor, loaded the first time a page of their kind is shown.
import { lazy_part } from "../components/lazy-part";

export const DatabasePanel = lazy_part(() =>
  import("../database-views/database-panel").then((module) => module.DatabasePanel),
);

// The editor's deepest and largest import, KaTeX (below its Markdown rules), is asked beside it:
// a page that preloads nothing (the desktop window's) would otherwise ask each level of imports
// only once the level above has arrived and been parsed.
export const PageEditor = lazy_part(() =>
  Promise.all([import("../editor/page-editor"), import("katex")]).then(
    ([module]) => module.PageEditor,
  ),
);
