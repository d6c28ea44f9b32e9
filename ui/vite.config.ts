/// <reference types="vitest/config" />
import { defineConfig } from "vite";

// The build is packed into the executable and served from the custom scheme or from loopback, so
// every asset path stays relative to index.html and every file name carries its content hash.
export default defineConfig({
  base: "./",
  build: {
    outDir: "dist",
    assetsDir: "assets",
    emptyOutDir: true,
    target: "es2022",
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
          ],
        },
      },
    },
  },
  test: {
    include: ["src/**/*.test.{ts,tsx}"],
    environment: "node",
  },
});
