// The launcher under daily use in the real window: a workflow replay's
// approval card outlives the prompt run beside it, a note's answer offers no
// workflow, keys typed after closing an answer or using a quick action land
// in the prompt, the permission rows this desktop does not need carry no
// "required" mark, the readiness pill follows the tray's MCP restart, and the
// exact token count is made by the counting worker, not the page's thread.
// Keys go through the driver's key actions to whatever has the focus.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import fs from 'node:fs';
import { execFileSync } from 'node:child_process';
import { Keys } from './webdriver.mjs';
import { eventually } from './harness.mjs';
import { peer, startTrayWatcher } from './tray_watcher.mjs';
import { startAgentApp, textReply, toolReply, view, snap, clickWhenStill, cardArmed } from './agent_app.mjs';

const ADD = {
  id: 'wf-1700000000002', name: 'Add numbers', description: 'Asks before adding', icon: '➕',
  steps: [{ action: 'get-sum', params: { a: 2, b: 3 } }],
};

let app;
let tray;
before(async () => {
  tray = await startTrayWatcher();
  app = await startAgentApp(
    { globalDefault: 'ask', toolOverrides: { echo: 'auto', 'get-sum': 'ask' }, allowedPaths: [] },
    { workflows: [ADD] },
  );
});
after(async () => {
  if (app) await app.stop();
  tray?.stop();
});

const trayItem = () => eventually(() => tray.item(), 20000);

const audit = () => {
  const db = path.join(app.t.home, '.local/share/quillARK/quillark.db');
  const out = execFileSync('sqlite3', ['-json', '-cmd', '.timeout 5000', db, 'SELECT tool, decision, ok FROM audit_log ORDER BY id'], { encoding: 'utf8' });
  return out.trim() ? JSON.parse(out) : [];
};

// What has the keyboard, and the prompt's text and caret.
const focus = (d) => d.execute(`
  const f = document.querySelector('textarea[aria-label=Prompt]');
  const a = document.activeElement;
  return { inPrompt: !!f && a === f, active: a ? a.tagName + (a.getAttribute('aria-label') ? '[' + a.getAttribute('aria-label') + ']' : '') : null,
           value: f ? f.value : null, caret: f ? [f.selectionStart, f.selectionEnd] : null };`);

// The first enabled button whose text or label matches, clicked through real input.
const clickButton = (d, text) => clickWhenStill(d, `
  const [text] = arguments;
  const b = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === text || e.getAttribute('aria-label') === text);
  return b && !b.disabled ? b : null;`, [text]);

test("a replay's approval card stays when the prompt run beside it ends, and Approve finishes the replay", async () => {
  const { d, ollama } = app;
  const answer = ollama.hold();
  const field = await d.find('textarea[aria-label=Prompt]');
  await d.type(field, 'Tell me something short');
  await d.type(field, Keys.ENTER);
  await eventually(async () => (await view(d)).run?.text === 'Running…', 20000);

  // The replay starts from the workflows view while the prompt run waits for the model.
  peer('click', await trayItem(), 'Workflows');
  await d.waitFor(`!!document.querySelector('[data-testid=workflows-view] ul button')`, 20000);
  await d.click(await d.find('[data-testid=workflows-view] ul li:nth-child(1) button'));
  const card = await eventually(async () => (await view(d)).card, 20000);
  assert.equal(card.question, 'Run get-sum?');

  // The prompt run ends; back in the prompt area its answer and the replay's card stand together.
  answer(textReply('Here is **something short**.'));
  await clickButton(d, 'Close workflows');
  const after = await eventually(async () => {
    const v = await view(d);
    return v.response && v.run?.text === 'Run' && v;
  }, 20000);
  assert.equal(after.response, 'Here is something short.');
  assert.ok(after.card, 'the card is still there after the prompt run ended');
  assert.equal(after.card.question, 'Run get-sum?');
  assert.equal(audit().some((r) => r.tool === 'get-sum'), false);
  await snap('e2e_daily_replay_card_after_run');

  await cardArmed(d);
  await d.click(await d.find('[role=alertdialog] button:nth-of-type(1)'));
  await eventually(() => audit().some((r) => r.tool === 'get-sum'), 20000);
  assert.deepEqual(audit().filter((r) => r.tool === 'get-sum'), [{ tool: 'get-sum', decision: 'ask-approved', ok: 1 }]);
  assert.equal((await view(d)).card, null);
  // The replay is over: its card in the view is no longer running.
  peer('click', await trayItem(), 'Workflows');
  await eventually(() => d.execute(`const b = document.querySelector('[data-testid=workflows-view] ul li:nth-child(1) button');
    return !!b && !b.disabled && !b.querySelector('[role=progressbar]');`), 20000);
  await clickButton(d, 'Close workflows');
  await eventually(async () => (await focus(d)).inPrompt, 20000);
});

test("a note's answer offers no workflow; keys after a quick action and after closing an answer land in the prompt", async () => {
  const { d, ollama } = app;
  ollama.push(toolReply('echo', { message: 'steps of their own' }));
  ollama.push(textReply('Echoed it.'));
  // Clearing the last answer first: its close button leaves the caret in the prompt.
  await clickButton(d, 'Clear response');
  await eventually(async () => (await focus(d)).inPrompt, 10000)
    .catch(async () => assert.fail(`after closing the last answer: ${JSON.stringify(await focus(d))}`));
  await d.keys('Echo a line');
  assert.equal((await focus(d)).value, 'Echo a line');
  await d.keys(Keys.ENTER);
  const ran = await eventually(async () => {
    const v = await view(d);
    return v.response === 'Echoed it.' && v.run?.text === 'Run' && v.save.length > 0 && v;
  }, 20000);
  assert.deepEqual(ran.save, ['1 step']);

  // Typing clears the answer; emptied again, the prompt shows the quick actions.
  await eventually(async () => (await focus(d)).inPrompt, 10000);
  await d.keys(`x${Keys.BACKSPACE}`);
  await clickButton(d, 'Note');
  const filled = await eventually(async () => {
    const f = await focus(d);
    return f.inPrompt && f.value === 'remember ' && f;
  }, 10000).catch(async () => assert.fail(`after the Note action: ${JSON.stringify(await focus(d))}`));
  assert.deepEqual(filled.caret, [9, 9]);
  await d.keys('buy bread');
  assert.equal((await focus(d)).value, 'remember buy bread');
  await d.keys(Keys.ENTER);
  const noted = await eventually(async () => {
    const v = await view(d);
    return v.response?.startsWith('Remembered') && v;
  }, 10000);
  assert.match(noted.response, /^Remembered: "buy bread"\s*You now have 1 quick note\.$/);
  assert.deepEqual(noted.save, [], "the note's answer offers no workflow");
  await snap('e2e_daily_note_answer');

  await clickButton(d, 'Clear response');
  const cleared = await eventually(async () => {
    const f = await focus(d);
    return f.inPrompt && f;
  }, 10000).catch(async () => assert.fail(`after closing the answer: ${JSON.stringify(await focus(d))}`));
  assert.equal(cleared.value, '');
  await d.keys('next words');
  assert.equal((await focus(d)).value, 'next words');
  await snap('e2e_daily_typed_after_close');
  await d.keys(Keys.BACKSPACE.repeat('next words'.length));
});

test('no "required" mark beside "Not needed on Linux"; closing the settings gives the prompt the keys', async () => {
  const { d } = app;
  peer('click', await trayItem(), 'Settings…');
  const read = () => d.execute(`return [...document.querySelectorAll('ul[aria-label=Permissions] > li')].map((li) => ({
    name: li.querySelector('p span').textContent, state: li.dataset.state,
    words: li.lastElementChild.textContent.trim(), req: /^req$/i.test(li.querySelector('p span + span')?.textContent ?? '') }));`);
  const rows = await eventually(async () => {
    const r = await read();
    return r.length > 0 && r.some((x) => x.state === 'not_needed') && r;
  }, 20000);
  const notNeeded = rows.filter((r) => r.words === 'Not needed on Linux');
  assert.ok(notNeeded.length >= 3, JSON.stringify(rows));
  assert.deepEqual(notNeeded.filter((r) => r.req), []);
  // Kinds this desktop does need keep their mark.
  assert.equal(rows.find((r) => r.name === 'System Events').req, true);
  await snap('e2e_daily_permissions_no_req');

  await clickButton(d, 'Close settings');
  await eventually(async () => (await focus(d)).inPrompt, 10000)
    .catch(async () => assert.fail(`after closing the settings: ${JSON.stringify(await focus(d))}`));
  await d.keys('after settings');
  assert.equal((await focus(d)).value, 'after settings');
  await d.keys(Keys.BACKSPACE.repeat('after settings'.length));
});

// The drop-down's MCP row once the window has been shown again: [message, detail].
async function mcpRow(d) {
  const open = await d.execute(`return !!document.querySelector('[data-testid=readiness-dropdown]');`);
  if (!open) await d.click(await d.find('button[aria-label^="App health status"]'));
  return d.execute(`
    const li = document.querySelectorAll('[data-testid=readiness-dropdown] li')[1];
    return li && { pill: document.querySelector('button[aria-label^="App health status"]').textContent.trim(),
                   message: li.querySelector('p').textContent,
                   detail: li.querySelector('[data-testid=check-detail]')?.textContent ?? null };`);
}

// A screenshot once the window is on screen again.
async function snapShown(d, name) {
  await eventually(async () => (await d.settle('window.quillark.window.isVisible()')).value, 10000).catch(() => {});
  await snap(name);
}

// The tray's restart reports nothing: the back end's own report says when it is over.
async function restartAndShowAgain(d, done) {
  const item = await trayItem();
  peer('click', item, 'Restart MCP Servers');
  await eventually(async () => done((await d.settle('window.quillark.invoke("health_check")')).value?.mcp), 60000);
  peer('click', item, 'Hide quillARK');
  await eventually(async () => !(await d.settle('window.quillark.window.isVisible()')).value, 10000);
  peer('click', item, 'Show quillARK  (Ctrl+Shift+Space)');
  await eventually(async () => (await d.settle('window.quillark.window.isVisible()')).value, 10000)
    .catch(() => assert.fail('the window did not show again after the restart'));
}

test("the pill's MCP line follows the tray's restart: a broken configuration, then a mended one", async () => {
  const { d, t } = app;
  const config = path.join(t.home, 'work', 'mcp-servers', 'config.json');
  const good = fs.readFileSync(config, 'utf8');
  const first = await eventually(() => mcpRow(d), 20000);
  assert.match(first.message, /^1\/1 started · \d+ tools$/);
  assert.equal(first.pill, 'Ready');

  fs.writeFileSync(config, good.replace(/}$/, ',}'));
  await restartAndShowAgain(d, (m) => m && m.startError !== '');
  const broken = await eventually(async () => {
    const r = await mcpRow(d);
    return r?.detail && r;
  }, 30000).catch(async () => assert.fail(`after the broken restart: ${JSON.stringify(await mcpRow(d))}, ` +
    `visible: ${JSON.stringify((await d.settle('window.quillark.window.isVisible()')).value)}, ${await d.execute('return document.visibilityState;')}`));
  assert.equal(broken.pill, 'Issues');
  assert.match(broken.message, /^0\/1 started · \d+ tools$/);
  assert.match(broken.detail, /^Failed to parse config: .+ \(in (.+)\)$/);
  assert.equal(/\(in (.+)\)$/.exec(broken.detail)[1], fs.realpathSync(config));
  await snapShown(d, 'e2e_daily_readiness_broken_after_restart');

  fs.writeFileSync(config, good);
  await restartAndShowAgain(d, (m) => m && m.startError === '' && m.serversStarted === 1);
  const mended = await eventually(async () => {
    const r = await mcpRow(d);
    return r?.pill === 'Ready' && r;
  }, 30000).catch(async () => assert.fail(`after the mended restart: ${JSON.stringify(await mcpRow(d))}, ` +
    `visible: ${JSON.stringify((await d.settle('window.quillark.window.isVisible()')).value)}, ${await d.execute('return document.visibilityState;')}`));
  assert.match(mended.message, /^1\/1 started · \d+ tools$/);
  assert.equal(mended.detail, null);
  await snapShown(d, 'e2e_daily_readiness_mended_after_restart');
  await d.click(await d.find('button[aria-label^="App health status"]'));
  await eventually(async () => !(await d.execute(`return !!document.querySelector('[data-testid=readiness-dropdown]');`)), 10000);
});

test("the exact token count comes from the counting worker: the page's own thread never loads the tokenizer", async () => {
  const { d } = app;
  // What the page's own scripts import, read from the window's scheme: the entry and its chunks
  // name the worker, never the tokenizer chunk; only the worker names it.
  const scripts = (await d.settle(`(async () => {
    const get = async (u) => ({ url: u, text: await (await fetch(u)).text() });
    const entry = await get(document.querySelector('script[type=module]').src);
    const names = (t) => [...new Set([...t.matchAll(/[\\w.-]+-[\\w-]{8}\\.js/g)].map((m) => m[0]))];
    const chunks = await Promise.all(names(entry.text).map((n) => get(new URL('assets/' + n, location.href).href)));
    return [entry, ...chunks].map((s) => ({ url: s.url, names: names(s.text) }));
  })()`)).value;
  const tokenizer = (n) => /^o200k-/.test(n);
  const worker = scripts.find((x) => /\/assets\/countWorker-[^/]+\.js$/.test(x.url));
  assert.ok(worker, JSON.stringify(scripts));
  assert.ok(scripts[0].url.startsWith('quillark://app/'), scripts[0].url);
  assert.deepEqual(scripts.filter((x) => x !== worker && x.names.some(tokenizer)).map((x) => x.url), []);
  assert.equal(worker.names.filter(tokenizer).length, 1, JSON.stringify(worker));

  // And the worker loads and runs under the window's own scheme: the estimate turns exact.
  const field = await d.find('textarea[aria-label=Prompt]');
  await d.type(field, 'hello world');
  // "hello world" is 2 tokens in o200k_base; the rough count says 3.
  const pill = () => d.execute(`return document.querySelector('[data-testid=estimate]')?.textContent ?? null;`);
  await eventually(async () => (await pill())?.startsWith('~2 tokens'), 20000)
    .catch(async () => assert.fail(`the estimate reads ${JSON.stringify(await pill())}; the prompt holds ` +
      `${JSON.stringify(await d.execute(`return document.querySelector('textarea[aria-label=Prompt]')?.value ?? null;`))}, ` +
      `visible: ${JSON.stringify((await d.settle('window.quillark.window.isVisible()')).value)}, ${await d.execute('return document.visibilityState;')}`));
  await snapShown(d, 'e2e_daily_exact_count');
  await d.keys(Keys.BACKSPACE.repeat('hello world'.length));
});
