// The real page in the real window: it loads from the embedded table under
// the content security policy, talks to the back end and paints.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { tempHome, screenshot, sleep, pixel, windowOrigin } from './harness.mjs';
import { Driver } from './webdriver.mjs';
import { binary } from './harness.mjs';

let t;
let d;
before(async () => {
  t = tempHome();
  d = await Driver.start({ binary, env: t.env });
  await d.waitFor('document.readyState === "complete" && document.getElementById("root")?.childElementCount > 0', 20000);
});
after(async () => {
  if (d) await d.stop();
  t.cleanup();
});

test('the page renders from our origin without security violations', async () => {
  const r = await d.executeAsync(`
    const done = arguments[arguments.length - 1];
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
    setTimeout(() => done({
      origin: location.origin,
      scripts: [...document.scripts].map((s) => s.src).filter(Boolean),
      styles: [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => l.href),
      violations,
    }), 1000);`);
  assert.equal(r.origin, 'quillark://app');
  assert.ok(r.scripts.length > 0);
  for (const u of [...r.scripts, ...r.styles]) assert.match(u, /^quillark:\/\/app\//);
  assert.deepEqual(r.violations, []);
  await sleep(500);
  screenshot(path.join(process.cwd(), 'e2e_page_smoke.png'));
});

test('the page reaches the back end through the bridge', async () => {
  const s = await d.settle('window.quillark.invoke("get_settings")');
  assert.equal(s.ok, true, s.error);
  assert.equal(typeof s.value.provider, 'string');
  const v = await d.settle('window.quillark.window.isVisible()');
  assert.deepEqual(v, { ok: true, value: true });
});

test('the panel is black inside its gradient ring, the ring whole along the edges', async () => {
  const file = path.join(process.cwd(), 'e2e_page_smoke_ring.png');
  const { w, h } = await d.execute('return { w: innerWidth, h: innerHeight };');
  screenshot(file);
  const o = windowOrigin();
  const at = (x, y) => pixel(file, o.x + x, o.y + y).slice(0, 3);
  const orange = [255, 137, 24];
  // The gradient runs from orange at the top, through black, to blue at the bottom right.
  const cases = [
    ['top edge', Math.round(w / 2), 0, (c) => c.join() === orange.join()],
    ['left edge near the top', 0, 20, (c) => c.join() === orange.join()],
    ['right edge near the bottom', w - 1, h - 20, ([r, , b]) => b > 150 && r < 60],
    ['inside the top edge', Math.round(w / 2), 2, (c) => c.join() === '0,0,0'],
    ['inside the left edge', 8, Math.round(h / 2), (c) => c.join() === '0,0,0'],
  ];
  for (const [what, x, y, ok] of cases) assert.ok(ok(at(x, y)), `${what} (${x}, ${y}) in a ${w}x${h} window: ${at(x, y)}`);
});
