// The workflows view in the real window: the tray's "Workflows" entry opens
// it wide, a card replays a stored workflow through server-everything with
// the real policy and audit log, and an "ask" step's approval card shows
// over the view.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { eventually } from './harness.mjs';
import { peer, startTrayWatcher } from './tray_watcher.mjs';
import { startAgentApp, snap, cardArmed } from './agent_app.mjs';

const ECHO = {
  id: 'wf-1700000000001', name: 'Echo a line', description: 'Says hello through MCP', icon: '🔊',
  steps: [{ action: 'echo', params: { message: 'hello from a card' } }],
};
const ADD = {
  id: 'wf-1700000000002', name: 'Add numbers', description: 'Asks before adding', icon: '➕', hotkey: 'ctrl+alt+a',
  steps: [{ action: 'get-sum', params: { a: 2, b: 3 } }],
};

let app;
let tray;
before(async () => {
  tray = await startTrayWatcher();
  app = await startAgentApp(
    { globalDefault: 'ask', toolOverrides: { echo: 'auto', 'get-sum': 'ask' }, allowedPaths: [] },
    { workflows: [ECHO, ADD] },
  );
});
after(async () => {
  if (app) await app.stop();
  tray?.stop();
});

const trayItem = () => tray.item();

// The audit rows, oldest first, read from the store file as a user would.
const audit = () => {
  const db = path.join(app.t.home, '.local/share/quillARK/quillark.db');
  const out = execFileSync('sqlite3', ['-json', '-cmd', '.timeout 5000', db, 'SELECT tool, decision, server, ok FROM audit_log ORDER BY id'], { encoding: 'utf8' });
  return out.trim() ? JSON.parse(out) : [];
};

// Clicks the card through the driver's real input events.
async function clickCard(d, name) {
  const i = (await cards(d)).findIndex((c) => c.text.includes(name));
  assert.ok(i >= 0, name);
  await d.click(await d.find(`[data-testid=workflows-view] ul li:nth-child(${i + 1}) button`));
}
const cardNamed = async (d, name) => (await cards(d)).find((c) => c.text.includes(name));

const cards = (d) => d.execute(`
  return [...document.querySelectorAll('[data-testid=workflows-view] ul button')].map((b) => ({
    text: b.textContent, disabled: b.disabled, running: !!b.querySelector('[role=progressbar]'),
    failure: b.querySelector('[role=alert]')?.textContent ?? null,
  }));`);

let placedAt;
test("the tray's Workflows entry opens the view 800 px wide with the stored workflows", async () => {
  const { d } = app;
  const item = await eventually(trayItem, 10000);
  placedAt = (await d.settle('window.quillark.window.outerPosition()')).value;
  peer('click', item, 'Workflows');
  await d.waitFor(`!!document.querySelector('[data-testid=workflows-view] ul button')`, 10000);
  const size = await eventually(async () => {
    const s = (await d.settle('window.quillark.window.innerSize()')).value;
    return s.width === 800 && s;
  }, 10000);
  // 60 % of the 1024 px high screen is 614, so the smaller, 600, holds.
  assert.deepEqual(size, { width: 800, height: 600 });
  // The page centres the window right after the resize, as a second request.
  const centred = { x: (1280 - 800) / 2, y: (1024 - 600) / 2 };
  let pos;
  await eventually(async () => {
    pos = (await d.settle('window.quillark.window.outerPosition()')).value;
    return pos.x === centred.x && pos.y === centred.y;
  }, 10000).catch(() => {});
  assert.deepEqual(pos, centred);
  // In the order the folder lists them.
  assert.deepEqual((await cards(d)).map((c) => c.text).sort(), [
    '➕Add numbersAsks before adding1 stepsctrl+alt+a',
    '🔊Echo a lineSays hello through MCP1 steps',
  ]);
  await snap('e2e_workflows_view');
});

test('a card replays its workflow through a real MCP tool and the step is audited', async () => {
  const { d } = app;
  // A replay asked before server-everything has listed its tools finds no `echo`.
  await eventually(async () => {
    const listing = (await d.settle('window.quillark.invoke("list_mcp_tools")')).value;
    return typeof listing === 'string' && JSON.parse(listing).everything?.tools?.some((t) => t.name === 'echo');
  }, 60000);
  await clickCard(d, 'Echo a line');
  await eventually(async () => audit().some((r) => r.tool === 'echo'), 20000);
  await eventually(async () => (await cards(d)).every((c) => !c.running), 10000);
  assert.deepEqual(audit(), [{ tool: 'echo', decision: 'auto', server: 'everything', ok: 1 }]);
  const echo = await cardNamed(d, 'Echo a line');
  assert.equal(echo.failure, null);
  assert.equal(echo.disabled, false);
});

test('an "ask" step shows the approval card over the view and runs after Approve', async () => {
  const { d } = app;
  await clickCard(d, 'Add numbers');
  const card = await eventually(() => d.execute(`
    const c = document.querySelector('[role=alertdialog]');
    if (!c) return null;
    const r = c.getBoundingClientRect();
    return { question: c.querySelector('p').textContent, top: r.top, bottom: r.bottom, height: window.innerHeight,
             view: !!document.querySelector('[data-testid=workflows-view]') };`), 20000);
  assert.equal(card.question, 'Run get-sum?');
  assert.equal(card.view, true);
  assert.ok(card.top >= 0 && card.bottom <= card.height, 'the card is inside the window');
  assert.equal((await cardNamed(d, 'Add numbers')).running, true);
  // Nothing ran yet: the replay waits for the answer.
  assert.equal(audit().some((r) => r.tool === 'get-sum'), false);
  await snap('e2e_workflows_approval');

  await cardArmed(d);
  await d.click(await d.find('[role=alertdialog] button:nth-of-type(1)'));
  await eventually(async () => audit().some((r) => r.tool === 'get-sum'), 20000);
  await eventually(async () => (await cards(d)).every((c) => !c.running), 10000);
  assert.deepEqual(audit().at(-1), { tool: 'get-sum', decision: 'ask-approved', server: 'everything', ok: 1 });
  assert.equal(await d.execute(`return document.querySelector('[role=alertdialog]');`), null);
  assert.equal((await cardNamed(d, 'Add numbers')).failure, null);
  await snap('e2e_workflows_approved');
});

test('closing the view puts the window back where it stood before it opened', async () => {
  const { d } = app;
  await d.click(await d.find('button[aria-label="Close workflows"]'));
  await eventually(async () => (await d.settle('window.quillark.window.innerSize()')).value.width === 600, 10000);
  const pos = await eventually(async () => {
    const p = (await d.settle('window.quillark.window.outerPosition()')).value;
    return p.x === placedAt.x && p.y === placedAt.y && p;
  }, 10000).catch(async () => (await d.settle('window.quillark.window.outerPosition()')).value);
  assert.deepEqual(pos, placedAt);
});
