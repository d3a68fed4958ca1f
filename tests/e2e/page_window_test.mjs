// The real page in its window as a user meets it, on a bare display and under
// a window manager (QUILL_WM, see run-under-x): the shortcut and the tray
// toggle it, it keeps its place, hides when another window takes the focus,
// and the prompt field has the keyboard whenever it is on screen.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn, execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { eventually, sleep, binary } from './harness.mjs';
import { Keys } from './webdriver.mjs';
import { startAgentApp, snap } from './agent_app.mjs';
import { peer } from './tray_watcher.mjs';

const PYTHON = '/usr/bin/python3';
const here = path.dirname(fileURLToPath(import.meta.url));
const wm = process.env.QUILL_WM ? 'openbox' : 'bare';
const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' });

let app;
let d;
let watcher;
let other;
let registered;

before(async () => {
  registered = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'quill-sni-')), 'registered.txt');
  watcher = spawn(PYTHON, [path.join(here, 'sni_peer.py'), 'watcher', registered],
                  { stdio: ['pipe', 'pipe', 'inherit'] });
  await new Promise((resolve) => watcher.stdout.once('data', resolve));
  // Another application's window, to click into; there before the launcher starts.
  other = spawn('xmessage', ['-geometry', '300x120+20+700', '-name', 'other', 'another application'],
                { stdio: 'ignore' });
  await eventually(() => xdotool('search', '--name', '^other$').trim(), 10000);
  app = await startAgentApp({ globalDefault: 'ask', toolOverrides: {}, allowedPaths: [] });
  d = app.d;
});
after(async () => {
  other?.kill();
  if (app) await app.stop();
  watcher?.stdin.end();
  if (registered) fs.rmSync(path.dirname(registered), { recursive: true, force: true });
});

// What the X server shows: mapped or not, and where the window's top-left is.
// GTK's own small group leader carries the name too.
const info = (id) => execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' });
let windowId;
const ourWindow = () => (windowId ??= xdotool('search', '--name', '^quillARK$').trim().split('\n')
  .find((id) => Number(/Width:\s+(\d+)/.exec(info(id))[1]) > 50));
function onScreen() {
  const info = execFileSync('xwininfo', ['-id', ourWindow()], { encoding: 'utf8' });
  const num = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  return {
    viewable: /Map State: IsViewable/.test(info),
    x: num('Absolute upper-left X'),
    y: num('Absolute upper-left Y'),
    height: num('Height'),
  };
}
const field = () => d.execute(`const f = document.querySelector('textarea[aria-label=Prompt]');
  return f && { value: f.value, focused: document.activeElement === f,
                start: f.selectionStart, end: f.selectionEnd };`);

// The state holds for a whole second, seen every 100 ms.
async function holds(viewable, what) {
  await eventually(() => onScreen().viewable === viewable, 5000)
    .catch(() => assert.fail(`${what}: never ${viewable ? 'shown' : 'hidden'} (${ourWindow()}: ${JSON.stringify(onScreen())})`));
  for (let i = 0; i < 10; i++) {
    await sleep(100);
    assert.equal(onScreen().viewable, viewable, `${what}: still ${viewable ? 'shown' : 'hidden'} after ${i * 100 + 100} ms`);
  }
}

const shortcut = () => xdotool('key', '--clearmodifiers', 'ctrl+shift+space');

// The field holds the keyboard with the caret at the end: checked by real typing.
async function typesAtEnd(what) {
  const f = await eventually(async () => {
    const v = await field();
    return v && v.focused && v;
  }).catch(async () => assert.fail(`${what}: the prompt field is not focused: ${JSON.stringify(await field())}`));
  assert.equal(f.start, f.value.length, `${what}: caret at the end`);
  assert.equal(f.end, f.value.length, `${what}: nothing selected`);
  // Keys go where X sends them: wait until it gives our window the keyboard.
  await eventually(() => {
    try { return xdotool('getwindowfocus', 'getwindowname').trim() === 'quillARK'; } catch { return false; }
  }).catch(() => assert.fail(`${what}: X never gave the window the keyboard`));
  // On a loaded machine the X server may hand the window its input focus a
  // moment after the page saw it: a key typed before that is lost, so type
  // again (three tries over about 4.5 s) before calling it a fault.
  let typed = false;
  for (let attempt = 0; attempt < 3 && !typed; attempt++) {
    xdotool('type', '--delay', '30', 'z');
    typed = await eventually(async () => /^z+$/.test((await field()).value.slice(f.value.length)), 1500)
      .then(() => true, () => false);
  }
  if (!typed) assert.fail(`${what}: typed text went elsewhere: ${JSON.stringify(await field())}`);
  // Back to the text it had, caret at the start, so the next check means something.
  await d.execute(`const f = document.querySelector('textarea[aria-label=Prompt]');
    const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
    set.call(f, arguments[0]); f.dispatchEvent(new Event('input', { bubbles: true }));
    f.setSelectionRange(0, 0);`, [f.value]);
}

test(`${wm}: the start asked the model nothing, no tool of the start-up lists being offered`, () => {
  // server-everything offers none of get_installed_apps, get_app_icon_mapping
  // and get_running_apps, and the prompt field is enabled: start-up is over.
  assert.deepEqual(app.ollama.chatBodies, []);
});

// The window's _NET_WM_STATE atoms, as the window manager (or GTK, with none) set them.
const wmState = () => execFileSync('xprop', ['-id', ourWindow(), '_NET_WM_STATE'], { encoding: 'utf8' });
const assertLauncherHints = (what) => {
  const state = wmState();
  for (const atom of ['_NET_WM_STATE_SKIP_TASKBAR', '_NET_WM_STATE_SKIP_PAGER', '_NET_WM_STATE_ABOVE']) {
    assert.ok(state.includes(atom), `${what}: ${atom} missing from ${state.trim()}`);
  }
};

test(`${wm}: the window stays out of the taskbar and the pager, and above the others`, () => {
  assertLauncherHints('after start-up');
});

test(`${wm}: the shortcut hides and shows the real page three times, each state held`, async () => {
  await holds(true, 'after start-up');
  const field0 = await d.find('textarea[aria-label=Prompt]');
  await d.type(field0, 'find my notes');
  const start = onScreen();
  // The pointer rests over the launcher, as a user's often does.
  xdotool('mousemove', String(start.x + 300), String(start.y + 40));
  for (let round = 1; round <= 3; round++) {
    shortcut();
    await holds(false, `round ${round} hide`);
    shortcut();
    await holds(true, `round ${round} show`);
    const now = onScreen();
    assert.deepEqual([now.x, now.y], [start.x, start.y], `round ${round}: same place`);
    await typesAtEnd(`round ${round} show`);
  }
  await snap(`e2e_window_${wm}_shortcut`);
});

// Our tray item's name on the bus, once registered.
const trayName = () => eventually(() => fs.readFileSync(registered, 'utf8').trim().split('\n')
  .map((l) => l.split(' ')[1]).filter(Boolean).pop(), 10000);

test(`${wm}: a primary click on the tray icon toggles the real page`, async () => {
  const name = await trayName();
  peer('activate', name);
  await holds(false, 'tray hide');
  peer('activate', name);
  await holds(true, 'tray show');
  await typesAtEnd('tray show');
});

test(`${wm}: shown again as the hide's blur settles, the window stays shown`, async () => {
  const name = await trayName();
  // The page hears of a focus change once it has held for 120 ms. A show
  // landing just before the hide's blur is heard, its own focus not yet
  // come, used to be hidden by the page's answer to that blur: the pause
  // between the two clicks sweeps across that moment.
  for (let ms = 95; ms <= 125; ms++) {
    peer('hideshow', name, String(ms));
    await eventually(() => onScreen().viewable, 5000)
      .catch(() => assert.fail(`shown ${ms} ms after the hide: not on screen within 5 s`));
    await sleep(300);
    assert.equal(onScreen().viewable, true, `shown ${ms} ms after the hide: hidden again`);
  }
  await holds(true, 'after the quick hides and shows');
  await typesAtEnd('after the quick hides and shows');
});

test(`${wm}: after a hide on blur with the readiness drop-down open, the window comes back where it was`, async () => {
  const before = onScreen();
  await d.click(await d.find('button[aria-label^="App health status"]'));
  await d.waitFor('!!document.querySelector("[data-testid=readiness-dropdown]")');
  // The window grows for the drop-down.
  await eventually(() => onScreen().height > before.height, 5000);
  await snap(`e2e_window_${wm}_readiness_open`);
  const open = onScreen();
  assert.deepEqual([open.x, open.y], [before.x, before.y], 'growing keeps the top');
  // The drop-down floats: the prompt stays where it was.
  const promptTop = await d.execute(`return document.querySelector('textarea[aria-label=Prompt]').getBoundingClientRect().top;`);
  assert.ok(promptTop < 80, `prompt pushed down to ${promptTop}`);

  // Another window takes the focus: a click on it (a window manager hands it
  // the focus), or, with no window manager, the focus set on it directly.
  const o = xdotool('search', '--name', '^other$').trim();
  if (wm === 'openbox') xdotool('mousemove', '120', '760', 'click', '1');
  else xdotool('windowfocus', o);
  await holds(false, 'hidden on blur');
  shortcut();
  await holds(true, 'shown again');
  const back = onScreen();
  assert.deepEqual([back.x, back.y], [before.x, before.y], 'same top-left after the hide on blur');
  await typesAtEnd('after the hide on blur');
  // Its state intact: the drop-down is still open.
  assert.equal(await d.execute('return !!document.querySelector("[data-testid=readiness-dropdown]")'), true);
});

test(`${wm}: Escape closes the readiness drop-down, an outside click too`, async () => {
  const pill = await d.find('button[aria-label^="App health status"]');
  const dropdown = 'document.querySelector("[data-testid=readiness-dropdown]")';
  if (await d.execute(`return !!${dropdown}`)) await d.click(pill);
  await d.waitFor(`!${dropdown}`);
  await d.click(pill);
  await d.waitFor(`!!${dropdown}`);
  xdotool('key', 'Escape');
  await d.waitFor(`!${dropdown}`);
  await typesAtEnd('after Escape on the drop-down');
  await d.click(pill);
  await d.waitFor(`!!${dropdown}`);
  await d.click(await d.find('textarea[aria-label=Prompt]'));
  await d.waitFor(`!${dropdown}`);
});

test(`${wm}: the prompt field takes the keyboard back when each overlay closes`, async () => {
  const menuButton = () => d.find('button[aria-label="Settings Menu"], button[aria-label="Close menu"]');
  const promptShown = 'document.querySelector("textarea[aria-label=Prompt]")';
  const cases = [
    { name: 'command menu', open: async () => d.click(await menuButton()) },
    { name: 'command library', open: async () => xdotool('key', 'ctrl+k') },
    { name: 'settings', open: async () => {
      await d.click(await menuButton());
      await d.click(await d.find('[role=menu] button:nth-of-type(3)'));
    } },
  ];
  for (const c of cases) {
    await c.open();
    await d.waitFor(`!${promptShown}`);
    xdotool('key', 'Escape');
    await d.waitFor(`!!${promptShown}`);
    await typesAtEnd(`after the ${c.name} closed`);
  }
  // Escape as the browser sends it, too.
  await d.click(await menuButton());
  await d.waitFor(`!${promptShown}`);
  await d.type(await d.find('body'), Keys.ESCAPE);
  await d.waitFor(`!!${promptShown}`);
  await typesAtEnd('after Escape sent by the driver');
});

test(`${wm}: a second start shows the running window and exits 0`, async () => {
  shortcut();
  await holds(false, 'hidden before the second start');
  const items = () => fs.readFileSync(registered, 'utf8').trim().split('\n').filter(Boolean);
  assert.equal(items().length, 1);
  const second = spawn(binary, [], { env: app.t.env, cwd: path.join(app.t.home, 'work'),
                                     stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  second.stderr.on('data', (b) => { stderr += b; });
  // It asks the running one to show and leaves, building nothing: quick on
  // an idle desktop, but a GTK start alone can pass two seconds on a loaded
  // machine, so the bound only ends a second copy that stays.
  let timer;
  const code = await Promise.race([
    new Promise((resolve) => second.once('exit', (c) => resolve(c))),
    new Promise((resolve) => { timer = setTimeout(() => resolve('still running after 20 s'), 20000); }),
  ]).finally(() => clearTimeout(timer));
  if (code !== 0) second.kill();
  assert.equal(code, 0, `second start: ${stderr}`);
  assert.equal(stderr, '');
  await holds(true, 'shown by the second start');
  await typesAtEnd('shown by the second start');
  assertLauncherHints('shown again');
  // Still one icon in the tray: the second start registered nothing.
  await sleep(300);
  assert.equal(items().length, 1, items().join('; '));
  await snap(`e2e_window_${wm}_second_start`);
});
