// A cloud provider set up with no network in the real window: the key typed
// into the wizard goes to a real Secret Service before the connection test,
// the test's error shows in the red notice, and the key stays stored.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startApp, eventually } from './harness.mjs';
import { snap } from './agent_app.mjs';
import { firstStartHome, wizardView, clickButton } from './onboarding_view.mjs';

let t;
let keyring;
let d;
before(async () => {
  let work;
  ({ t, keyring, work } = await firstStartHome());
  d = await startApp(t.env, work);
});
after(async () => {
  if (d) await d.stop();
  if (keyring) await keyring.stop();
  t.cleanup();
});

const KEY = 'sk-e2e-offline-0123456789';

// Clicks "Test & continue" and waits until the test has ended with a notice.
async function failedTry() {
  await clickButton(d, 'Test & continue');
  return eventually(async () => {
    const v = await wizardView(d);
    return v.notice && v.primary !== 'Testing…' && v;
  }, 30000);
}

test('a typed OpenAI key is stored, the failed test shows its error, and the key stays', async () => {
  await eventually(async () => (await wizardView(d))?.step === 'welcome', 40000);
  await clickButton(d, 'Continue');
  const provider = await eventually(async () => {
    const v = await wizardView(d);
    return v.step === 'provider' && v;
  });
  assert.equal(provider.keyConfigured, false);
  assert.equal(keyring.lookup('openai-api-key'), null);

  await d.type(await d.find('#onboarding-key'), KEY);
  const failed = await failedTry();
  assert.match(failed.notice, /^Network error reaching OpenAI: /);
  assert.equal(failed.step, 'provider');
  assert.equal(failed.keyConfigured, true);
  assert.equal(await d.execute('return document.querySelector("#onboarding-key").value;'), '');
  assert.equal(await d.execute(
    `return document.querySelector('[data-testid=onboarding] [role=alert]').dataset.notice;`), 'error');
  await snap('e2e_onboarding_offline_error');

  // Stored where the user's keys live, and nowhere in the settings file.
  assert.equal(keyring.lookup('openai-api-key'), KEY);
  const settings = path.join(t.home, '.local/share/quillARK/settings.json');
  assert.equal(fs.existsSync(settings) && fs.readFileSync(settings, 'utf8').includes(KEY), false);
  const has = await d.settle('window.quillark.invoke("has_api_key_cmd", { provider: "openai" })');
  assert.deepEqual(has, { ok: true, value: true });

  // The next try runs on the stored key with an empty field and fails the same way.
  const again = await failedTry();
  assert.match(again.notice, /^Network error reaching OpenAI: /);
  assert.equal(again.step, 'provider');
});
