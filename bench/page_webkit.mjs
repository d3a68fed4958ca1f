// The page's benchmarks in the engine the application ships: the real window
// (quillark --automation, driven by WebKitWebDriver as the window tests do)
// on the real page, beside a plain-<textarea> page in the same WebKit (the
// start-up benchmark's program, quillark_bench, on bench/page/plain.html),
// each on an X display of its own so neither hides the other. Rounds
// alternate the two pages, the order rotated; ratios are the medians of the
// rounds' paired ratios. Keys go through the driver's real key events; within
// a round the two pages take their keys in turn.
// 1. The first exact token count: the longest block of the page's thread
//    from the first key of "hello world" until the estimate shows the exact
//    count (the plain page: over the same span after the same keys).
//    Target: at most 50 ms.
// 2. Key to frame at 10 KB and 100 KB of prompt: from a key's event until
//    the frame after it has been drawn; also key to input handled.
//    Target: the launcher within 1.2x the plain field.
//    WebKit's clock (performance.now, event.timeStamp) counts whole
//    milliseconds, so a key's time is its true time rounded up or down by the
//    clock's phase at its two ends. Keys come at random phases, so the
//    rounding averages out in a mean over a round's keys, while a median of
//    whole milliseconds jumps between neighbours (5 vs 4 ms reads 1.25x): a
//    round's figure for either page is the mean of its keys; the median key
//    is printed beside it.
// Run pinned, under X, with both programs built:
//   taskset -c 0-3 tests/e2e/run-under-x node bench/page_webkit.mjs \
//       build/default/quillark build/default/bench/quillark_bench [rounds [keys]]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Driver } from '../tests/e2e/webdriver.mjs';

const [app, plainApp] = process.argv.slice(2, 4).map((p) => path.resolve(p));
const rounds = Number(process.argv[4] ?? 5);
const keys = Number(process.argv[5] ?? 30);
if (!app || !plainApp) throw new Error('usage: node bench/page_webkit.mjs <quillark> <quillark_bench> [rounds [keys]]');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
const cpus = fs.readFileSync('/proc/self/status', 'utf8').match(/Cpus_allowed_list:\s*(\S+)/)[1];
const load = () => os.loadavg()[0].toFixed(1);

// A second display for the plain page.
async function startDisplay() {
  const fifo = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'quill-xvfb-')), 'fd');
  const out = fs.openSync(fifo, 'w+');
  const x = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', out],
  });
  for (const end = Date.now() + 20000; Date.now() < end; await sleep(50)) {
    const n = fs.readFileSync(fifo, 'utf8').trim();
    if (n) return { display: `:${n}`, stop: () => x.kill('SIGTERM') };
  }
  throw new Error('Xvfb did not start');
}

function home() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quill-pagebench-'));
  fs.mkdirSync(path.join(dir, 'bin'));
  fs.writeFileSync(path.join(dir, 'bin', 'xdg-open'), '#!/bin/sh\n', { mode: 0o755 });
  const env = { ...process.env, HOME: dir, PATH: `${dir}/bin:${process.env.PATH}` };
  delete env.XDG_DATA_HOME;
  delete env.OPENAI_API_KEY;
  return { dir, env };
}

// What each page runs for the measures: blocks of its thread over 5 ms (the
// gaps of a 0 ms timer loop), and per key the time to its input being
// handled and to the frame after it.
const WATCH = `
  if (!window.__bench) {
    window.__bench = { keys: [], blocks: [] };
    let last = performance.now();
    const ch = new MessageChannel();
    ch.port1.onmessage = () => {
      const now = performance.now();
      if (now - last > 5) window.__bench.blocks.push([last, now - last]);
      last = now;
      setTimeout(() => ch.port2.postMessage(0), 0);
    };
    ch.port2.postMessage(0);
    document.addEventListener('keydown', (e) => {
      const now = performance.now();
      const t0 = e.timeStamp > now - 1000 && e.timeStamp <= now ? e.timeStamp : now;
      let handled = null;
      window.addEventListener('input', () => { handled = performance.now(); }, { once: true });
      requestAnimationFrame(() => setTimeout(() => {
        window.__bench.keys.push({ input: (handled ?? performance.now()) - t0, frame: performance.now() - t0 });
      }, 0));
    }, true);
    window.__longestBetween = (from, to) =>
      Math.max(0, ...window.__bench.blocks.filter(([s, d]) => s < to && s + d > from).map(([, d]) => d));
  }`;

class Side {
  constructor(name, driver, field) {
    this.name = name;
    this.d = driver;
    this.field = field;
  }
  // The field holding `text`, focused, the caret at its end; set as typing would set it.
  async fill(text) {
    await this.d.execute(`
      const f = document.querySelector(${JSON.stringify(this.field)});
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(f, arguments[0]);
      f.dispatchEvent(new Event('input', { bubbles: true }));
      f.focus();
      f.setSelectionRange(f.value.length, f.value.length);`, [text]);
    await sleep(600);
  }
  async startKeys() {
    await this.d.execute(`${WATCH}; window.__bench.keys = [];`);
  }
  async key() {
    await this.d.keys('x');
    await sleep(150);
  }
  async keyTimes() {
    const got = await this.d.execute('return window.__bench.keys;');
    return { frame: mean(got.map((k) => k.frame)), input: mean(got.map((k) => k.input)),
             frameMedian: median(got.map((k) => k.frame)) };
  }
  // A fresh page; "hello world" typed; the longest block until the exact count shows.
  async firstCount() {
    await this.d.post(this.d.sessionPath('/refresh'), {});
    await this.ready();
    await this.d.execute(`${WATCH};
      const Made = window.Worker;
      window.Worker = class extends Made {
        constructor(...a) { window.__countAskedAt ??= performance.now(); super(...a); }
      };
      document.querySelector(${JSON.stringify(this.field)}).focus();
      window.__firstKey = null;
      document.addEventListener('keydown', () => { window.__firstKey ??= performance.now(); }, true);`);
    await sleep(300);
    await this.d.keys('hello world');
    let shownAt;
    if (this.name === 'launcher') {
      shownAt = await this.d.waitFor(`(() => {
        const p = document.querySelector('[data-testid=estimate]');
        return p && p.textContent.startsWith('~2 tokens') ? performance.now() : 0; })()`, 20000);
    } else {
      await sleep(1000);
      shownAt = await this.d.execute('return performance.now();');
    }
    await sleep(100);
    return this.d.execute(`const [shown] = arguments; const asked = window.__countAskedAt;
      return { block: window.__longestBetween(window.__firstKey, shown), took: shown - window.__firstKey, worker: asked != null,
               typing: asked != null ? window.__longestBetween(window.__firstKey, asked) : 0,
               counting: asked != null ? window.__longestBetween(asked, shown) : 0 };`, [shownAt]);
  }
  async ready() {
    await this.d.waitFor(`(() => { const f = document.querySelector(${JSON.stringify(this.field)}); return !!f && !f.disabled; })()`, 60000);
    await sleep(500);
  }
}

const launcherHome = home();
const plainHome = home();
const second = await startDisplay();
let launcherDriver;
let plainDriver;
try {
  launcherDriver = await Driver.start({ binary: app, env: launcherHome.env, cwd: launcherHome.dir });
  plainDriver = await Driver.start({ binary: plainApp, env: { ...plainHome.env, DISPLAY: second.display }, cwd: plainHome.dir });
  const launcher = new Side('launcher', launcherDriver, 'textarea[aria-label=Prompt]');
  const plain = new Side('plain', plainDriver, 'textarea[aria-label=Plain]');
  // The wizard would cover the prompt: it counts as done; the plain page is navigated to.
  await launcherDriver.waitFor('document.readyState === "complete" && !!window.quillark', 60000);
  await launcherDriver.execute('localStorage.setItem("quillark.onboardingComplete", "true");');
  await launcherDriver.post(launcherDriver.sessionPath('/refresh'), {});
  await launcher.ready();
  await plainDriver.waitFor('document.readyState === "complete"', 60000);
  await plainDriver.post(plainDriver.sessionPath('/url'), { url: 'quillark://app/plain.html' });
  await plain.ready();
  console.log(`page benchmarks in WebKitGTK, ${rounds} alternated rounds, ${keys} keys a size; CPUs ${cpus}; load average ${load()}`);

  const sides = [launcher, plain];
  const order = (r) => (r % 2 === 0 ? sides : [...sides].reverse());

  // 1. The first exact count.
  const counts = { launcher: [], plain: [] };
  for (let r = 0; r < rounds; r++) {
    for (const s of order(r)) counts[s.name].push(await s.firstCount());
  }
  const worst = (n) => median(counts[n].map((c) => c.block));
  console.log(`first exact count, longest block of the page's thread (median of rounds): launcher ${worst('launcher').toFixed(1)} ms ` +
    `(count shown ${median(counts.launcher.map((c) => c.took)).toFixed(0)} ms after the first key; counted in a worker: ${counts.launcher.every((c) => c.worker)}; ` +
    `longest while typing ${median(counts.launcher.map((c) => c.typing)).toFixed(1)} ms, from the count's ask to its showing ${median(counts.launcher.map((c) => c.counting)).toFixed(1)} ms), ` +
    `plain page ${worst('plain').toFixed(1)} ms; target <= 50 ms: ${worst('launcher') <= 50 ? 'met' : 'MISSED'}`);

  // 2. Key to frame at two sizes.
  let met = true;
  for (const size of [10 * 1024, 100 * 1024]) {
    const text = 'The quick brown fox jumps over the lazy dog; '.repeat(Math.ceil(size / 45)).slice(0, size);
    const per = { launcher: [], plain: [] };
    const ratios = [];
    const inputRatios = [];
    for (let r = 0; r < rounds; r++) {
      const got = {};
      for (const s of order(r)) {
        await s.fill(text);
        await s.startKeys();
      }
      // Key by key in turn, so a slow spell of the machine falls on both pages alike.
      for (let k = 0; k < keys; k++) for (const s of order(r + k)) await s.key();
      await sleep(300);
      for (const s of sides) {
        got[s.name] = await s.keyTimes();
        per[s.name].push(got[s.name]);
      }
      ratios.push(got.launcher.frame / got.plain.frame);
      inputRatios.push(got.launcher.input / got.plain.input);
    }
    const f = (n, k) => median(per[n].map((x) => x[k])).toFixed(2);
    const ratio = median(ratios);
    met &&= ratio <= 1.2;
    console.log(`key to frame at ${size / 1024} KB (mean of a round's keys, median of rounds): launcher ${f('launcher', 'frame')} ms ` +
      `(input handled ${f('launcher', 'input')} ms; median key ${f('launcher', 'frameMedian')} ms), ` +
      `plain ${f('plain', 'frame')} ms (${f('plain', 'input')} ms; ${f('plain', 'frameMedian')} ms); launcher/plain ${ratio.toFixed(2)}x ` +
      `(input ${median(inputRatios).toFixed(2)}x); by round ${ratios.map((x) => x.toFixed(2)).join(' ')}`);
  }
  console.log(`target key to frame launcher/plain <= 1.2 at 10 KB and 100 KB: ${met ? 'met' : 'MISSED'}; load average after ${load()}`);
} finally {
  await launcherDriver?.stop();
  await plainDriver?.stop();
  second.stop();
  for (const h of [launcherHome, plainHome]) fs.rmSync(h.dir, { recursive: true, force: true });
}
