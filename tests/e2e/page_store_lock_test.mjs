// The real window while another program holds quillark.db locked (the
// sqlite3 program inside BEGIN EXCLUSIVE): a note is not told as remembered,
// a History delete says why it failed, and switching settings tabs a few
// seconds apart never holds the main loop for the lock's second again. The
// page measures the main loop as the longest answer to a cheap command
// asked every 20 ms. Once the lock is gone the store works, and the rows
// stored are the rows the window counted.
import { spawn, execFileSync } from 'node:child_process';
import path from 'node:path';
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Keys } from './webdriver.mjs';
import { eventually, sleep } from './harness.mjs';
import { startAgentApp, textReply, view, snap } from './agent_app.mjs';

const BUSY = 'The local store is busy: another program has quillark.db open. Try again.';

let app;
before(async () => {
  app = await startAgentApp({ globalDefault: 'auto', toolOverrides: {}, allowedPaths: [] });
});
after(async () => {
  if (app) await app.stop();
});

const dbFile = () => path.join(app.t.home, '.local/share/quillARK/quillark.db');
const sql = (text) => execFileSync('sqlite3', ['-batch', '-cmd', '.timeout 10000', dbFile()], { input: text }).toString();

// The sqlite3 program on the store, told what to run; resolves once it has printed `marker`.
function sqlite3Program() {
  const child = spawn('sqlite3', ['-batch', '-cmd', '.timeout 10000', dbFile()]);
  let out = '';
  child.stdout.on('data', (b) => { out += b.toString(); });
  const run = async (text, marker) => {
    child.stdin.write(text);
    await eventually(() => out.includes(marker), 20000);
  };
  return { run, end: () => { child.stdin.end(); } };
}

// The element matching `css` whose trimmed text matches `re`, marked for the driver.
async function byText(css, re, timeoutMs = 10000) {
  await eventually(() => app.d.execute(`
    const [css, re] = arguments;
    const el = [...document.querySelectorAll(css)].find((e) => new RegExp(re).test(e.textContent.trim()));
    document.querySelectorAll('[data-e2e]').forEach((x) => x.removeAttribute('data-e2e'));
    if (!el) return false;
    el.setAttribute('data-e2e', '1');
    return true;`, [css, re.source]), timeoutMs);
  return app.d.find('[data-e2e="1"]');
}
const click = async (css, re) => app.d.click(await byText(css, re));
const panelText = () => app.d.execute(`return document.querySelector('[data-testid=settings-panel]')?.innerText ?? null;`);

async function submit(text) {
  const field = await app.d.find('textarea[aria-label=Prompt]');
  await app.d.type(field, text);
  await app.d.type(field, Keys.ENTER);
}

// Asks a cheap inline command every 20 ms and keeps the longest answer.
const startProbe = () => app.d.execute(`
  window.__probe = { max: 0, n: 0, stop: false };
  (async () => {
    while (!window.__probe.stop) {
      const t0 = performance.now();
      await window.quillark.invoke('get_log_path');
      window.__probe.max = Math.max(window.__probe.max, performance.now() - t0);
      window.__probe.n++;
      await new Promise((r) => setTimeout(r, 20));
    }
  })();`);
const stopProbe = () => app.d.execute(`window.__probe.stop = true; return { max: window.__probe.max, n: window.__probe.n };`);

test('a held lock: the note is not remembered, the delete says why, tab switches stay quick', async () => {
  const { d, ollama } = app;
  ollama.push(textReply('Hello back.'));
  await submit('say hello');
  await eventually(async () => (await view(d)).response === 'Hello back.', 30000);
  await submit('remember first note');
  await eventually(async () => /You now have 1 quick note\./.test((await view(d)).response ?? ''), 10000);
  assert.equal(sql('SELECT count(*) FROM notes; SELECT count(*) FROM runs;'), '1\n1\n');

  // The History tab with the run, read before the lock.
  await click('button[aria-label="Settings Menu"]', /.*/);
  await click('[role=menuitem]', /^Settings/);
  await eventually(async () => (await panelText()) !== null, 20000);
  await click('[role=tab]', /^History$/);
  await click('ul[aria-label=Runs] button', /say hello/);

  const locker = sqlite3Program();
  await locker.run("BEGIN EXCLUSIVE;\nSELECT 'locked';\n", 'locked');

  // The first store command meets the lock and gives up after about a
  // second, holding the main loop that long: the probe sees it.
  await startProbe();
  await click('button', /^Delete$/);
  await eventually(async () => (await panelText())?.includes(`Could not delete the run: ${BUSY}`), 10000)
    .catch(async () => assert.fail(`no word on the tab: ${await panelText()}`));
  await sleep(300);
  const first = await stopProbe();
  assert.ok(first.max >= 800 && first.max < 2500, `the first meeting held the main loop ${Math.round(first.max)} ms`);
  assert.match(await panelText(), /say hello/);
  await snap('e2e_store_lock_history_delete');

  // Tab switches four seconds apart, past any memory of a few seconds.
  await startProbe();
  for (const t of ['Audit', 'History', 'Audit', 'History']) {
    await sleep(4000);  // the user's pace
    await click('[role=tab]', new RegExp(`^${t}$`));
  }
  await sleep(500);
  const held = await stopProbe();
  assert.ok(held.n > 50, `the probe ran ${held.n} times`);
  assert.ok(held.max < 400, `the main loop was held ${Math.round(held.max)} ms`);
  assert.match(await panelText(), new RegExp(`Could not read the history: ${BUSY.replace(/\./g, '\\.')}`));
  await snap('e2e_store_lock_history_read');

  // Back in the launcher: a note under the lock is not told as remembered.
  await d.keys(Keys.ESCAPE);
  await eventually(async () => (await panelText()) === null, 10000);
  await startProbe();
  await submit('remember locked note');
  const refused = await eventually(async () => {
    const v = await view(d);
    return v.response?.startsWith('Not remembered') && v;
  }, 10000).catch(async () => assert.fail(`the answer: ${JSON.stringify(await view(d))}`));
  const noteHeld = await stopProbe();
  assert.match(refused.response, /^Not remembered: "locked note" could not be stored\./);
  assert.ok(refused.response.includes(BUSY), refused.response);
  assert.match(refused.response, /You have 1 quick note\.$/);
  assert.ok(noteHeld.max < 400, `the note held the main loop ${Math.round(noteHeld.max)} ms`);
  await snap('e2e_store_lock_note');

  await locker.run("COMMIT;\nSELECT 'done';\n", 'done');
  locker.end();
  await submit('remember after the lock');
  await eventually(async () => /^Remembered: "after the lock"\s*You now have 2 quick notes\.$/.test((await view(d)).response ?? ''), 10000)
    .catch(async () => assert.fail(`after the lock: ${JSON.stringify(await view(d))}`));
  // What the window counted is what is stored.
  assert.equal(sql('SELECT content FROM notes ORDER BY id;'), 'first note\nafter the lock\n');
  assert.equal(sql('SELECT count(*) FROM runs;'), '1\n');
  console.log(`main loop: ${Math.round(first.max)} ms at the first meeting (the delete); longest hold ${Math.round(held.max)} ms over ${held.n} probes during the tab switches, ` +
              `${Math.round(noteHeld.max)} ms during the refused note`);
});
