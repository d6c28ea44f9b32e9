// Browser-store figures in chromium on the keyless address of `quirlo --serve`: a workspace of
// 1,000 pages and 20,000 blocks (about 4 MB) in the origin's local storage; the first load until
// the tree shows beside a bare page that reads the same document from its own origin's storage and
// paints its titles, `save_page_blocks` of a 200-block page beside a bare stringify and setItem of
// the same document, a two-term search, and the ZIP export. Prints the figures against their
// targets; fails only when it cannot measure.
import { createServer } from "node:http";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { deflateRawSync } from "node:zlib";
import { build, runnerImport } from "vite";
import { median, range, report, time_until_shown } from "./measure.mjs";

const UI_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..");
process.env.QUIRLO_BIN ??= resolve(UI_DIR, "../build-bench/quirlo");
const { module: app_support } = await runnerImport(resolve(UI_DIR, "e2e/support/app.ts"));
const { start_app } = app_support;

const PAGES = 1_000;
const BLOCKS = 20_000;
const LONG_PAGE_BLOCKS = 200;
const RUNS = 15;
const LOADS = 15;
// The raw engine's share of a first load: read the document, parse it, paint every live title.
const BARE_PAGE = `<!doctype html><meta charset="utf-8"><title>bare</title><ul id="list"></ul>
<script>
const text = localStorage.getItem("quirlo_workspace_v1");
if (text !== null) {
  const list = document.getElementById("list");
  for (const page of JSON.parse(text).pages) {
    if (page.isTrashed) continue;
    const item = document.createElement("li");
    item.className = "title";
    item.textContent = page.title;
    list.append(item);
  }
}
</script>`;
const WORDS = ["alpha", "beta", "gamma", "delta", "笔记", "计划", "项目", "整理", "river", "stone"];

function text_of(seed) {
  let text = "";
  for (let index = 0; index < 2; index += 1)
    text += `${WORDS[(seed * 7 + index * 3) % WORDS.length]} `;
  return `${text}第 ${seed} 段`;
}

function workspace() {
  const now = new Date().toISOString();
  const pages = [];
  const blocks = [];
  for (let index = 0; index < PAGES; index += 1) {
    pages.push({
      id: `page-${index}`,
      parentId: index < 10 ? null : `page-${index % 10}`,
      title: `页面 ${index} ${WORDS[index % WORDS.length]}`,
      icon: "📄",
      cover: null,
      pageType: "doc",
      isFavorite: false,
      isTrashed: false,
      sortOrder: index,
      createdAt: now,
      updatedAt: now,
    });
  }
  for (let index = 0; index < BLOCKS; index += 1) {
    const page = index < LONG_PAGE_BLOCKS ? 0 : 1 + ((index - LONG_PAGE_BLOCKS) % (PAGES - 1));
    const text = text_of(index);
    blocks.push({
      id: `blk-${index}`,
      pageId: `page-${page}`,
      blockType: index % 5 === 0 ? "heading2" : "paragraph",
      content: text,
      plainText: text,
      props: {},
      sortOrder: index,
      createdAt: now,
      updatedAt: now,
    });
  }
  return {
    pages,
    blocks,
    pageLinks: [],
    dbMeta: {},
    dbColumns: [],
    dbRows: [],
    settings: { theme: "light" },
  };
}

/** The browser store as one script that puts `browser_invoke` on the page. */
async function store_script() {
  const output = await build({
    configFile: false,
    logLevel: "error",
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    build: {
      write: false,
      minify: true,
      lib: {
        entry: resolve(UI_DIR, "src/lib/browser/router.ts"),
        formats: ["iife"],
        name: "QuirloBrowserStore",
      },
    },
  });
  const chunks = Array.isArray(output) ? output[0].output : output.output;
  return chunks.find((chunk) => chunk.type === "chunk").code;
}

/** One entry of 300 MB of zeros whose headers claim 1 KB, as Base64. */
function bomb_base64() {
  const packed = deflateRawSync(Buffer.alloc(300 * 1024 * 1024));
  const name = Buffer.from("a.md");
  const head = Buffer.alloc(30);
  head.writeUInt32LE(0x04034b50, 0);
  head.writeUInt16LE(20, 4);
  head.writeUInt16LE(8, 8);
  head.writeUInt32LE(packed.length, 18);
  head.writeUInt32LE(1024, 22);
  head.writeUInt16LE(name.length, 26);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  return Buffer.concat([head, name, packed, end]).toString("base64");
}

const document_text = JSON.stringify(workspace());
console.log(
  `browser store: ${PAGES} pages, ${BLOCKS} blocks, ${(document_text.length / 1e6).toFixed(1)} MB of JSON`,
);
/** A loopback server for the bare page: an origin of its own, with a storage of the same size. */
async function start_bare_server() {
  const server = createServer((request, response) => {
    response.writeHead(200, {
      "Content-Type": "text/html; charset=utf-8",
      "Cache-Control": "no-store",
    });
    response.end(request.url === "/seed" ? "<!doctype html><title>seed</title>" : BARE_PAGE);
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  return { server, origin: `http://127.0.0.1:${server.address().port}` };
}

const script = await store_script();
const app = await start_app();
const bare_site = await start_bare_server();
try {
  const origin = new URL(app.url).origin;
  const bench = await app.context.newPage();
  bench.setDefaultTimeout(60_000);
  bench.on("pageerror", (error) => console.error(`[bench page error] ${error.message}`));
  // A blank document of the same origin shares its local storage without running the interface.
  await bench.route(`${origin}/bench-store`, (route) =>
    route.fulfill({ contentType: "text/html", body: "<!doctype html><title>bench</title>" }),
  );
  await bench.goto(`${origin}/bench-store`);
  await bench.evaluate((text) => localStorage.setItem("quirlo_workspace_v1", text), document_text);

  // The seeding tab stays open: a tab closed right after `setItem` can take the write with it.
  const seed = await app.context.newPage();
  await seed.goto(`${bare_site.origin}/seed`);
  await seed.evaluate((text) => localStorage.setItem("quirlo_workspace_v1", text), document_text);

  // Taken in turns so both see the same load on a shared machine.
  const loads = [];
  const bare_loads = [];
  for (let run = 0; run < LOADS; run += 1) {
    loads.push(
      await time_until_shown(app.context, `${origin}/`, ".nb-sidebar .nb-tree-title", "页面 9 "),
    );
    bare_loads.push(
      await time_until_shown(app.context, `${bare_site.origin}/`, ".title", "页面 9 "),
    );
  }

  // Chromium loads an origin's whole local storage on a page's first touch of it.
  const touches = [];
  for (let run = 0; run < 5; run += 1) {
    const blank = await app.context.newPage();
    await blank.route(`${origin}/bench-store`, (route) =>
      route.fulfill({ contentType: "text/html", body: "<!doctype html><title>bench</title>" }),
    );
    await blank.goto(`${origin}/bench-store`);
    touches.push(
      await blank.evaluate(() => {
        const started = performance.now();
        localStorage.getItem("quirlo.splitRatio");
        return performance.now() - started;
      }),
    );
    await blank.close();
  }

  await bench.addScriptTag({ content: script });
  const figures = await bench.evaluate(
    async ({ runs, blocks, bomb }) => {
      const invoke = window.QuirloBrowserStore.browser_invoke;
      const detail = await invoke("get_page_detail", { id: "page-0" });
      const items = detail.blocks.slice(0, blocks).map((block) => ({ ...block }));
      const saves = [];
      const bare = [];
      const searches = [];
      for (let run = 0; run < runs; run += 1) {
        items[run % items.length].content += "字";
        let started = performance.now();
        await invoke("save_page_blocks", { pageId: "page-0", blocks: items });
        saves.push(performance.now() - started);
        const text = localStorage.getItem("quirlo_workspace_v1");
        const document = JSON.parse(text);
        // The same one-block change the save made, so storage cannot skip an unchanged value.
        document.blocks[0].content += "字";
        started = performance.now();
        localStorage.setItem("quirlo_workspace_v1", JSON.stringify(document));
        bare.push(performance.now() - started);
        started = performance.now();
        await invoke("search_workspace", { query: `alpha ${["river", "笔记", "stone"][run % 3]}` });
        searches.push(performance.now() - started);
      }
      const parse_started = performance.now();
      JSON.parse(localStorage.getItem("quirlo_workspace_v1"));
      const parse = performance.now() - parse_started;
      const exports = [];
      for (let run = 0; run < 3; run += 1) {
        const started = performance.now();
        await invoke("export_workspace_zip_dialog", { defaultName: "bench.zip" });
        exports.push(performance.now() - started);
      }
      const refusals = [];
      for (let run = 0; run < 3; run += 1) {
        const started = performance.now();
        await invoke("import_vorpen_zip_bytes", { zipBase64: bomb, parentId: null }).catch(
          () => null,
        );
        refusals.push(performance.now() - started);
      }
      return { saves, bare, searches, exports, parse, refusals };
    },
    { runs: RUNS, blocks: LONG_PAGE_BLOCKS, bomb: bomb_base64() },
  );

  const save = median(figures.saves);
  const bare = median(figures.bare);
  console.log("browser runtime (chromium, keyless address), medians:");
  report("first load until the tree shows", 300, median(loads));
  console.log(
    `  runs ${range(loads)} ms; a bare page reading, parsing and painting the same document: ` +
      `median ${median(bare_loads).toFixed(1)} ms, runs ${range(bare_loads)} ms`,
  );
  console.log(
    `  of which chromium's first touch of the origin's storage: ${median(touches).toFixed(1)} ms`,
  );
  report(`save_page_blocks, ${LONG_PAGE_BLOCKS} blocks (bare ${bare.toFixed(1)} ms)`, 30, save);
  console.log(
    `  save_page_blocks / bare stringify+setItem: ${(save / bare).toFixed(2)}x (target within 1.5x)`,
  );
  console.log(`  reading and parsing the stored document alone: ${figures.parse.toFixed(1)} ms`);
  report("search_workspace, two terms", 50, median(figures.searches));
  report("ZIP export of 1,000 pages", 2000, median(figures.exports));
  report(
    "an archive bomb (300 MB of zeros, headers saying 1 KB) refused",
    1000,
    median(figures.refusals),
  );
} finally {
  bare_site.server.close();
  await app.stop();
}
