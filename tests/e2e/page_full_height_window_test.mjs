// The launcher at its full height in the real window: a run that keeps asking
// for approval piles up steps until the window reaches its limit. Header,
// prompt, quick actions and the approval card keep their size and place; only
// the step list scrolls, so Approve stays where the last click found it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Keys } from './webdriver.mjs';
import { eventually } from './harness.mjs';
import { startAgentApp, toolReply, textReply, snap, cardArmed } from './agent_app.mjs';

const CALLS = 14;
let app;
before(async () => {
  app = await startAgentApp({ globalDefault: 'ask', toolOverrides: {}, allowedPaths: [] },
                            { settings: { maxStepsPerSession: 40 } });
});
after(async () => {
  if (app) await app.stop();
});

// Boxes of what must hold still, and the window's and the step list's state.
const measure = (d) => d.execute(`
  const box = (el) => { if (!el) return null; const r = el.getBoundingClientRect();
                        return { top: r.top, left: r.left, width: r.width, height: r.height }; };
  const approve = [...document.querySelectorAll('[role=alertdialog] button')].find((b) => b.textContent.trim() === 'Approve');
  const steps = document.querySelector('ol[aria-label=Steps]');
  const content = document.querySelector('[data-testid=content]');
  return {
    approve: box(approve),
    args: document.querySelector('[role=alertdialog] pre')?.textContent ?? null,
    header: box(content.firstElementChild),
    field: box(document.querySelector('textarea[aria-label=Prompt]')),
    quick: box(document.querySelector('[aria-label="Quick actions"]')),
    windowHeight: window.innerHeight,
    contentScrolled: content.scrollTop,
    steps: steps && { count: steps.children.length, scrolls: steps.scrollHeight > steps.clientHeight + 1,
                      lastVisible: (() => { const l = steps.lastElementChild?.getBoundingClientRect();
                                            const s = steps.getBoundingClientRect();
                                            return !!l && l.bottom <= s.bottom + 1 && l.top >= s.top - 1; })() },
  };`);

test('at the window\'s limit only the step list scrolls and Approve does not move', async () => {
  const { d, ollama } = app;
  for (let i = 1; i <= CALLS; i++) ollama.push(toolReply('echo', { message: `call ${i}` }));
  ollama.push(textReply('All echoed.'));
  const field = await d.find('textarea[aria-label=Prompt]');
  await d.type(field, 'loop forever');
  await d.type(field, Keys.ENTER);

  // A click lands where the button was measured: each waits until the card is
  // up and the window has finished growing for it (the window's size as the
  // shell has it is the page's, and neither has moved since the last look).
  const seen = [];
  for (let i = 1; i <= CALLS; i++) {
    let before;
    const m = await eventually(async () => {
      const v = await measure(d);
      const shell = (await d.settle('window.quillark.window.innerSize()')).value.height;
      const still = JSON.stringify([v.approve, v.windowHeight, shell]);
      const settled = still === before && shell === v.windowHeight;
      before = still;
      return settled && v.approve && v.args?.includes(`call ${i}`) && v;
    }, 20000);
    seen.push(m);
    if (i === CALLS) await snap('e2e_full_height_approval');
    await cardArmed(d);
    await d.click(await d.find('[role=alertdialog] button'));
    if (i < CALLS) {
      await eventually(async () => (await measure(d)).steps?.count >= 2 * i + 1, 20000)
        .catch(async () => assert.fail(`approval ${i} answered, the run went no further: ${JSON.stringify(
          { ...(await measure(d)), focused: await d.execute('return document.hasFocus();'),
            chats: ollama.chats.length })}`));
    }
  }
  await eventually(() => d.execute(`return !!document.querySelector('[data-testid=response]');`), 20000);

  const first = seen[0];
  const atLimit = seen.filter((m) => m.windowHeight === seen.at(-1).windowHeight);
  assert.ok(atLimit.length >= 3, `the window never reached its limit: ${seen.map((m) => m.windowHeight)}`);
  for (const [n, m] of seen.entries()) {
    const what = `approval ${n + 1} (window ${m.windowHeight})`;
    assert.deepEqual(m.header, first.header, `${what}: header moved`);
    assert.deepEqual(m.field, first.field, `${what}: prompt moved`);
    assert.deepEqual(m.quick, first.quick, `${what}: quick actions squeezed or moved`);
    assert.deepEqual(m.approve, first.approve, `${what}: Approve moved`);
    assert.equal(m.contentScrolled, 0, `${what}: the whole content scrolled`);
  }
  const last = seen.at(-1);
  assert.ok(last.steps.scrolls, 'the step list does not scroll at the limit');
  assert.ok(last.steps.lastVisible, 'the newest step is out of view');
});
