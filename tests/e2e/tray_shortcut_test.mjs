// The tray (StatusNotifierItem + dbusmenu, against a watcher of ours on a
// private session bus) and the global shortcut (xdotool key presses).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawn, execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { tempHome, startApp, eventually, sleep, binary } from './harness.mjs';

// Debian's interpreter: it has the GObject bindings.
const PYTHON = '/usr/bin/python3';
const here = path.dirname(fileURLToPath(import.meta.url));
const peer = (...args) => execFileSync(PYTHON, [path.join(here, 'sni_peer.py'), ...args],
                                       { encoding: 'utf8' });
const xdotool = (...args) => execFileSync('xdotool', args);

// WCAG relative luminance and contrast ratio of two sRGB colours.
const luminance = (rgb) => {
  const [r, g, b] = rgb.map((v) => {
    const x = v / 255;
    return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
};
const contrast = (x, y) => {
  const [hi, lo] = [luminance(x), luminance(y)].sort((p, q) => q - p);
  return (hi + 0.05) / (lo + 0.05);
};

let t;
let d;
let watcher;
let registered;
const itemName = () => {
  const lines = fs.existsSync(registered) ? fs.readFileSync(registered, 'utf8').trim().split('\n') : [];
  return lines.filter(Boolean).map((l) => l.split(' ')[1]).pop();
};

before(async () => {
  t = tempHome();
  registered = path.join(t.home, 'registered.txt');
  watcher = spawn(PYTHON, [path.join(here, 'sni_peer.py'), 'watcher', registered],
                  { stdio: ['pipe', 'pipe', 'inherit'] });
  await new Promise((resolve) => watcher.stdout.once('data', resolve));
  d = await startApp(t.env);
  await d.waitFor('window.__fixture && window.__fixture.ready === true');
});
after(async () => {
  if (d) await d.stop();
  watcher.stdin.end();
  t.cleanup();
});

const visible = async () => (await d.settle('window.quillark.window.isVisible()')).value;
const fixture = () => d.execute('return window.__fixture;');

// The name of the window X gives the keyboard to (its top-level, the one
// with a class), or null while no window has it.
const focusedWindow = () => {
  try {
    return execFileSync('xdotool', ['getwindowfocus', 'getwindowname'], { encoding: 'utf8' }).trim();
  } catch { return null; }
};
// Waits until the focus of a window just shown has settled: X gives it the
// keyboard, the page's last focus report says so, and no report came in
// between two looks.
async function focusSettled() {
  let seen = -1;
  await eventually(async () => {
    const { focus } = await fixture();
    const steady = focus.length === seen;
    seen = focus.length;
    return steady && focus.at(-1) === true && focusedWindow() === 'quillARK';
  }, 10000);
}

test('the tray registers with the watcher and shows the icon and tooltip', async () => {
  const name = await eventually(itemName);
  assert.match(name, /^org\.kde\.StatusNotifierItem-\d+-1$/);
  const p = JSON.parse(peer('props', name));
  assert.equal(p.Id, 'quillark-tray');
  assert.equal(p.Title, 'quillARK');
  assert.equal(p.Status, 'Active');
  assert.equal(p.ItemIsMenu, false);
  assert.equal(p.Menu, '/MenuBar');
  assert.equal(p.ToolTip[2], 'quillARK — Ctrl+Shift+Space to toggle');
  assert.equal(p.IconPixmap.length, 1);
  const [w, h, argb] = p.IconPixmap[0];
  assert.deepEqual([w, h, argb.length], [32, 32, 4096]);
  const alpha = (c, r) => argb[(r * 32 + c) * 4];
  const cases = [
    { name: 'centre dot', c: 16, r: 16, want: 255 },
    { name: 'ring', c: 28, r: 16, want: 255 },
    { name: 'between', c: 24, r: 16, want: 0 },
    { name: 'corner', c: 0, r: 0, want: 0 },
  ];
  for (const k of cases) assert.equal(alpha(k.c, k.r), k.want, k.name);
  assert.equal(argb.filter((_, i) => i % 4 === 0 && argb[i] === 255).length, 328);
  // No panel tints the icon here: both the ring and the dot must stand out
  // (3:1 or more) on a dark panel and on a light one alike.
  const panels = [{ name: 'dark panel', rgb: [0x2b, 0x2b, 0x2b] }, { name: 'light panel', rgb: [0xf2, 0xf2, 0xf2] }];
  const parts = { ring: (d) => Math.abs(d - 12.16) <= 1.76, dot: (d) => d <= 4.16 };
  for (const panel of panels) {
    for (const [part, inside] of Object.entries(parts)) {
      let pixels = 0;
      let standing = 0;
      for (let r = 0; r < 32; r++) {
        for (let c = 0; c < 32; c++) {
          if (!inside(Math.hypot(c + 0.5 - 16, r + 0.5 - 16))) continue;
          pixels += 1;
          const [a, ...rgb] = argb.slice((r * 32 + c) * 4, (r * 32 + c) * 4 + 4);
          const over = rgb.map((v, i) => (v * a + panel.rgb[i] * (255 - a)) / 255);
          if (contrast(over, panel.rgb) >= 3) standing += 1;
        }
      }
      assert.ok(standing >= pixels / 5, `${part} on a ${panel.name}: ${standing} of ${pixels} pixels stand out`);
    }
  }
});

test('the menu lists the ten entries in order', async () => {
  const entries = JSON.parse(peer('layout', itemName())).map(([, type, label]) =>
    type === 'separator' ? '---' : label);
  assert.deepEqual(entries, [
    'Show quillARK  (Ctrl+Shift+Space)', 'Hide quillARK', '---', 'New Conversation', 'Workflows',
    'Restart MCP Servers', '---', 'Settings…', '---', 'Quit quillARK',
  ]);
});

test('a primary click toggles the window, a secondary one does not', async () => {
  const name = itemName();
  assert.equal(await visible(), true);
  peer('activate', name);
  await eventually(async () => (await visible()) === false);
  peer('secondary', name);
  await sleep(300);
  assert.equal(await visible(), false);
  peer('activate', name);
  await eventually(async () => (await visible()) === true);
});

test('hide, show and the entries that send events act in order', async () => {
  const name = itemName();
  peer('click', name, 'Hide quillARK');
  await eventually(async () => (await visible()) === false);
  peer('click', name, 'Show quillARK  (Ctrl+Shift+Space)');
  await eventually(async () => (await visible()) === true);

  await d.execute('window.__fixture.events.length = 0;');
  const cases = [
    { label: 'Settings…', event: 'open-settings' },
    { label: 'Workflows', event: 'open-workflows' },
    { label: 'New Conversation', event: 'new-session' },
  ];
  for (const c of cases) {
    // From a hidden window: the entry shows it before the page hears the event.
    peer('click', name, 'Hide quillARK');
    await eventually(async () => (await visible()) === false);
    await d.execute(`window.quillark.listen(${JSON.stringify(c.event)}, () => {
      window.__fixture.visibleAt = window.__fixture.visibleAt || {};
      window.quillark.window.isVisible().then((v) => { window.__fixture.visibleAt[${JSON.stringify(c.event)}] = v; });
    });`);
    peer('click', name, c.label);
    await eventually(async () => (await fixture()).events.some((e) => e.name === c.event));
    assert.equal(await visible(), true, c.label);
  }
  const f = await fixture();
  assert.deepEqual(f.events, cases.map((c) => ({ name: c.event, payload: null })));
  assert.equal(f.visibleAt['open-settings'], true);
  assert.equal(f.visibleAt['open-workflows'], true);
});

test('Ctrl+Shift+Space toggles on release, and its grab is no blur for the page', async () => {
  assert.equal(await visible(), true);
  // The window the last test showed gains the keyboard in a burst of its own.
  await focusSettled();
  await d.execute('window.__fixture.focus.length = 0;');
  xdotool('keydown', 'ctrl+shift+space');
  await sleep(1200);  // held past the auto-repeat delay: nothing yet, and no blur
  assert.equal(await visible(), true);
  assert.deepEqual((await fixture()).focus, []);
  xdotool('keyup', 'space');
  xdotool('keyup', 'shift', 'ctrl');
  await eventually(async () => (await visible()) === false);
  await sleep(300);
  assert.equal(await visible(), false, 'one toggle per press, however long held');
  xdotool('keydown', 'ctrl+shift+space');
  await sleep(200);
  assert.equal(await visible(), false);
  xdotool('keyup', 'ctrl+shift+space');
  await eventually(async () => (await visible()) === true);
});

// Processes whose parent is `pid`, from /proc.
const childrenOf = (pid) => fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n)).filter((n) => {
  try {
    const stat = fs.readFileSync(`/proc/${n}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid;
  } catch { return false; }
}).map(Number);
// Every process below `pid` (a server runs under a keeper of its own).
const descendantsOf = (pid) => childrenOf(pid).flatMap((c) => [c, ...descendantsOf(c)]);
const alive = (pid) => { try { process.kill(pid, 0); return true; } catch { return false; } };

test('Restart MCP Servers starts them; Quit quillARK exits 0 at once and its servers end with it', async () => {
  // A second instance outside the driver, so its exit code can be read; it
  // registers with the same watcher. Its working folder holds an MCP
  // configuration with one real server.
  const t2 = tempHome();
  const everything = path.join(here, '..', 'peers', 'node_modules', '@modelcontextprotocol',
                               'server-everything', 'dist', 'index.js');
  fs.mkdirSync(path.join(t2.home, 'mcp-servers'));
  fs.writeFileSync(path.join(t2.home, 'mcp-servers', 'config.json'), JSON.stringify(
    { mcpServers: { everything: { command: 'node', args: [everything] } } }));
  let server = null;
  let app = null;
  try {
    app = spawn(binary, [], { env: t2.env, cwd: t2.home, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    app.stderr.on('data', (b) => { stderr += b; });
    const exited = new Promise((resolve) => app.once('exit', (code) => resolve(code)));
    const name = await eventually(() => fs.readFileSync(registered, 'utf8').trim().split('\n')
      .map((l) => l.split(' ')[1]).find((n) => n.includes(`-${app.pid}-`)), 60000);
    peer('click', name, 'Restart MCP Servers');
    server = await eventually(() => descendantsOf(app.pid).find((pid) =>
      fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('server-everything')), 60000);
    await sleep(500);
    // Timed from the click's delivery: the peer's own start-up (a Python
    // with its bindings) is no part of the quit.
    peer('click', name, 'Quit quillARK');
    const clicked = Date.now();
    assert.equal(await exited, 0);
    assert.ok(Date.now() - clicked < 3000, `exited ${Date.now() - clicked} ms after the click`);
    // Quitting stops nothing by itself; the server's keeper ends it once quillARK is gone.
    await eventually(() => !alive(server), 10000);
    // The first instance holds the shortcut: one line in this desktop's key
    // names, and start-up went on. (Another data folder: another instance.)
    assert.equal(stderr, 'quillark: the shortcut Ctrl+Shift+Space is taken by another application\n');
  } finally {
    // A failed check leaves nothing running that would hold the test open.
    if (app && app.exitCode === null && app.signalCode === null) app.kill('SIGKILL');
    if (server && alive(server)) process.kill(server, 'SIGTERM');
    t2.cleanup();
  }
});
