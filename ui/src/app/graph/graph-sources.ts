// What the link graph reads each time it opens. The requests go out as the dialog is asked for,
// beside the fetch of the graph's own code, and failures count as empty answers.
import { is_desktop_shell } from "../../lib/bridge";
import { folder_md_graph } from "../../lib/commands/folders";
import { list_page_links, list_page_tags } from "../../lib/commands/pages";
import type { PageTag } from "../../lib/types";
import type { FolderGraph } from "./graph-model";

export interface GraphLinks {
  links: { source: string; target: string }[];
  folderGraph: FolderGraph;
}

export interface GraphSources {
  /** The page links and the folder graph: nothing can be drawn before them. */
  links: Promise<GraphLinks>;
  /** Only the scope list and a tag scope need the tags, so the graph does not wait for them. */
  tags: Promise<PageTag[]>;
}

export const EMPTY_FOLDER_GRAPH: FolderGraph = { files: [], links: [], truncated: false };

export function request_graph_sources(
  folders: readonly { path: string; name: string }[],
): GraphSources {
  const wantFolders = is_desktop_shell() && folders.length > 0;
  const links = Promise.all([
    list_page_links().catch(() => []),
    wantFolders
      ? folder_md_graph(folders.map((folder) => [folder.path, folder.name])).catch(
          () => EMPTY_FOLDER_GRAPH,
        )
      : Promise.resolve(EMPTY_FOLDER_GRAPH),
  ]).then(([links, folderGraph]) => ({ links, folderGraph }));
  return { links, tags: list_page_tags().catch(() => []) };
}
