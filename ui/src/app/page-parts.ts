// The database views and the page editor, loaded the first time a page of their kind is shown.
import { lazy_part } from "../components/lazy-part";

export const DatabasePanel = lazy_part(() =>
  import("../database-views/database-panel").then((module) => module.DatabasePanel),
);

export const PageEditor = lazy_part(() =>
  import("../editor/page-editor").then((module) => module.PageEditor),
);
