// The database views, loaded the first time a database page is shown.
import { lazy_part } from "../components/lazy-part";

export const DatabasePanel = lazy_part(() =>
  import("../database-views/database-panel").then((module) => module.DatabasePanel),
);
