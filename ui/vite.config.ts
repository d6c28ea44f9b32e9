/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from "vite";

/**
 * The entry loads the interface with a dynamic import so it can start work first, and the
 * interface loads the page editor only once the sidebar is painted; the page links those chunks,
 * their imports and their style sheets, so they download from the start (an import would also
 * wait for the style sheets it only then asked for). Preloaded code is not run until imported.
 */
function preload_interface(moduleSuffixes: string[]): Plugin {
  return {
    name: "quirlo-preload-interface",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(_html, { bundle, chunk }) {
        if (bundle === undefined || chunk === undefined) return [];
        // Style sheets in the order the import would have added them: a chunk's imports first.
        const files = new Set<string>();
        const sheets = new Set<string>();
        const visit = (fileName: string) => {
          const item = bundle[fileName];
          if (files.has(fileName) || fileName === chunk.fileName || item?.type !== "chunk") return;
          if (chunk.imports.includes(fileName)) return;
          files.add(fileName);
          item.imports.forEach(visit);
          item.viteMetadata?.importedCss.forEach((css) => sheets.add(css));
        };
        for (const item of Object.values(bundle)) {
          const module = item.type === "chunk" ? item.facadeModuleId : null;
          if (module && moduleSuffixes.some((suffix) => module.endsWith(suffix)))
            visit(item.fileName);
        }
        const link = (rel: string, fileName: string) => ({
          tag: "link",
          attrs: { rel, crossorigin: true, href: `./${fileName}` },
          injectTo: "head" as const,
        });
        return [
          ...[...sheets].map((fileName) => link("stylesheet", fileName)),
          ...[...files].map((fileName) => link("modulepreload", fileName)),
        ];
      },
    },
  };
}

// The build is packed into the executable and served from the custom scheme or from loopback, so
// every asset path stays relative to index.html and every file name carries its content hash.
export default defineConfig({
  base: "./",
  plugins: [preload_interface(["/src/mount.tsx", "/src/editor/page-editor.tsx"])],
  build: {
    outDir: "dist",
    assetsDir: "assets",
    emptyOutDir: true,
    target: "es2022",
    // A lazy import fetches only its style sheets ahead: the window's scheme never reuses a module
    // preload, so each preloaded module was fetched twice. Browsers still get the start's chunks
    // linked from the page; the window's shell drops those links.
    modulePreload: { resolveDependencies: () => [] },
    // The line-icon set is one chunk by design, loaded only when an icon is first drawn.
    chunkSizeWarningLimit: 800,
    rolldownOptions: {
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
  },
});
