// A first start in the real window: an empty HOME opens the wizard by itself;
// a loopback fake Ollama set up through it carries a typed request; the
// second start remembers that setup is done.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Keys } from './webdriver.mjs';
import { startApp, eventually } from './harness.mjs';
import { FakeOllama, textReply, snap } from './agent_app.mjs';
import { firstStartHome, wizardView, clickButton } from './onboarding_view.mjs';

let t;
let keyring;
let ollama;
let work;
let d;
before(async () => {
  ({ t, keyring, work } = await firstStartHome());
  ollama = await new FakeOllama().start();
});
after(async () => {
  if (d) await d.stop();
  if (ollama) await ollama.close();
  if (keyring) await keyring.stop();
  t.cleanup();
});

const settingsFile = () => path.join(t.home, '.local/share/quillARK/settings.json');

test('the first start opens the wizard; Ollama through it; Get started; a typed request runs on it', async () => {
  assert.equal(fs.existsSync(settingsFile()), false);
  d = await startApp(t.env, work);
  const welcome = await eventually(async () => {
    const v = await wizardView(d);
    return v && v.step === 'welcome' && v;
  }, 40000);
  assert.equal(welcome.title, 'Welcome to quillARK');
  assert.match(welcome.text, /quillARK is an AI-powered launcher for Linux\./);
  assert.equal(welcome.prompt, false);
  await snap('e2e_onboarding_welcome');

  await clickButton(d, 'Continue');
  await eventually(async () => (await wizardView(d)).step === 'provider');
  await clickButton(d, 'Ollama (local)');
  const url = await d.find('#onboarding-base-url');
  await d.clear(url);
  await d.type(url, ollama.url);
  const running = await eventually(async () => {
    const v = await wizardView(d);
    return v.ollama === 'Ollama running (1 model)' && v;
  }, 30000);  // a bound for failure: the status is read again as the address is typed
  assert.deepEqual(running.options, ['Select installed model…', 'llama3.1 · tools ✓']);
  await d.click(await d.find('//select[@aria-label="Installed model"]/option[@value="llama3.1"]', 'xpath'));
  await eventually(async () => (await wizardView(d)).selected === 'llama3.1');
  await snap('e2e_onboarding_ollama');

  await clickButton(d, 'Test & continue');
  const perms = await eventually(async () => {
    const v = await wizardView(d);
    return v.step === 'permissions' && v;
  }, 15000);
  assert.equal(perms.title, 'Grant permissions');
  // The saved record: the chosen provider, model and address; the rest as the back end fills it.
  const saved = JSON.parse(fs.readFileSync(settingsFile(), 'utf8'));
  assert.equal(saved.provider, 'ollama');
  assert.equal(saved.model, 'llama3.1');
  assert.equal(saved.ollamaBaseUrl, ollama.url);
  assert.deepEqual(saved.security, { globalDefault: 'ask', toolOverrides: {}, allowedPaths: [] });
  assert.equal(saved.maxStepsPerSession, 8);
  await snap('e2e_onboarding_permissions');

  await clickButton(d, 'Continue');
  const ready = await eventually(async () => {
    const v = await wizardView(d);
    return v.step === 'ready' && v;
  });
  assert.equal(ready.title, 'You’re all set');
  await snap('e2e_onboarding_ready');
  await clickButton(d, 'Get started');
  await d.waitFor(`(() => { const f = document.querySelector('textarea[aria-label=Prompt]');
                            return !!f && !f.disabled; })()`, 20000);
  const after = await wizardView(d);
  assert.equal(after, null);
  assert.equal(await d.execute('return localStorage.getItem("quillark.onboardingComplete");'), 'true');
  // The re-check found the provider usable: no notice.
  assert.equal(await d.execute('return document.body.textContent.includes("No AI provider configured yet");'), false);
  // The readiness report was taken again as the wizard closed: its provider row is the one just set up.
  await d.click(await d.find('button[aria-label^="App health status"]'));
  const provider = await eventually(() => d.execute(`
    const row = document.querySelector('[data-testid=readiness-dropdown] li');
    const text = row?.querySelector('p').textContent ?? '';
    return text !== '' && !/API key/.test(text) && text;`), 10000)
    .catch(async () => assert.fail(`provider row still stale: ${await d.execute(
      `return document.querySelector('[data-testid=readiness-dropdown]')?.textContent ?? null;`)}`));
  assert.doesNotMatch(provider, /OpenAI/);
  await snap('e2e_onboarding_done_readiness');
  await d.click(await d.find('button[aria-label^="App health status"]'));
  await snap('e2e_onboarding_done');

  ollama.push(textReply('Hello from the local model.'));
  const field = await d.find('textarea[aria-label=Prompt]');
  await d.type(field, 'Say hello');
  await d.type(field, Keys.ENTER);
  const answer = await eventually(() => d.execute(
    `return document.querySelector('[data-testid=response]')?.textContent ?? null;`), 20000);
  assert.match(answer, /Hello from the local model\./);
  const chat = ollama.chats.at(-1);
  assert.equal(chat.model, 'llama3.1');
  assert.equal(chat.messages.at(-1).content, 'Say hello');
  await snap('e2e_onboarding_first_answer');
});

test('a second start does not open the wizard, even with the provider gone', async () => {
  await d.stop();
  d = null;
  // Without a usable provider only the stored "done" keeps the wizard away.
  await ollama.close();
  ollama = null;
  d = await startApp(t.env, work);
  await d.waitFor(`(() => { const f = document.querySelector('textarea[aria-label=Prompt]');
                            return !!f && !f.disabled; })()`, 40000);
  await eventually(() => d.execute('return document.body.textContent.includes("No AI provider configured yet");'), 10000);
  assert.equal(await wizardView(d), null);
  assert.equal(await d.execute('return localStorage.getItem("quillark.onboardingComplete");'), 'true');
  await snap('e2e_onboarding_second_start');
});
