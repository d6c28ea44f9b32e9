/// <reference types="vitest/config" />
import { availableParallelism } from "node:os";
import { defineConfig, type Plugin } from "vite";

/**
 * The entry loads the interface with a dynamic import so it can start work first, and the
 * interface loads the page editor only once the sidebar is painted. The interface's modules,
 * with the entry's own imports, are named on the page as module scripts: every one of them is
 * fetched from the first bytes of the page on, instead of each level of imports only once the
 * level above has arrived and been parsed, and they run after the entry as the import would run
 * them (a module runs once, whoever asks first). The page editor's chunks are linked for
 * preloading (their code is not run until imported), with the style sheets of both, so they
 * download from the start (an import would also wait for the style sheets it only then asked
 * for). The start's first reads are asked by a script written into the page itself, ahead of
 * them all.
 */
function preload_interface(
  startReads: string,
  startModules: string[],
  laterModules: string[],
): Plugin {
  return {
    name: "quirlo-preload-interface",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(html, { bundle, chunk }) {
        if (bundle === undefined || chunk === undefined) return [];
        // Style sheets in the order the import would have added them: a chunk's imports first.
        const sheets = new Set<string>();
        const graph = (roots: string[], skip: Set<string>) => {
          const files = new Set<string>();
          const visit = (fileName: string) => {
            const item = bundle[fileName];
            if (files.has(fileName) || skip.has(fileName) || item?.type !== "chunk") return;
            files.add(fileName);
            item.imports.forEach(visit);
            item.viteMetadata?.importedCss.forEach((css) => sheets.add(css));
          };
          roots.forEach(visit);
          return files;
        };
        const chunks_of = (suffixes: string[]) =>
          Object.values(bundle).flatMap((item) => {
            const module = item.type === "chunk" ? item.facadeModuleId : null;
            return module && suffixes.some((suffix) => module.endsWith(suffix))
              ? [item.fileName]
              : [];
          });
        // The start's reads: written into the page, with no file of their own to fetch first,
        // ahead of the entry's script and the style sheets the parser would otherwise wait for:
        // it runs them as it reaches them, once the shell global is defined. The transports give
        // the page's inline script its nonce as they serve it.
        const [reads] = chunks_of([startReads]);
        const readsChunk = reads === undefined ? undefined : bundle[reads];
        if (reads === undefined || readsChunk?.type !== "chunk")
          throw new Error(`${startReads} was not built`);
        const place = html.indexOf("<script");
        if (place < 0) throw new Error("index.html has no entry script");
        if (readsChunk.code.includes("<script") || readsChunk.code.includes("</script"))
          throw new Error(`${startReads} cannot be written into the page`);
        delete bundle[reads];
        const page = `${html.slice(0, place)}<script>${readsChunk.code.trim()}</script>\n    ${html.slice(place)}`;
        const entry = new Set([chunk.fileName, reads]);
        const start = graph([...chunk.imports, ...chunks_of(startModules)], entry);
        const later = graph(chunks_of(laterModules), new Set([...entry, ...start]));
        const tag = (name: string, attrs: Record<string, string | boolean>) => ({
          tag: name,
          attrs: { crossorigin: true, ...attrs },
          injectTo: "head" as const,
        });
        const tags = [
          ...[...sheets].map((fileName) =>
            tag("link", { rel: "stylesheet", href: `./${fileName}` }),
          ),
          ...[...start].map((fileName) => tag("script", { type: "module", src: `./${fileName}` })),
          ...[...later].map((fileName) =>
            tag("link", { rel: "modulepreload", href: `./${fileName}` }),
          ),
        ];
        // Each sheet is linked once, in the order above: the entry's own sheets, which the build
        // already linked, lose that link (a second link is a second fetch in the desktop window,
        // which keeps no memory cache).
        const once = [...sheets].reduce(
          (text, fileName) =>
            text.replace(
              new RegExp(
                `\\s*<link rel="stylesheet"[^>]*href="\\./${fileName.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}"[^>]*>`,
              ),
              "",
            ),
          page,
        );
        return { html: once, tags };
      },
    },
  };
}

// The build is packed into the executable and served from the custom scheme or from loopback, so
// every asset path stays relative to index.html and every file name carries its content hash.
export default defineConfig({
  base: "./",
  plugins: [
    preload_interface("/src/start-reads.ts", ["/src/mount.tsx"], ["/src/editor/page-editor.tsx"]),
  ],
  build: {
    outDir: "dist",
    assetsDir: "assets",
    emptyOutDir: true,
    target: "es2022",
    // A lazy import fetches only its style sheets ahead: the window's scheme never reuses a module
    // preload, so each preloaded module was fetched twice. The start's chunks are module scripts
    // of the page; browsers still get the page editor's linked, and the window's shell drops
    // those links.
    modulePreload: { resolveDependencies: () => [] },
    // The line-icon set is one chunk by design, loaded only when an icon is first drawn.
    chunkSizeWarningLimit: 800,
    rolldownOptions: {
      input: { index: "index.html", "start-reads": "src/start-reads.ts" },
      // The icon library marks its modules "use client", which means nothing in this bundle.
      onLog(level, log, handler) {
        if (log.code === "MODULE_LEVEL_DIRECTIVE") return;
        handler(level, log);
      },
      output: {
        codeSplitting: {
          // React changes far less often than the application, so it gets its own cached file.
          groups: [
            { name: "framework", test: /node_modules[\\/](react|react-dom|scheduler)[\\/]/ },
            // The application's modules that several chunks share go into a few chunks by who
            // uses them, not one file each: the window fetches every start module in turn. The
            // editor's text formats (Markdown and inline HTML read and written, formulas, which
            // bring KaTeX) stay out: merged in, they came with the start's chunk, to be fetched
            // and run before the first page that never uses them.
            {
              name: "shared",
              test: /[\\/]ui[\\/]src[\\/](?!editor[\\/](markdown|inline|formula)[\\/])/,
              minShareCount: 2,
              entriesAware: true,
              entriesAwareMergeThreshold: 24_000,
            },
          ],
        },
      },
    },
  },
  test: {
    include: ["src/**/*.test.{ts,tsx}"],
    environment: "node",
    // A guard against a hang only: on a busy machine a file's first import alone can take
    // seconds, and no result may hinge on it. Tests wait for states, or drive fake clocks.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // A worker per core: vitest keeps one core free by default, which on a 2-core machine halves
    // the suite's speed.
    maxWorkers: availableParallelism(),
  },
});
