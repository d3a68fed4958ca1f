// Benchmark of the prompt's token estimate in headless Chromium on the built
// page (run `npm run build` in frontend/ first):
//   node bench/token_estimate.mjs [runs]
// Reports the tokenizer chunk's size (raw, gzip), that page load does not fetch
// it, the time from the first exact-count request to the chunk being ready,
// one exact count of 1 KB, 10 KB and 100 KB of mixed text (median), and the
// longest main-thread task while typing without a pause.
import { gzipSync } from "node:zlib";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { DIST, openPage, startBrowser, startServer } from "../frontend/browser-tests/harness.mjs";

const runs = Number(process.argv[2] ?? 9);
const assets = readdirSync(join(DIST, "assets"));
const chunkName = assets.find((f) => /^o200k-.*\.js$/.test(f));
const entryName = assets.find((f) => /^index-.*\.js$/.test(f));
if (!chunkName || !entryName) throw new Error("build the page first (npm run build in frontend/)");

const size = (name) => {
  const bytes = readFileSync(join(DIST, "assets", name));
  return `${(bytes.length / 1024).toFixed(1)} kB raw, ${(gzipSync(bytes).length / 1024).toFixed(1)} kB gzip`;
};
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const { server, url } = await startServer();
const browser = await startBrowser();
try {
  console.log(`tokenizer chunk ${chunkName}: ${size(chunkName)}`);
  console.log(`initial script ${entryName}: ${size(entryName)}`);

  // Page load: the chunk must not be among the requests.
  const { page, requests } = await openPage(browser.context, url, {});
  await page.getByRole("textbox", { name: "Prompt" }).waitFor();
  await page.waitForTimeout(1000);
  const early = requests.filter((r) => r.includes(chunkName));
  console.log(`fetched at page load: ${early.length === 0 ? "no" : "YES"}`);

  // Chunk ready time, from a cold cache each run.
  const cdp = await browser.context.newCDPSession(page);
  await cdp.send("Network.setCacheDisabled", { cacheDisabled: true });
  const chunkUrl = new URL(`assets/${chunkName}`, url).href;
  const loads = [];
  for (let i = 0; i < runs; i++) {
    loads.push(
      await page.evaluate(async (u) => {
        const t0 = performance.now();
        await import(`${u}?cold=${Math.random()}`);
        return performance.now() - t0;
      }, chunkUrl),
    );
  }
  console.log(`first exact-count request to chunk ready: median ${median(loads).toFixed(1)} ms over ${runs}`);

  // One exact count; each run counts a text it has not seen (a cold merge cache).
  const counts = await page.evaluate(
    async ({ u, runs }) => {
      const m = await import(u);
      const count = Object.values(m).find((f) => typeof f === "function");
      const base =
        "The quick brown fox jumps over the lazy dog. Schöne Grüße aus München — 東京で会いましょう! " +
        "function add(a, b) { return a + b; } // sum\n  const xs = [1, 2, 3].map((n) => n * 2);\nEmoji 🎉 12345.\n";
      const text = (n, seed) => {
        let s = "";
        for (let i = 0; s.length < n; i++) s += base.replace("fox", `fox${seed}x${i}`);
        return s.slice(0, n);
      };
      count(text(10240, -1));
      const out = {};
      for (const n of [1024, 10240, 102400]) {
        const ts = [];
        for (let r = 0; r < runs; r++) {
          const t = text(n, r);
          const t0 = performance.now();
          count(t);
          ts.push(performance.now() - t0);
        }
        ts.sort((a, b) => a - b);
        out[n] = ts[Math.floor(ts.length / 2)];
      }
      return out;
    },
    { u: chunkUrl, runs },
  );
  for (const [n, ms] of Object.entries(counts)) console.log(`exact count of ${Number(n) / 1024} KB: median ${ms.toFixed(2)} ms`);

  // Typing without a pause never waits for a count: the longest task while keys arrive 30 ms apart.
  const field = page.getByRole("textbox", { name: "Prompt" });
  await field.fill("x".repeat(10000));
  await page.waitForTimeout(600);
  await page.evaluate(() => {
    window.__longest = 0;
    new PerformanceObserver((l) => {
      for (const e of l.getEntries()) window.__longest = Math.max(window.__longest, e.duration);
    }).observe({ type: "longtask" });
  });
  await field.pressSequentially("typing on without a pause", { delay: 30 });
  const longest = await page.evaluate(() => window.__longest);
  console.log(`longest main-thread task while typing on 10 KB: ${longest ? `${longest.toFixed(0)} ms` : "none over 50 ms"}`);
  await page.close();
} finally {
  await browser.close();
  server.close();
}
