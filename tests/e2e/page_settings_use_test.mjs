// The settings panel as a user works in it, in the real window: form controls
// drawn dark like the panel, and what a tab shows surviving a switch to
// another tab and back (it lasts until the panel closes).
import { execFileSync } from 'node:child_process';
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, windowOrigin } from './harness.mjs';
import { startAgentApp, snap, textReply, view } from './agent_app.mjs';
import { Keys } from './webdriver.mjs';

let app;
before(async () => {
  app = await startAgentApp({ globalDefault: 'ask', toolOverrides: { write_file: 'deny' }, allowedPaths: [] });
  // One run of our own for the History tab (the start sends no prompt when
  // no server offers the application tools).
  app.ollama.push(textReply('Done.'));
  const field = await app.d.find('textarea[aria-label=Prompt]');
  await app.d.type(field, 'Say done');
  await app.d.type(field, Keys.ENTER);
  await eventually(async () => {
    const v = await view(app.d);
    return v.response?.includes('Done.') && v.run?.text === 'Run';
  }, 20000);
});
after(async () => {
  if (app) await app.stop();
});

const d = () => app.d;
const panelText = () => d().execute(`return document.querySelector('[data-testid=settings-panel]')?.innerText ?? null;`);
async function clickText(css, text) {
  await eventually(() => d().execute(`
    const [css, text] = arguments;
    document.querySelectorAll('[data-e2e]').forEach((x) => x.removeAttribute('data-e2e'));
    const el = [...document.querySelectorAll(css)].find((e) => e.textContent.trim() === text);
    if (el) el.setAttribute('data-e2e', '1');
    return !!el;`, [css, text]), 10000);
  await d().click(await d().find('[data-e2e="1"]'));
}
const tab = (name) => clickText('[role=tab]', name);


// The share of light pixels in a box of a screenshot (a glyph drawn on a dark control is a few).
function lightShare(file, x, y, width, height) {
  const raw = execFileSync('convert', [file, '-crop', `${width}x${height}+${x}+${y}`, '-depth', '8', 'rgb:-']);
  let light = 0;
  for (let i = 0; i < raw.length; i += 3) if (Math.max(raw[i], raw[i + 1], raw[i + 2]) > 160) light++;
  return light / (raw.length / 3);
}

test('number fields and their spin buttons are dark like the panel', async () => {
  await d().click(await d().find('button[aria-label="Settings Menu"]'));
  await clickText('[role=menuitem]', 'SettingsConfigure quillARK');
  await eventually(async () => (await panelText()) !== null, 20000);
  await tab('General');
  await eventually(() => d().execute(`
    const f = document.querySelector('input[type=number]');
    if (!f) return false;
    f.focus();
    f.scrollIntoView({ block: 'center' });
    return true;`), 10000);
  const file = await snap('e2e_settings_dark_controls');
  const r = await d().execute(`
    const b = document.querySelector('input[type=number]').getBoundingClientRect();
    return { left: b.left, top: b.top, width: b.width, height: b.height };`);
  const o = windowOrigin();
  // The spin buttons sit in the field's last 30 px; the field's own middle is its background.
  const y = Math.round(o.y + r.top + r.height / 2);
  for (const [what, x0, width] of [['spin buttons', r.left + r.width - 30, 28], ['field', r.left + r.width / 2, 4]]) {
    const share = lightShare(file, Math.round(o.x + x0), y - 4, width, 9);
    assert.ok(share < 0.15, `${what} drawn light: ${Math.round(share * 100)} % light pixels`);
  }
});

const value = (label) => d().execute(`return document.querySelector('input[aria-label="${label}"]')?.value ?? null;`);
const updateLine = () => d().execute(`return document.querySelector('[data-testid=update-state]')?.textContent ?? null;`);
const expandedRun = () => d().execute(`return document.querySelector('[aria-label=Runs] [aria-expanded=true]')?.textContent ?? null;`);

test('half-typed fields, the update line and the expanded run survive switching tabs', async () => {
  await tab('Security');
  await d().type(await d().find('input[aria-label="Tool name"]'), 'write_fi');
  await d().type(await d().find('input[aria-label="Path to allow"]'), '/srv/da');
  await tab('General');
  await clickText('button', 'Check for updates');
  await eventually(async () => (await updateLine()) === 'Updates are not configured for this build', 20000);
  await tab('History');
  // The run made at the start is in the history.
  const first = await eventually(() => d().execute(
    `return document.querySelector('[aria-label=Runs] button')?.textContent.trim() || null;`), 10000);
  await clickText('[aria-label=Runs] button', first);
  const run = await eventually(expandedRun, 10000);

  await tab('Security');
  assert.equal(await value('Tool name'), 'write_fi');
  assert.equal(await value('Path to allow'), '/srv/da');
  await snap('e2e_settings_tab_switch_security');
  await tab('General');
  assert.equal(await updateLine(), 'Updates are not configured for this build');
  await tab('History');
  assert.equal(await eventually(expandedRun, 10000), run);
  await snap('e2e_settings_tab_switch_history');
});
