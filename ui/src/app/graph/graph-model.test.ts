import { describe, expect, it } from "vitest";
import type { Page, PageTag } from "../../lib/types";
import {
  assign_regions,
  build_graph,
  build_items,
  count_text,
  DEFAULT_OPTIONS,
  find_projects,
  graph_steps,
  LONE_REGION,
  type FolderGraph,
  type GraphOptions,
} from "./graph-model";

function page(id: string, parentId: string | null = null, sortOrder = 0): Page {
  return {
    id,
    parentId,
    title: id === "blank" ? "" : id.toUpperCase(),
    icon: "",
    cover: null,
    pageType: id.startsWith("db") ? "database" : "doc",
    isFavorite: false,
    isTrashed: false,
    sortOrder,
    createdAt: "",
    updatedAt: "",
  };
}

// Project "a" holds b and c; "d" and "e" stand alone; "t1" is tagged.
const PAGES = [
  page("a", null, 0),
  page("b", "a"),
  page("c", "a"),
  page("d", null, 1),
  page("e", null, 2),
  page("t1", null, 3),
];
const LINKS = [
  { source: "b", target: "d" },
  { source: "t1", target: "d" },
  { source: "t1", target: "e" },
  { source: "d", target: "e" },
];
const TAGS: PageTag[] = [{ tag: "work", pageIds: ["t1"] }];
const NO_FILES: FolderGraph = { files: [], links: [], truncated: false };

function graph(
  patch: Partial<GraphOptions>,
  current: string | null = null,
  tags: PageTag[] | null = TAGS,
) {
  const items = build_items(PAGES, [], NO_FILES);
  const projects = find_projects(items);
  const data = build_graph(
    items,
    projects,
    LINKS,
    NO_FILES,
    tags,
    { ...DEFAULT_OPTIONS, ...patch },
    current,
  );
  const edges = data.edges.map(
    (edge) =>
      `${data.nodes[edge.source]?.id}${edge.kind === "link" ? "->" : "=>"}${data.nodes[edge.target]?.id}`,
  );
  return {
    data,
    projects,
    ids: data.nodes.map((node) => (node.outside ? `(${node.id})` : node.id)),
    edges,
  };
}

describe("graph construction", () => {
  it.each<[string, Partial<GraphOptions>, string | null, string[], string[]]>([
    [
      "everything",
      {},
      null,
      ["a", "b", "c", "d", "e", "t1"],
      ["b->d", "t1->d", "t1->e", "d->e", "a=>b", "a=>c"],
    ],
    [
      "no parent edges",
      { showParent: false },
      null,
      ["a", "b", "c", "d", "e", "t1"],
      ["b->d", "t1->d", "t1->e", "d->e"],
    ],
    [
      "no orphans",
      { showParent: false, showOrphans: false },
      null,
      ["b", "d", "e", "t1"],
      ["b->d", "t1->d", "t1->e", "d->e"],
    ],
    [
      "no orphans keeps the current node",
      { showParent: false, showOrphans: false },
      "c",
      ["b", "c", "d", "e", "t1"],
      ["b->d", "t1->d", "t1->e", "d->e"],
    ],
    ["project scope", { scope: "p:a" }, null, ["a", "b", "c", "(d)"], ["b->d", "a=>b", "a=>c"]],
    [
      "project scope without neighbours",
      { scope: "p:a", withNeighbors: false },
      null,
      ["a", "b", "c"],
      ["a=>b", "a=>c"],
    ],
    // d and e are both pale: the link between them is not drawn.
    ["tag scope", { scope: "t:work" }, null, ["(d)", "(e)", "t1"], ["t1->d", "t1->e"]],
    [
      "within two steps of the current node",
      { localOnly: true },
      "b",
      ["a", "b", "c", "d", "e", "t1"],
      ["b->d", "t1->d", "t1->e", "d->e", "a=>b", "a=>c"],
    ],
    ["not three steps away", { localOnly: true }, "c", ["a", "b", "c"], ["a=>b", "a=>c"]],
    [
      "local view without an open note shows all",
      { localOnly: true },
      null,
      ["a", "b", "c", "d", "e", "t1"],
      ["b->d", "t1->d", "t1->e", "d->e", "a=>b", "a=>c"],
    ],
    [
      "a scope that is gone reads as all",
      { scope: "p:gone" },
      null,
      ["a", "b", "c", "d", "e", "t1"],
      ["b->d", "t1->d", "t1->e", "d->e", "a=>b", "a=>c"],
    ],
  ])("%s", (_name, options, current, ids, edges) => {
    const built = graph(options, current);
    expect(built.ids).toEqual(ids);
    expect(built.edges).toEqual(edges);
  });

  it.each([true, false])(
    "works a large workspace out in pauses, as a plain pass would (parents shown: %s)",
    (showParent) => {
      let seed = 7;
      const random = (below: number) => {
        seed = (seed * 16807) % 2147483647;
        return seed % below;
      };
      const pages = Array.from({ length: 5000 }, (_, i) =>
        page(`p${i}`, i % 3 === 0 || i < 10 ? null : `p${random(i)}`, i),
      );
      // Some links name pages that are not there.
      const links = Array.from({ length: 9000 }, () => ({
        source: `p${random(5100)}`,
        target: `p${random(5100)}`,
      }));
      const items = build_items(pages, [], NO_FILES);
      const options = { ...DEFAULT_OPTIONS, showParent };
      const steps = graph_steps(items, find_projects(items), links, NO_FILES, null, options, null);
      let pauses = 0;
      let next = steps.next();
      for (; !next.done; next = steps.next()) pauses += 1;
      const data = next.value;
      expect(pauses).toBeGreaterThan(3);

      const known = new Set(pages.map((one) => one.id));
      const plain = [
        ...links
          .filter((l) => known.has(l.source) && known.has(l.target))
          .map((l) => ({ ...l, kind: "link" })),
        ...(showParent
          ? pages
              .filter((one) => one.parentId !== null)
              .map((one) => ({ source: one.parentId, target: one.id, kind: "parent" }))
          : []),
      ];
      expect(data.nodes.map((node) => node.id)).toEqual(pages.map((one) => one.id));
      const at = (i: number) => data.nodes[i]?.id;
      expect(
        data.edges.map((e) => ({ source: at(e.source), target: at(e.target), kind: e.kind })),
      ).toEqual(plain);
      const degree = new Map<string, number>();
      for (const edge of plain) {
        for (const end of [edge.source, edge.target])
          degree.set(end as string, (degree.get(end as string) ?? 0) + 1);
      }
      expect(data.nodes.map((node) => node.degree)).toEqual(
        pages.map((one) => degree.get(one.id) ?? 0),
      );
    },
  );

  it("accepts a tag scope while the tags are loading", () => {
    expect(graph({ scope: "t:work" }, null, null).data.scope).toBe("t:work");
    expect(graph({ scope: "t:gone" }, null, TAGS).data.scope).toBe("all");
  });

  it("counts notes and links, and degrees", () => {
    const { data } = graph({});
    expect(count_text(data)).toBe("6 篇笔记 · 4 条链接");
    expect(data.nodes.find((node) => node.id === "d")?.degree).toBe(3);
  });

  it("colours projects of more than one page; the rest share the lone region", () => {
    const { data, projects } = graph({});
    expect(projects.list.map((project) => [project.id, project.size, project.colour])).toEqual([
      ["a", 3, "#4c8bf5"],
      ["d", 1, null],
      ["e", 1, null],
      ["t1", 1, null],
    ]);
    const regions = assign_regions(data, projects, DEFAULT_OPTIONS);
    expect(regions?.regions.map((region) => [region.label, region.size])).toEqual([
      ["A", 3],
      [LONE_REGION, 3],
    ]);
    expect(
      assign_regions(data, projects, { ...DEFAULT_OPTIONS, colorByProject: false }),
    ).toBeNull();
  });

  it("builds folder and file items from the folder graph", () => {
    const files: FolderGraph = {
      files: [
        { path: "C:\\Notes\\x.md", rel: "x.md", name: "x", root: 0 },
        { path: "C:\\Notes\\sub\\deep\\y.md", rel: "sub/deep/y.md", name: "y", root: 0 },
      ],
      links: [[1, 0]],
      truncated: false,
    };
    const items = build_items([page("blank")], [{ path: "C:\\Notes\\", name: "Notes" }], files);
    expect(items.map((item) => [item.id, item.title, item.parentId])).toEqual([
      ["blank", "无标题", null],
      ["dir:c:/notes", "Notes", null],
      ["file:c:/notes/x.md", "x", "dir:c:/notes"],
      ["dir:c:/notes/sub", "sub", "dir:c:/notes"],
      ["dir:c:/notes/sub/deep", "deep", "dir:c:/notes/sub"],
      ["file:c:/notes/sub/deep/y.md", "y", "dir:c:/notes/sub/deep"],
    ]);
    const projects = find_projects(items);
    expect(projects.list.find((project) => project.isFolder)?.size).toBe(2);
    const data = build_graph(items, projects, [], files, [], DEFAULT_OPTIONS, "file:c:/notes/x.md");
    expect(count_text(data)).toBe("3 篇笔记 · 1 条链接");
    expect(data.hasCurrent).toBe(true);
    const flat = build_graph(
      items,
      projects,
      [],
      files,
      [],
      { ...DEFAULT_OPTIONS, showParent: false },
      null,
    );
    expect(flat.nodes.map((node) => node.pageType)).toEqual(["doc", "file", "file"]);
  });

  it("cuts parent cycles", () => {
    const items = build_items([page("x", "y"), page("y", "x")], [], NO_FILES);
    const projects = find_projects(items);
    expect(projects.of.get("x")).toBe(projects.of.get("y"));
  });
});
