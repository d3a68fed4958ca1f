// A tooltip in the real window goes with its button: hovering "Skip setup"
// shows it, skipping removes the wizard, and nothing of the tooltip stays over
// the prompt area that takes its place (also when the click does not come
// through the pointer, as from an automation or accessibility tool).
import { execFileSync } from 'node:child_process';
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, eventually, sleep, windowOrigin } from './harness.mjs';
import { snap } from './agent_app.mjs';
import { firstStartHome, wizardView } from './onboarding_view.mjs';

let home;
let d;
after(async () => {
  if (d) await d.stop();
  if (home) {
    await home.keyring.stop();
    home.t.cleanup();
  }
});

const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' });
// Tooltip windows that the toolkit has mapped on the screen.
function nativeTooltips() {
  const quiet = { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] };
  const ids = (execFileSync('xwininfo', ['-root', '-children'], quiet).match(/0x[0-9a-f]+/g) ?? []).filter((id) => id !== '0x0');
  return ids.filter((id) => {
    try {
      return /TOOLTIP/.test(execFileSync('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE'], quiet))
        && /IsViewable/.test(execFileSync('xwininfo', ['-id', id], quiet));
    } catch { return false; }
  });
}
const pageTip = () => d.execute(`const t = document.querySelector('[role=tooltip]');
  return t && !t.classList.contains('hidden') ? t.textContent : null;`);

test('the "Skip setup" tooltip goes when skipping removes its button', async () => {
  home = await firstStartHome();
  d = await startApp(home.t.env, home.work);
  await eventually(async () => (await wizardView(d))?.step === 'welcome', 40000);
  const at = await d.execute(`const b = [...document.querySelectorAll('[data-testid=onboarding] button')]
      .find((e) => e.textContent.trim() === 'Skip');
    const r = b.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`);
  const o = windowOrigin();
  xdotool('mousemove', String(Math.round(o.x + at.x)), String(Math.round(o.y + at.y)));
  assert.equal(await eventually(pageTip, 5000), 'Skip setup');
  await snap('e2e_tooltip_shown');
  await d.click(await d.findButton('Skip'));
  await eventually(async () => (await wizardView(d)) === null, 10000);
  // Held for a second: neither the page's tooltip nor one of the toolkit's comes back.
  for (let i = 0; i < 10; i++) {
    await sleep(100);
    assert.equal(await pageTip(), null, 'the page tooltip stayed');
    assert.deepEqual(nativeTooltips(), [], 'a native tooltip stayed');
  }
  await snap('e2e_tooltip_gone');
});
