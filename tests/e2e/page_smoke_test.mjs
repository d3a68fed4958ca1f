// The real page in the real window: it loads from the embedded table under
// the content security policy, talks to the back end and paints.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { tempHome, screenshot, sleep } from './harness.mjs';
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
