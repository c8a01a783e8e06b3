import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

// Two pages, one shared module and style sheet. The shared chunk is named
// "window" so both pages preload the same file; every output carries a
// content hash so the embedded asset table always matches the pages.
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 4096,
    // Both pages are served from memory; one larger shared module is intended.
    chunkSizeWarningLimit: 2048,
    rollupOptions: {
      input: {
        main: fileURLToPath(new URL("./index.html", import.meta.url)),
        recording: fileURLToPath(new URL("./recording.html", import.meta.url)),
      },
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
        // What both pages use goes into one module that both preload; what only the main
        // window uses stays in its own chunks, so the overlay no longer loads and compiles it
        // (its script went from 553 KB to 282 KB; about 1-2 MiB less in the web process).
        codeSplitting: { groups: [{ name: "window", minShareCount: 2, test: (id: string) => !/\/src\/(main|recording)\/|\.html$/.test(id) }] },
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    css: false,
    // Generous: the suite also runs while the rest of the project builds.
    testTimeout: 30000,
  },
});
