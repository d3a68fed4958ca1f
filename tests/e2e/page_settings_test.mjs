// The settings panel in the real window: a key stored in a real Secret
// Service, Ollama's models from a loopback fake, a "deny" override that the
// next agent run obeys, an interval trigger that fires, and a replay from
// History. Screenshots of every tab.
import fs from 'node:fs';
import path from 'node:path';
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Keys } from './webdriver.mjs';
import { eventually } from './harness.mjs';
import { startAgentApp, textReply, toolReply, toolMessages, snap } from './agent_app.mjs';
import { startKeyring } from './keyring.mjs';

let app;
let keyring;
before(async () => {
  app = await startAgentApp({ globalDefault: 'auto', toolOverrides: {}, allowedPaths: [] }, {
    prepare: async (t) => {
      for (const k of ['OPENAI_API_KEY', 'ANTHROPIC_API_KEY', 'OPENROUTER_API_KEY']) delete t.env[k];
      keyring = await startKeyring(t);
    },
  });
});
after(async () => {
  if (keyring) await keyring.stop();
  if (app) await app.stop();
});

// The element matching `css` whose trimmed text is `text` (or matches it), marked for the driver.
async function byText(css, text, timeoutMs = 10000) {
  await eventually(() => app.d.execute(`
    const [css, text, re] = arguments;
    const el = [...document.querySelectorAll(css)].find((e) => {
      const t = e.textContent.trim();
      return re ? new RegExp(text).test(t) : t === text;
    });
    document.querySelectorAll('[data-e2e]').forEach((x) => x.removeAttribute('data-e2e'));
    if (!el) return false;
    el.setAttribute('data-e2e', '1');
    return true;`, [css, text instanceof RegExp ? text.source : text, text instanceof RegExp]), timeoutMs);
  return app.d.find('[data-e2e="1"]');
}
const click = async (css, text) => app.d.click(text === undefined ? await app.d.find(css) : await byText(css, text));
const type = async (css, text) => app.d.type(await app.d.find(css), text);
const panelText = () => app.d.execute(`return document.querySelector('[data-testid=settings-panel]')?.innerText ?? null;`);
const waitText = (text, timeoutMs = 15000) =>
  eventually(async () => (await panelText())?.includes(text), timeoutMs);
const tab = (name) => click('[role=tab]', name);

async function openPanel() {
  await click('button[aria-label="Settings Menu"]');
  await click('[role=menuitem]', /^Settings/);
  await eventually(async () => (await panelText()) !== null, 20000);
}

test('opens from the command menu on Permissions', async () => {
  await openPanel();
  const text = await panelText();
  assert.match(text, /Permission Summary/);
  assert.match(text, /12 permissions/);
  // Entries this desktop has no counterpart for say so instead of "Granted".
  // The statuses arrive after the panel opens: "Unknown" until then.
  const read = () => app.d.execute(`return Object.fromEntries([...document.querySelectorAll('ul[aria-label=Permissions] > li')]
    .map((li) => [li.querySelector('p span').textContent, li.dataset.state + ' ' + li.lastElementChild.textContent.trim()]));`);
  const asserted = ['Apple Events (Automation)', 'Safari Automation', 'System Events'];
  const states = await eventually(async () => {
    const s = await read();
    return asserted.every((name) => s[name] && !s[name].startsWith('unknown')) && s;
  }).catch(async () => assert.fail(`the statuses never arrived: ${JSON.stringify(await read())}`));
  assert.equal(states['Apple Events (Automation)'], 'not_needed Not needed on Linux');
  assert.equal(states['Safari Automation'], 'not_needed Not needed on Linux');
  assert.equal(states['System Events'], 'granted Granted');
  assert.doesNotMatch(text, /macOS/);
  const height = await app.d.execute(`return document.querySelector('[data-testid=settings-panel]').getBoundingClientRect().height;`);
  assert.equal(Math.round(height), 520);
  await snap('e2e_settings_permissions');
});

test('an OpenAI key typed on General lands in the Secret Service', async () => {
  await tab('General');
  await click('button', 'OpenAI');
  assert.equal(keyring.lookup('openai-api-key'), null);
  await type('input[aria-label="OpenAI API Key"]', '  sk-e2e-real-keyring  ');
  await click('button', 'Save');
  await waitText('API key configured');
  await waitText('API key saved.');
  assert.equal(keyring.lookup('openai-api-key'), 'sk-e2e-real-keyring');
  const field = await app.d.execute(`return document.querySelector('input[aria-label="OpenAI API Key"]').value;`);
  assert.equal(field, '');
  // The key went to the keyring only: not into the settings file, the log or the page.
  const app_dir = path.join(app.t.home, '.local/share/quillARK');
  for (const f of ['settings.json', 'logs/quillark.log']) {
    const file = path.join(app_dir, f);
    if (fs.existsSync(file)) assert.doesNotMatch(fs.readFileSync(file, 'utf8'), /sk-e2e-real-keyring/, f);
  }
  assert.equal(await app.d.execute(`return document.documentElement.outerHTML.includes('sk-e2e-real-keyring');`), false);
  await snap('e2e_settings_general_key');
});

test('switching to Ollama lists the fake server\'s installed models', async () => {
  await click('button', 'Ollama (local)');
  await waitText('Ollama running (1 model)');
  const options = await eventually(() => app.d.execute(`
    const s = document.querySelector('select[aria-label="Installed model"]');
    return s && [...s.options].map((o) => o.textContent);`));
  assert.deepEqual(options, ['Select installed model…', 'llama3.1 · tools ✓']);
  await snap('e2e_settings_general_ollama');
});

test('a tool set to "deny" on Security is refused by the next run, with an audit row', async () => {
  await tab('Security');
  await type('input[aria-label="Tool name"]', 'echo');
  await click('button', 'Add');
  await click('select[aria-label="Policy for echo"] option[value=deny]');
  await eventually(() => app.d.execute(`return document.querySelector('select[aria-label="Policy for echo"]').value === 'deny';`));
  await snap('e2e_settings_security');
  await app.d.type(await app.d.find('input[aria-label="Tool name"]'), Keys.ESCAPE);
  await eventually(async () => (await panelText()) === null);

  const { d, ollama } = app;
  ollama.push(toolReply('echo', { message: 'should not run' }));
  ollama.push(textReply('The echo tool was refused.'));
  const before = ollama.chats.length;
  const field = await d.find('textarea[aria-label=Prompt]');
  await d.type(field, 'Please echo a secret');
  await d.type(field, Keys.ENTER);
  await eventually(() => ollama.chats.length === before + 2, 30000);
  const refusal = toolMessages(ollama.chats.at(-1)).at(-1).content;
  assert.match(refusal, /denied|refused|blocked/i);
  assert.doesNotMatch(refusal, /Echo: should not run/);

  await openPanel();
  await tab('Audit');
  const row = await eventually(() => d.execute(`
    const r = [...document.querySelectorAll('[aria-label="Audit log"] li')].find((l) => l.textContent.includes('echo'));
    return r && r.textContent;`), 15000);
  assert.match(row, /^echodeny/);
  await snap('e2e_settings_audit');
});

test('an interval trigger added on Triggers fires on its own', async () => {
  const { ollama } = app;
  await tab('Triggers');
  ollama.push(textReply('tick done'));
  await type('input[aria-label="Name"]', 'Every second');
  await type('input[aria-label="Payload"]', 'Say tick from the trigger');
  await type('input[aria-label="Interval"]', '1');
  await click('button', 'Add trigger');
  await waitText('every 1s');
  await snap('e2e_settings_triggers');
  await eventually(() => ollama.chats.some((c) => c.messages.some((m) => m.role === 'user' && m.content === 'Say tick from the trigger')), 30000);
  // Stop it before it fires again.
  await click('button[aria-label="Delete Every second"]');
  await waitText('No triggers yet. Add one below.');
});

test('Replay on History runs the recorded prompt again and closes the panel', async () => {
  const { ollama } = app;
  await tab('History');
  await click('[aria-label=Runs] li > button', /^Please echo a secret/);
  await waitText('Response');
  await snap('e2e_settings_history');
  ollama.push(textReply('Replayed **answer**.'));
  const before = ollama.chats.length;
  await click('button', 'Replay');
  await eventually(async () => (await panelText()) === null);
  await eventually(() => ollama.chats.slice(before).some((c) => c.messages.at(-1).content === 'Please echo a secret'), 30000);
  const answer = await eventually(() => app.d.execute(`return document.querySelector('[data-testid=response]')?.textContent;`), 30000);
  assert.match(answer, /Replayed answer\./);
  await snap('e2e_settings_replayed');
});
