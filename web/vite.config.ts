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
        // Everything both pages use goes into one module that both preload.
        codeSplitting: { groups: [{ name: "window", test: (id: string) => !/\/src\/(main|recording)\/|\.html$/.test(id) }] },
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
