// Serves the built page on 127.0.0.1 with the shell's CSP and drives Debian's
// Chromium headless against it, with the fake bridge installed before the page runs.
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync, existsSync, statSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, normalize, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before } from "node:test";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
export const DIST = join(here, "..", "dist");
export const OUT = join(here, "out");
const FAKE = join(here, "..", "src", "testing", "fake-bridge.js");
const CONTRACT = readFileSync(join(here, "..", "..", "contract", "bridge.json"), "utf8");
const RECORDS = readFileSync(join(here, "..", "..", "contract", "records.json"), "utf8");
const CSP =
  "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self'; connect-src 'self'; script-src 'self'";
const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
};

export function startServer() {
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, "http://x").pathname)).replace(/^(\.\.[/\\])+/, "");
    let file = join(DIST, path === "/" ? "index.html" : path);
    if (!file.startsWith(DIST) || !existsSync(file) || statSync(file).isDirectory()) {
      res.writeHead(404, { "Content-Security-Policy": CSP });
      return res.end("not found");
    }
    res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream", "Content-Security-Policy": CSP });
    res.end(readFileSync(file));
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve({ server, url: `http://127.0.0.1:${server.address().port}/` })),
  );
}

export async function startBrowser() {
  const profile = mkdtempSync(join(tmpdir(), "quillark-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    // Its caches and certificate store go below the profile, not the runner's HOME.
    env: { ...process.env, HOME: profile },
    headless: true,
    viewport: { width: 600, height: 560 },
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** A fresh page with the fake bridge built from the scenario; records every request and console error. */
export async function openPage(context, url, scenario = {}, { storage = {}, hold = [] } = {}) {
  const page = await context.newPage();
  const requests = [];
  const problems = [];
  page.on("request", (r) => requests.push(r.url()));
  page.on("pageerror", (e) => problems.push(String(e)));
  page.on("console", (m) => {
    if (m.type() === "error") problems.push(m.text());
  });
  await page.addInitScript({ content: `window.bridgeContract = ${CONTRACT}; window.bridgeRecords = ${RECORDS};` });
  await page.addInitScript({ path: FAKE });
  await page.addInitScript(
    ([s, st, h]) => {
      if (!sessionStorage.getItem("__seeded")) {
        localStorage.clear();
        for (const [k, v] of Object.entries(st)) localStorage.setItem(k, v);
        sessionStorage.setItem("__seeded", "1");
      }
      window.__fake = window.createFakeBridge(s);
      for (const cmd of h) window.__fake.hold(cmd);
      window.quillark = window.__fake.api;
    },
    [scenario, storage, hold],
  );
  await page.goto(url);
  return { page, requests, problems };
}

/** A screenshot at the size the page last gave its window, as the user would see it. */
export async function shot(page, name) {
  mkdirSync(OUT, { recursive: true });
  const w = await page.evaluate(() => window.__fake.window);
  await page.setViewportSize({ width: Math.round(w.width), height: Math.round(w.height) });
  await page.waitForTimeout(150);
  await page.screenshot({ path: join(OUT, `${name}.png`) });
}

/** Calls recorded by the fake bridge, optionally of one command. */
export function calls(page, cmd) {
  return page.evaluate((c) => (c ? window.__fake.callsOf(c) : window.__fake.calls), cmd);
}

/**
 * Serves the page and starts the browser before a file's tests, stops both after them.
 * Read `url` and `context` once the tests run.
 */
export function usePageInBrowser() {
  const s = { url: "", context: null, server: null, browser: null };
  before(async () => {
    ({ server: s.server, url: s.url } = await startServer());
    s.browser = await startBrowser();
    s.context = s.browser.context;
  });
  after(async () => {
    await s.browser?.close();
    s.server?.close();
  });
  return s;
}

export const field = (page) => page.getByRole("textbox", { name: "Prompt" });

/** Waits until start-up is over and the prompt field takes input. */
export async function ready(page) {
  await field(page).waitFor();
  await page.waitForFunction(() => !document.querySelector("textarea")?.disabled);
}
