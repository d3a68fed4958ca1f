/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";

// The page and its assets share one origin on the shell's scheme; the
// crossorigin attribute would only turn the stylesheet load into a CORS request.
const sameOriginAssets = (): Plugin => ({
  name: "same-origin-assets",
  enforce: "post",
  transformIndexHtml: (html) => html.replace(/ crossorigin(?=[ >])/g, ""),
});

export default defineConfig({
  plugins: [react(), sameOriginAssets()],
  // Relative asset URLs work both on quillark://app/ and on the test server.
  base: "./",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The shell's CSP forbids inline scripts, so never inline the module preload helper.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    // The tokenizer chunk (about 2 MB with its vocabulary) is loaded on first use only.
    chunkSizeWarningLimit: 2200,
  },
  // The token counter's worker loads its tokenizer chunk on demand, which needs module output.
  worker: { format: "es" },
  server: { host: "127.0.0.1", port: 3333, strictPort: true },
  test: {
    environment: "jsdom",
    setupFiles: ["./src/testing/setup.ts"],
    include: ["src/**/*.test.{ts,tsx}"],
    css: false,
    // A machine busy with parallel builds runs the component tests several times slower.
    testTimeout: 20_000,
    hookTimeout: 30_000,
  },
});
