// Every view in a window that the screen limits (QUILL_SCREEN: laptops'
// 1280x720 and 1366x768, a full-HD 1920x1080), on a bare display and under openbox
// (QUILL_WM): the launcher's header and the view's own header are drawn inside
// the window and stay there when the wheel scrolls the view's body; the
// readiness drop-down is gone once one of its buttons opened a view; a
// settings tab opens at its top after another was scrolled; the keys typed
// after saving a workflow land in the prompt. Wheel and keys are real X input.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { eventually, sleep, startApp, windowOrigin } from './harness.mjs';
import { peer, startTrayWatcher } from './tray_watcher.mjs';
import { startAgentApp, textReply, toolReply, snap, clickWhenStill, view } from './agent_app.mjs';
import { firstStartHome } from './onboarding_view.mjs';

const wm = process.env.QUILL_WM ? 'openbox' : 'bare';
const [SCREEN_W, SCREEN_H] = (process.env.QUILL_SCREEN ?? '1280x1024').split('x').map(Number);
const tag = `${SCREEN_W}x${SCREEN_H}_${wm}`;
const MAX_HEIGHT = Math.floor(SCREEN_H * 0.6);
const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' });

// More cards than the wide window holds at either size.
const WORKFLOWS = Array.from({ length: 12 }, (_, i) => ({
  id: `wf-17000000000${String(i).padStart(2, '0')}`, name: `Workflow ${i + 1}`, description: 'Says hello through MCP', icon: '🔊',
  steps: [{ action: 'echo', params: { message: `hello ${i + 1}` } }],
}));
const LONG_ANSWER = Array.from({ length: 60 }, (_, i) => `Line ${i + 1} of a long answer.`).join('\n\n');

let tray;
let app;
let first;
let firstDriver;
before(async () => {
  tray = await startTrayWatcher();
  app = await startAgentApp(
    { globalDefault: 'ask', toolOverrides: { echo: 'auto' }, allowedPaths: [] },
    { workflows: WORKFLOWS },
  );
});
after(async () => {
  if (app) await app.stop();
  if (firstDriver) await firstDriver.stop();
  if (first) {
    await first.keyring.stop();
    first.t.cleanup();
  }
  tray?.stop();
});

// Boxes of the named elements (CSS, or XPath from "//"), where the element at
// each one's centre belongs to it (nothing covers it), the scroll position of
// the nearest scrolling box around `scroller`, and the window's size as the
// page and as the shell have it.
async function look(d, parts, scroller = null) {
  const page = await d.execute(`
    const [parts, scroller] = arguments;
    const find = (s) => s.startsWith('//') || s.startsWith('(//')
      ? document.evaluate(s, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue
      : document.querySelector(s);
    const box = (s) => {
      const e = find(s);
      if (!e) return null;
      const r = e.getBoundingClientRect();
      const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return { top: Math.round(r.top), bottom: Math.round(r.bottom), left: Math.round(r.left), right: Math.round(r.right),
               uncovered: !!at && (e === at || e.contains(at)) };
    };
    const scrolling = (() => {
      for (let e = scroller && find(scroller); e; e = e.parentElement) {
        const y = getComputedStyle(e).overflowY;
        if ((y === 'auto' || y === 'scroll') && e.scrollHeight > e.clientHeight + 1) {
          const r = e.getBoundingClientRect();
          return { top: e.scrollTop, max: e.scrollHeight - e.clientHeight, centre: [r.left + r.width / 2, r.top + r.height / 2],
                   testid: e.dataset.testid ?? e.getAttribute('role') ?? e.tagName };
        }
      }
      return null;
    })();
    return { width: window.innerWidth, height: window.innerHeight,
             boxes: Object.fromEntries(Object.entries(parts).map(([k, s]) => [k, box(s)])), scrolling };`, [parts, scroller]);
  const shell = (await d.settle('window.quillark.window.innerSize()')).value;
  return { ...page, shell };
}

// The look once the parts are there and the window has held its size for half a second.
async function settledLook(d, parts, scroller) {
  let before;
  let since = 0;
  return eventually(async () => {
    const v = await look(d, parts, scroller);
    const now = JSON.stringify(v);
    if (now !== before) since = Date.now();
    const still = now === before && Date.now() - since >= 500
      && v.shell.height === v.height && v.shell.width === v.width && Object.values(v.boxes).every(Boolean);
    before = now;
    return still && v;
  }, 30000).catch(async () => assert.fail(`never settled: ${JSON.stringify(await look(d, parts, scroller))}`));
}

// Each part drawn inside the window, uncovered, and the window inside the screen.
function assertOnScreen(v, what) {
  for (const [name, b] of Object.entries(v.boxes)) {
    assert.ok(b.top >= 0 && b.bottom <= v.height && b.left >= 0 && b.right <= v.width,
              `${what}: ${name} is drawn at ${JSON.stringify(b)} in a window of ${v.width}x${v.height}`);
    assert.ok(b.uncovered, `${what}: ${name} is covered`);
  }
  const o = windowOrigin();
  assert.ok(o.y >= 0 && o.y + v.height <= SCREEN_H && o.x >= 0 && o.x + v.width <= SCREEN_W,
            `${what}: the window at ${JSON.stringify(o)}, ${v.width}x${v.height}, leaves the ${SCREEN_W}x${SCREEN_H} screen`);
  assert.ok(v.height <= MAX_HEIGHT, `${what}: the window is ${v.height} high, above 60 % of the screen`);
}

// Wheel turns over the scrolling box (real X input), then the look once the
// scrolling has come to rest. Up, it turns more than enough to reach the top.
async function wheel(d, v, parts, scroller, down = true) {
  assert.ok(v.scrolling, `nothing scrolls around ${scroller}`);
  const o = windowOrigin();
  xdotool('mousemove', String(Math.round(o.x + v.scrolling.centre[0])), String(Math.round(o.y + v.scrolling.centre[1])));
  xdotool('click', '--repeat', down ? '8' : '40', '--delay', '40', down ? '5' : '4');
  let last;
  let since = 0;
  return eventually(async () => {
    const now = await look(d, parts, scroller);
    const moved = down ? now.scrolling?.top > 0 : now.scrolling?.top === 0;
    if (JSON.stringify(now) !== JSON.stringify(last)) since = Date.now();
    last = now;
    return moved && Date.now() - since >= 400 && now;
  }, 15000).catch(async () => assert.fail(`the wheel did not scroll ${scroller}: ${JSON.stringify(await look(d, parts, scroller))}`));
}

// The header row above every view.
const LAUNCHER_HEADER = { menu: 'button[aria-label="Settings Menu"], button[aria-label="Close menu"]', hide: 'button[aria-label="Hide Window"]' };

async function headersStay(d, name, parts, scroller) {
  const all = { ...LAUNCHER_HEADER, ...parts };
  const shown = await settledLook(d, all, scroller);
  await snap(`e2e_view_fit_${name}-${tag}`);
  assertOnScreen(shown, `${name}, as opened`);
  if (!shown.scrolling) return shown;
  const scrolled = await wheel(d, shown, all, scroller);
  assertOnScreen(scrolled, `${name}, scrolled by the wheel`);
  assert.deepEqual(scrolled.boxes, shown.boxes, `${name}: the headers moved with the wheel`);
  const back = await wheel(d, scrolled, all, scroller, false);
  assert.deepEqual(back.boxes, shown.boxes, `${name}: the headers moved with the wheel back`);
  return shown;
}

// Back to the bare prompt area, whatever an earlier test left open.
async function reset(d) {
  const clean = `!!document.querySelector('textarea[aria-label=Prompt]') && !document.querySelector('[data-testid=response]')
                 && !document.querySelector('[data-testid=readiness-dropdown]')`;
  for (let i = 0; i < 5 && !(await d.execute(`return ${clean};`)); i++) {
    xdotool('key', 'Escape');
    await d.waitFor(clean, 1000).catch(() => {});
  }
}

const field = (d) => d.execute(`const f = document.querySelector('textarea[aria-label=Prompt]');
  return f && { value: f.value, focused: document.activeElement === f };`);

test(`${tag}: the workflows view keeps its header on top; its cards scroll under it`, async () => {
  const { d } = app;
  await reset(d);
  peer('click', await eventually(() => tray.item(), 20000), 'Workflows');
  await d.waitFor(`document.querySelectorAll('[data-testid=workflows-view] ul button').length === ${WORKFLOWS.length}`, 20000);
  const v = await headersStay(d, 'workflows', {
    title: '//h2[normalize-space()="Quick Workflows"]',
    refresh: 'button[aria-label="Refresh workflows"]',
    close: 'button[aria-label="Close workflows"]',
  }, '[data-testid=workflows-view] ul');
  assert.equal(v.width, 800);
  assert.equal(v.height, Math.min(600, MAX_HEIGHT));
  assert.ok(v.scrolling, 'twelve cards fit without scrolling?');
  await clickWhenStill(d, `return document.querySelector('button[aria-label="Close workflows"]');`);
  await eventually(async () => (await field(d))?.focused, 10000);
  await eventually(async () => (await d.settle('window.quillark.window.innerSize()')).value.width === 600, 10000);
});

test(`${tag}: the settings panel keeps its header and tabs; a tab opens at its top after another was scrolled`, async () => {
  const { d } = app;
  await reset(d);
  peer('click', await eventually(() => tray.item(), 20000), 'Settings…');
  await d.waitFor(`!!document.querySelector('ul[aria-label=Permissions] > li')`, 20000);
  const parts = {
    title: '//h2[normalize-space()="Settings"]',
    close: 'button[aria-label="Close settings"]',
    general: '//button[@role="tab"][normalize-space()="General"]',
    history: '//button[@role="tab"][normalize-space()="History"]',
    footer: '//span[normalize-space()="Click category to filter • ESC Close"]',
  };
  const shown = await headersStay(d, 'settings', parts, '[role=tabpanel]');
  assert.ok(shown.scrolling, 'the Permissions tab fits without scrolling?');
  // Permissions scrolled down; General opens with its first field in view.
  const scrolled = await wheel(d, shown, parts, '[role=tabpanel]');
  assert.ok(scrolled.scrolling.top > 0);
  await clickWhenStill(d, `return [...document.querySelectorAll('[role=tab]')].find((t) => t.textContent.trim() === 'General');`);
  const general = await settledLook(d, { ...parts, provider: '[role=group][aria-label="AI Provider"]', panel: '[role=tabpanel][aria-label=General]' }, '[role=tabpanel]');
  assertOnScreen(general, 'the General tab after Permissions was scrolled');
  assert.ok(general.boxes.provider.top >= general.boxes.panel.top && general.boxes.provider.bottom <= general.boxes.panel.bottom,
            `AI Provider at ${JSON.stringify(general.boxes.provider)} is outside the tab's area ${JSON.stringify(general.boxes.panel)}`);
  assert.equal(general.scrolling?.top ?? 0, 0);
  await snap(`e2e_view_fit_settings-general-${tag}`);
  await clickWhenStill(d, `return document.querySelector('button[aria-label="Close settings"]');`);
  await eventually(async () => (await field(d))?.focused, 10000);
});

test(`${tag}: the command library keeps its header and search field; its list scrolls`, async () => {
  const { d } = app;
  await reset(d);
  xdotool('key', '--clearmodifiers', 'ctrl+k');
  await d.waitFor(`!!document.querySelector('[data-testid=command-library]')`, 10000);
  await headersStay(d, 'library', {
    title: '//span[starts-with(normalize-space(), "Test Commands Library")]',
    footer: '//span[contains(., "Navigate") and contains(., "ESC Close")]',
    close: 'button[aria-label="Close library"]',
    search: 'input[aria-label="Search commands"]',
  }, '[role=listbox][aria-label=Commands]');
  xdotool('key', 'Escape');
  await d.waitFor(`!document.querySelector('[data-testid=command-library]')`, 10000);
});

test(`${tag}: a long answer scrolls under the header and the prompt`, async () => {
  const { d, ollama } = app;
  await reset(d);
  ollama.push(textReply(LONG_ANSWER));
  await eventually(async () => (await field(d))?.focused, 10000);
  xdotool('type', '--delay', '20', 'a long answer please');
  xdotool('key', 'Return');
  await d.waitFor(`!!document.querySelector('[data-testid=response]')`, 30000);
  const v = await headersStay(d, 'answer', {
    prompt: 'textarea[aria-label=Prompt]',
    clear: 'button[aria-label="Clear response"]',
  }, '[data-testid=response-scroll] p');
  assert.ok(v.scrolling, 'the long answer fits without scrolling?');
  await clickWhenStill(d, `return document.querySelector('button[aria-label="Clear response"]');`);
});

test(`${tag}: keys typed after "Saved as workflow" land in the prompt`, async () => {
  const { d, ollama } = app;
  await reset(d);
  ollama.push(toolReply('echo', { message: 'a step to save' }));
  ollama.push(textReply('Echoed it.'));
  await eventually(async () => (await field(d))?.focused, 10000);
  xdotool('type', '--delay', '20', 'echo something');
  xdotool('key', 'Return');
  await eventually(async () => (await view(d)).save.length > 0, 30000)
    .catch(async () => assert.fail(`no Save as workflow: ${JSON.stringify(await view(d))}, the tool said ${JSON.stringify(ollama.chats.at(-1)?.messages.filter((m) => m.role === "tool"))}`));
  await clickWhenStill(d, `return [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Save as workflow');`);
  await d.waitFor(`document.activeElement?.placeholder === 'Workflow name'`, 10000);
  xdotool('type', '--delay', '20', 'My echo');
  xdotool('key', 'Return');
  await d.waitFor(`[...document.querySelectorAll('p')].some((p) => p.textContent.trim() === 'Saved as workflow')`, 10000);
  const saved = path.join(app.t.home, '.local/share/quillARK/workflows');
  await eventually(() => fs.readdirSync(saved).some((f) => JSON.parse(fs.readFileSync(path.join(saved, f), 'utf8')).name === 'My echo'), 10000);
  xdotool('type', '--delay', '20', 'next words');
  const typed = await eventually(async () => {
    const f = await field(d);
    return f?.value === 'next words' && f;
  }, 10000).catch(async () => assert.fail(`after saving: ${JSON.stringify(await field(d))}, active: ${
    await d.execute('return document.activeElement?.outerHTML.slice(0, 120) ?? null;')}`));
  assert.equal(typed.focused, true);
  await snap(`e2e_view_fit_saved-then-typed-${tag}`);
  await app.stop();
  app = null;
});

// A first start with a settings file that does not read: the wizard opens by
// itself; the drop-down offers both Set up (no provider) and Open Settings (the file).
test(`${tag}: the wizard keeps its dots, Skip and its buttons in the window at every step`, async () => {
  first = await firstStartHome();
  const dir = path.join(first.t.home, '.local/share/quillARK');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'settings.json'), '{"provider": "openai",');
  firstDriver = await startApp(first.t.env, first.work);
  const d = firstDriver;
  await d.waitFor(`document.querySelector('[data-testid=onboarding]')?.dataset.step === 'welcome'`, 60000);
  const parts = {
    dots: '[data-testid=step-dots]',
    skip: '//section[@data-testid="onboarding"]//button[normalize-space()="Skip"]',
    back: '//section[@data-testid="onboarding"]//button[normalize-space()="Back"]',
    primary: '(//section[@data-testid="onboarding"]//button)[last()]',
  };
  await headersStay(d, 'wizard-welcome', parts, '[data-testid=onboarding] h2');
  await clickWhenStill(d, `return [...document.querySelectorAll('[data-testid=onboarding] button')].find((b) => b.textContent.trim() === 'Continue');`);
  await d.waitFor(`document.querySelector('[data-testid=onboarding]')?.dataset.step === 'provider'`, 10000);
  await headersStay(d, 'wizard', parts, '[data-testid=onboarding] label');
  await clickWhenStill(d, `return [...document.querySelectorAll('[data-testid=onboarding] button')].find((b) => b.textContent.trim() === 'Skip');`);
  await d.waitFor(`!document.querySelector('[data-testid=onboarding]')`, 10000);
});

// Opens the drop-down, presses the named button in the named row, and returns what is on screen then.
async function dropDownFix(d, row, button, opens, parts) {
  const dropdown = `document.querySelector('[data-testid=readiness-dropdown]')`;
  await clickWhenStill(d, `return document.querySelector('button[aria-label^="App health status"]');`);
  await d.waitFor(`!!${dropdown}`, 10000);
  await clickWhenStill(d, `const [row, button] = arguments;
    const li = [...document.querySelectorAll('[data-testid=readiness-dropdown] li')].find((l) => l.textContent.includes(row));
    return li && [...li.querySelectorAll('button')].find((b) => b.textContent.trim() === button);`, [row, button]);
  await d.waitFor(`!!document.querySelector('${opens}')`, 10000);
  const v = await settledLook(d, { ...LAUNCHER_HEADER, ...parts });
  assert.equal(await d.execute(`return !!${dropdown};`), false, `the drop-down stayed over the view after ${row} → ${button}`);
  assert.equal(await d.execute(`return document.querySelector('button[aria-label^="App health status"]').getAttribute('aria-expanded');`), 'false');
  assertOnScreen(v, `${row} → ${button}`);
  return v;
}

test(`${tag}: the drop-down closes after its Set up and its Open Settings`, async () => {
  const d = firstDriver;
  await dropDownFix(d, 'Provider', 'Set up', '[data-testid=onboarding]', {
    skip: '//section[@data-testid="onboarding"]//button[normalize-space()="Skip"]',
  });
  await snap(`e2e_view_fit_dropdown-setup-${tag}`);
  await clickWhenStill(d, `return [...document.querySelectorAll('[data-testid=onboarding] button')].find((b) => b.textContent.trim() === 'Skip');`);
  await d.waitFor(`!document.querySelector('[data-testid=onboarding]')`, 10000);

  await dropDownFix(d, 'Settings file', 'Open Settings', '[data-testid=settings-panel]', {
    banner: '[role=tabpanel] [data-notice=warn]',
    close: 'button[aria-label="Close settings"]',
  });
  await snap(`e2e_view_fit_dropdown-settings-${tag}`);
  await clickWhenStill(d, `return document.querySelector('button[aria-label="Close settings"]');`);
  await d.waitFor(`!document.querySelector('[data-testid=settings-panel]')`, 10000);
  await sleep(100);
});
