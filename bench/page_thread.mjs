// Benchmark of how long the page's own thread is held, in headless Chromium on
// the built page (run `npm run build` in frontend/ first):
//   node bench/page_thread.mjs [keys]
// 1. The first exact token count: the longest block of the page's thread from
//    the moment the count is asked for (the counting worker is made then) until
//    the estimate shows it (the worker loads the tokenizer meanwhile), beside
//    the same load and count made on the page's thread, as it used to be.
//    Target: at most 50 ms.
// 2. A keystroke in a 100 KB prompt: from the key's press until the next frame
//    has been drawn, median over [keys] presses, in the launcher's prompt field
//    and in a plain field of the same look in the same place (a copy of its
//    element, without the page's handlers); a third copy fits its height on
//    every input as the field used to. Target: at most 1.1×.
import { readdirSync } from "node:fs";
import { join } from "node:path";
import { DIST, openPage, startBrowser, startServer } from "../frontend/browser-tests/harness.mjs";

const keys = Number(process.argv[2] ?? 15);
const chunkName = readdirSync(join(DIST, "assets")).find((f) => /^o200k-.*\.js$/.test(f));
if (!chunkName) throw new Error("build the page first (npm run build in frontend/)");
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Every block of the page's thread over 5 ms ([start, length]), found as the
// gaps between ticks of a 0 ms timer loop; and when the estimate of the whole
// "hello world" first read "~2 tokens" (its exact count; the rough count says 3).
const startWatch = () => {
  window.__blocks = [];
  let last = performance.now();
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    const now = performance.now();
    if (now - last > 5) window.__blocks.push([last, now - last]);
    last = now;
    setTimeout(() => channel.port2.postMessage(0), 0);
  };
  channel.port2.postMessage(0);
  new MutationObserver(() => {
    const field = document.querySelector("textarea[aria-label=Prompt]");
    const pill = document.querySelector("[data-testid=estimate]");
    if (!window.__exactAt && field?.value === "hello world" && pill?.textContent.startsWith("~2 tokens")) {
      window.__exactAt = performance.now();
    }
  }).observe(document.body, { subtree: true, childList: true, characterData: true });
  // The longest block that overlaps [from, to].
  window.__longestBetween = (from, to) =>
    Math.max(0, ...window.__blocks.filter(([s, d]) => s < to && s + d > from).map(([, d]) => d));
};
const { server, url } = await startServer();
const browser = await startBrowser();
try {
  const ready = async () => {
    const { page } = await openPage(browser.context, url, { model: "gpt-4o" });
    await page.waitForFunction(() => {
      const f = document.querySelector("textarea[aria-label=Prompt]");
      return f && !f.disabled;
    });
    await page.waitForTimeout(500);
    return page;
  };

  // 1. The first exact count, from the moment it is asked for (the counting
  // worker is made then) until the estimate shows it.
  {
    await browser.context.addInitScript(() => {
      const Made = window.Worker;
      window.Worker = class extends Made {
        constructor(...args) {
          window.__countAskedAt ??= performance.now();
          super(...args);
        }
      };
    });
    const page = await ready();
    await page.evaluate(startWatch);
    await page.getByRole("textbox", { name: "Prompt" }).pressSequentially("hello world", { delay: 20 });
    await page.getByTestId("estimate").getByText("~2 tokens").waitFor({ timeout: 20000 });
    await page.waitForTimeout(100);
    const inWorker = await page.evaluate(() => ({
      block: window.__longestBetween(window.__countAskedAt, window.__exactAt),
      took: window.__exactAt - window.__countAskedAt,
    }));
    const workers = page.workers().length;
    await page.close();

    // As it used to be: the same chunk loaded and run on the page's thread.
    const before = await ready();
    await before.evaluate(startWatch);
    const onPage = await before.evaluate(
      async (u) => {
        const t0 = performance.now();
        const m = await import(u);
        m.countTokens("hello world");
        const t1 = performance.now();
        await new Promise((r) => setTimeout(r, 50));
        return { block: window.__longestBetween(t0, t1), took: t1 - t0 };
      },
      new URL(`assets/${chunkName}`, url).href,
    );
    await before.close();
    console.log(`first exact count, longest block of the page's thread: ${inWorker.block.toFixed(1)} ms with the ` +
      `counting worker (${workers} worker; count shown ${inWorker.took.toFixed(0)} ms after it was asked for), ` +
      `${onPage.block.toFixed(1)} ms loading and counting on the page's thread (${onPage.took.toFixed(0)} ms); target <= 50 ms`);
  }

  // 2. A keystroke in a 100 KB prompt, the launcher's field beside a plain one.
  {
    const page = await ready();
    const text = "The quick brown fox jumps over the lazy dog; ".repeat(2400).slice(0, 102400);
    const prompt = page.getByRole("textbox", { name: "Prompt" });
    await prompt.fill(text);
    // Beside it in the same place and look (a copy of its element, so no handler of the page's):
    // a plain field, and one that fits its height as the launcher used to, on every input
    // (height auto, then the scroll height read at once).
    await page.evaluate((t) => {
      const f = document.querySelector("textarea[aria-label=Prompt]");
      const copy = (label) => {
        const c = f.cloneNode(false);
        c.setAttribute("aria-label", label);
        c.value = t;
        f.after(c);
        return c;
      };
      copy("Plain");
      const old = copy("Fitted on every input");
      old.addEventListener("input", () => {
        old.style.height = "auto";
        old.style.height = `${Math.min(Math.max(old.scrollHeight, 28), 84)}px`;
      });
      window.__keyTimes = [];
      document.addEventListener("keydown", () => {
        const t0 = performance.now();
        requestAnimationFrame(() => setTimeout(() => window.__keyTimes.push(performance.now() - t0), 0));
      }, true);
    }, text);
    await page.waitForTimeout(1000);
    const measure = async (field) => {
      await field.focus();
      await field.press("End");
      await page.evaluate(() => {
        window.__keyTimes = [];
      });
      for (let i = 0; i < keys; i++) {
        await field.press("x");
        await page.waitForTimeout(300);
      }
      return median(await page.evaluate(() => window.__keyTimes));
    };
    // Alternated, so no field gets the quieter part of the run.
    const fields = { launcher: prompt, plain: page.getByRole("textbox", { name: "Plain" }),
                     old: page.getByRole("textbox", { name: "Fitted on every input" }) };
    const times = { launcher: [], plain: [], old: [] };
    for (let round = 0; round < 2; round++) {
      for (const [name, field] of Object.entries(fields)) times[name].push(await measure(field));
    }
    const [l, p, o] = ["launcher", "plain", "old"].map((n) => median(times[n]));
    console.log(`keystroke in a 100 KB prompt, key to next frame (median of ${keys}, two rounds): ` +
      `launcher ${l.toFixed(1)} ms, plain field ${p.toFixed(1)} ms, ratio ${(l / p).toFixed(2)}×; ` +
      `a field fitted on every input ${o.toFixed(1)} ms (${(o / p).toFixed(2)}×); target <= 1.1×`);
    await page.close();
  }
} finally {
  await browser.close();
  server.close();
}
