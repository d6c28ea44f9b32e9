// Knowledge-base search from the palette. Outside the desktop runtime it answers no hits.
import { invoke_command, is_desktop_shell } from "../../lib/bridge";

export interface KbHit {
  eventId: string;
  matchKind: "direct" | "hyperedge";
  sourceKind: string;
  refId: string;
  blockId: string | null;
  icon: string;
  title: string;
  rootName: string;
  headingPath: string;
  snippet: string;
  lineStart: number | null;
  sharedEntities: string[];
}

export interface KbSearchAnswer {
  hits: KbHit[];
  elapsedMs: number;
}

export async function kb_search(query: string, limit = 24, hops = 1): Promise<KbSearchAnswer> {
  if (!is_desktop_shell()) return { hits: [], elapsedMs: 0 };
  return invoke_command<KbSearchAnswer>("kb_search", { query, limit, hops });
}
