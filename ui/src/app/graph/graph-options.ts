// The graph's options in local storage; anything damaged reads as the defaults.
import { DEFAULT_OPTIONS, type GraphOptions } from "./graph-model";

const OPTIONS_KEY = "quirlo.graph.options";

export function read_graph_options(): GraphOptions {
  let stored: unknown;
  try {
    stored = JSON.parse(localStorage.getItem(OPTIONS_KEY) ?? "null");
  } catch {
    stored = null;
  }
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) {
    return DEFAULT_OPTIONS;
  }
  const record = stored as Record<string, unknown>;
  const flag = (key: Exclude<keyof GraphOptions, "scope">) =>
    typeof record[key] === "boolean" ? record[key] : DEFAULT_OPTIONS[key];
  return {
    showParent: flag("showParent"),
    showOrphans: flag("showOrphans"),
    localOnly: flag("localOnly"),
    withNeighbors: flag("withNeighbors"),
    colorByProject: flag("colorByProject"),
    scope: typeof record.scope === "string" ? record.scope : DEFAULT_OPTIONS.scope,
  };
}

export function store_graph_options(options: GraphOptions): void {
  try {
    localStorage.setItem(OPTIONS_KEY, JSON.stringify(options));
  } catch {
    // A full or refused storage keeps the options for this session only.
  }
}
