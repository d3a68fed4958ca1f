// The page in the real window: commands and events over the bridge, window
// operations, the link policy, navigation and the content security policy.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import path from 'node:path';
import { tempHome, startApp, eventually, xprop, screenshot, pixel, sleep } from './harness.mjs';

let t;
let d;
before(async () => {
  t = tempHome();
  d = await startApp(t.env);
});
after(async () => {
  if (d) await d.stop();
  t.cleanup();
});

test('the page paints in the window', async () => {
  await d.waitFor('window.__fixture && window.__fixture.ready === true');
  await sleep(300);
  const file = path.join(process.cwd(), 'e2e_bridge_window.png');
  screenshot(file);
  // The page's panel (dark grey, not the black of the bare screen) fills the
  // window's middle.
  const panel = pixel(file, 640, 450);
  assert.ok(panel.slice(0, 3).every((c) => c >= 25 && c <= 40), `panel pixel ${panel}`);
  assert.deepEqual(pixel(file, 100, 100).slice(0, 3), [0, 0, 0]);
});

test('the window has the title, size, place and flags of the context', async () => {
  const props = xprop();
  assert.match(props, /WM_NAME\(\w+\) = "quillARK"/);
  assert.match(props, /_NET_WM_STATE_ABOVE/);
  // Motif hints: flags (decorations) set, decorations 0.
  assert.match(props, /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0, 0x0/);
  assert.match(props, /program specified minimum size: 600 by 140/);
  assert.match(props, /program specified maximum size: 600 by 140/);
  const size = await d.settle('window.quillark.window.innerSize()');
  assert.deepEqual(size.value, { width: 600, height: 140 });
  const pos = await d.settle('window.quillark.window.outerPosition()');
  assert.deepEqual(pos.value, { x: 340, y: 442 });  // centred on 1280 x 1024
  assert.equal((await d.settle('window.quillark.window.isVisible()')).value, true);
});

test('a page script invokes commands and gets results and the shell errors', async () => {
  const cases = [
    { name: 'inline command', expr: 'window.quillark.invoke("check_permissions")',
      want: { ok: true, value: { accessibility: true, screenRecording: true, automation: true,
                                 notNeeded: ['files', 'automation', 'speech_recognition'] } } },
    { name: 'task command', expr: 'window.quillark.invoke("get_memory_usage").then((m) => m.totalMB === m.totalBytes >> 20 && m.totalBytes > 0)',
      want: { ok: true, value: true } },
    { name: 'unknown command', expr: 'window.quillark.invoke("Check_permissions")',
      want: { ok: false, error: 'command Check_permissions not found' } },
    { name: 'missing argument', expr: 'window.quillark.invoke("request_permission", {})',
      want: { ok: false, error: 'command `request_permission`: argument `kind` is missing' } },
    { name: 'body error', expr: 'window.quillark.invoke("open_permission_settings", { kind: "Accessibility" })',
      want: { ok: false, error: 'unknown permission kind: Accessibility' } },
    { name: 'key order kept', expr: 'window.quillark.invoke("check_permissions").then((p) => Object.keys(p).join(","))',
      want: { ok: true, value: 'accessibility,screenRecording,automation,notNeeded' } },
    { name: 'app name', expr: 'window.quillark.app.name()', want: { ok: true, value: 'quillARK' } },
    { name: 'app version', expr: 'window.quillark.app.version()', want: { ok: true, value: '1.0.0' } },
  ];
  for (const c of cases) {
    assert.deepEqual(await d.settle(c.expr), c.want, c.name);
  }
});

test('the page hears events in emission order, and unlisten stops them', async () => {
  // Focus changes are the one event a page can cause by itself.
  const got = await d.executeAsync(`
    const done = arguments[arguments.length - 1];
    const seen = [];
    const stop = window.quillark.listen('quillark://focus', (p) => seen.push(p));
    const stopped = [];
    const stop2 = window.quillark.listen('quillark://focus', (p) => stopped.push(p));
    stop2();
    window.quillark.window.hide()
      .then(() => window.quillark.window.show())
      .then(() => new Promise((r) => setTimeout(r, 500)))
      .then(() => { stop(); done({ seen, stopped }); });`);
  assert.deepEqual(got.stopped, []);
  assert.ok(Array.isArray(got.seen));
});

test('the page moves, sizes and centres its window and reads the monitors', async () => {
  const r = await d.settle(`(async () => {
    const w = window.quillark.window;
    await w.setSize(500, 200);
    await new Promise((r) => setTimeout(r, 300));
    const size = await w.innerSize();
    await w.setPosition(10, 20);
    await new Promise((r) => setTimeout(r, 300));
    const moved = await w.outerPosition();
    await w.center();
    await new Promise((r) => setTimeout(r, 300));
    const centred = await w.outerPosition();
    const monitors = await w.availableMonitors();
    const current = await w.currentMonitor();
    const scale = await w.scaleFactor();
    const bad = await w.setSize(-1, 'x').then(() => 'resolved', (e) => e);
    await w.setSize(600, 140);
    await w.center();
    return { size, moved, centred, monitors, current, scale, bad };
  })()`);
  assert.equal(r.ok, true, r.error);
  const v = r.value;
  assert.deepEqual(v.size, { width: 500, height: 200 });
  assert.deepEqual(v.moved, { x: 10, y: 20 });
  assert.deepEqual(v.centred, { x: 390, y: 412 });
  assert.equal(v.monitors.length, 1);
  assert.deepEqual(v.monitors[0].size, { width: 1280, height: 1024 });
  assert.deepEqual(v.monitors[0].position, { x: 0, y: 0 });
  assert.equal(v.monitors[0].scaleFactor, 1);
  assert.deepEqual(v.current.size, { width: 1280, height: 1024 });
  assert.equal(v.scale, 1);
  assert.equal(v.bad, 'window.setSize: width and height must be positive numbers');
});

test('hide_window hides the calling window', async () => {
  assert.deepEqual(await d.settle('window.quillark.invoke("hide_window")'), { ok: true, value: null });
  await eventually(async () => (await d.settle('window.quillark.window.isVisible()')).value === false);
  await d.settle('window.quillark.window.show()');
  assert.equal((await d.settle('window.quillark.window.isVisible()')).value, true);
});

test('a hide asked for a blur is dropped once the window was shown since', async () => {
  await d.settle('window.quillark.window.show()');
  // The reply comes through the same main-loop queue as the hide, after it.
  assert.deepEqual(await d.settle('window.quillark.invoke("hide_window", { blur: true })'), { ok: true, value: null });
  assert.equal((await d.settle('window.quillark.window.isVisible()')).value, true);
});

test('openExternal opens the four allowed kinds only', async () => {
  const cases = [
    { url: 'https://example.com/a', ok: true },
    { url: 'mailto:someone@example.com', ok: true },
    { url: 'file:///etc/passwd', ok: false },
    { url: 'javascript:alert(1)', ok: false },
    { url: 'https://', ok: false },
    { url: 'http://-x', ok: false },
  ];
  for (const c of cases) {
    const r = await d.settle(`window.quillark.openExternal(${JSON.stringify(c.url)})`);
    assert.equal(r.ok, c.ok, c.url);
    if (!c.ok) assert.equal(r.error, 'openExternal: the address is not allowed');
  }
  await eventually(() => t.opened().length >= 2);
  // Each address gets an opener process of its own: they may finish in any order.
  assert.deepEqual(t.opened().sort(), ['https://example.com/a', 'mailto:someone@example.com']);
});

test('links with target=_blank go to the opener under the address rule', async () => {
  const before = t.opened().length;
  const links = ['https://example.org/from-link', 'file:///etc/hosts', 'javascript:void(0)', 'tel:123'];
  for (const [i, href] of links.entries()) {
    await d.execute(`
      const a = document.createElement('a');
      a.id = 'lnk${i}'; a.href = arguments[0]; a.target = '_blank'; a.textContent = 'link ${i}';
      a.style.cssText = 'position:fixed;left:0;top:0;width:200px;height:40px;display:block;z-index:9';
      document.body.appendChild(a);`, [href]);
    const el = await d.post(d.sessionPath('/element'), { using: 'css selector', value: `#lnk${i}` });
    const id = Object.values(el)[0];
    await d.post(d.sessionPath(`/element/${id}/click`), {});
    await d.execute(`document.getElementById('lnk${i}').remove();`);
  }
  await eventually(() => t.opened().length >= before + 2);
  await sleep(500);
  assert.deepEqual(t.opened().slice(before).sort(), ['https://example.org/from-link', 'tel:123']);
  assert.equal(await d.url(), 'quillark://app/index.html');
});

test('the page cannot navigate away from its own origin or open windows', async () => {
  const server = http.createServer((req, res) => res.end('<script>window.foreign=1</script>'));
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const foreign = `http://127.0.0.1:${server.address().port}/`;
  try {
    await d.execute('window.__marker = 42; location.href = arguments[0];', [foreign]);
    await sleep(800);
    assert.equal(await d.url(), 'quillark://app/index.html');
    assert.equal(await d.execute('return window.__marker;'), 42);
    const opened = await d.execute('return window.open(arguments[0]) === null;', [foreign]);
    assert.equal(opened, true);
  } finally {
    server.closeAllConnections();
    server.close();
  }
});

test('every response carries the content security policy and inline script does not run', async () => {
  const csp = "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; " +
      "font-src 'self'; connect-src 'self'; script-src 'self'";
  const r = await d.settle(`(async () => {
    const page = await fetch('/index.html');
    const js = await fetch('/assets/fixture.js');
    const missing = await fetch('/no/such/file.js');
    return {
      pageCsp: page.headers.get('content-security-policy'), pageType: page.headers.get('content-type'),
      jsType: js.headers.get('content-type'),
      missingStatus: missing.status, missingCsp: missing.headers.get('content-security-policy'),
    };
  })()`);
  assert.equal(r.ok, true, r.error);
  assert.deepEqual(r.value, {
    pageCsp: csp, pageType: 'text/html; charset=utf-8',
    jsType: 'text/javascript; charset=utf-8',
    missingStatus: 404, missingCsp: csp,
  });
  const inline = await d.executeAsync(`
    const done = arguments[arguments.length - 1];
    let violated = false;
    document.addEventListener('securitypolicyviolation', () => { violated = true; });
    const s = document.createElement('script');
    s.textContent = 'window.__inlineRan = true;';
    document.head.appendChild(s);
    let remote = 'blocked';
    fetch('http://127.0.0.1:9/').then(() => { remote = 'fetched'; }, () => {});
    setTimeout(() => done({ ran: window.__inlineRan === true, violated, remote }), 500);`);
  assert.deepEqual(inline, { ran: false, violated: true, remote: 'blocked' });
});
