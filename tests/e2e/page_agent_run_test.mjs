// The main road in the real window: a prompt typed into the page, a tool the
// policy runs by itself, the live step list, and the Markdown answer.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Keys } from './webdriver.mjs';
import { eventually } from './harness.mjs';
import { startAgentApp, toolReply, textReply, toolMessages, view, snap, testServer } from './agent_app.mjs';

let app;
before(async () => {
  // Of the start-up lists' tools, only get_installed_apps is offered.
  app = await startAgentApp({ globalDefault: 'ask', toolOverrides: { echo: 'auto' }, allowedPaths: [] },
                            { servers: { apps: testServer('get_installed_apps') } });
});
after(async () => {
  if (app) await app.stop();
});

const ANSWER = [
  '## Echo finished',
  '',
  'The tool said **hello from the launcher**, see [the docs](https://example.com/docs).',
  '',
  '- first point',
  '- second point',
  '',
  '```js',
  'const said = "hello";',
  '```',
].join('\n');

test('the page finished its start-up through the agent, asking only for what a tool offers', () => {
  assert.deepEqual(app.ollama.startupPrompts.map((p) => p.split(' ')[1]), ['get_installed_apps']);
  assert.equal(app.ollama.chatBodies.length, 1);
});

test('a typed prompt runs an auto tool, shows its steps, then the Markdown answer', async () => {
  const { d, ollama } = app;
  ollama.push(toolReply('echo', { message: 'hello from the launcher' }));
  const answer = ollama.hold();

  const field = await d.find('textarea[aria-label=Prompt]');
  await d.type(field, 'Say hello through the echo tool');
  assert.equal((await view(d)).run.text, 'Run');
  await d.type(field, Keys.ENTER);

  // The model has the tool result and is "thinking": the run is on screen.
  await eventually(() => ollama.chats.length === 2, 20000);
  const during = await eventually(async () => {
    const v = await view(d);
    return v.steps.length === 2 && v;
  });
  assert.deepEqual(during.steps, ['1. Calling echo', '1. Result echo']);
  assert.equal(during.working, 'Processing...');
  assert.deepEqual(during.run, { text: 'Running…', disabled: true });
  assert.equal(during.fieldDisabled, true);
  assert.equal(during.prompt, '');
  assert.equal(during.card, null);
  await snap('e2e_agent_run_steps');

  // What the model was sent: the prompt, then the tool's whole result.
  const [first, second] = ollama.chats;
  assert.equal(first.messages.at(-1).role, 'user');
  assert.equal(first.messages.at(-1).content, 'Say hello through the echo tool');
  assert.deepEqual(toolMessages(second).map((m) => m.content), ['**ECHO**\n\nEcho: hello from the launcher']);

  answer(textReply(ANSWER));
  const after = await eventually(async () => {
    const v = await view(d);
    // The highlighter's chunk has arrived when the code block has its frame;
    // the run ends after the answer, once its recorded steps are read.
    return v.response && v.responseHtml.includes('data-testid="code-block"') && v.run?.text === 'Run' && v;
  }, 10000);
  assert.deepEqual(after.steps, []);
  assert.equal(after.working, null);
  assert.equal(after.fieldDisabled, false);
  assert.equal(after.run.text, 'Run');
  // One recorded tool call: the save button offers it.
  assert.deepEqual(after.save, ['1 step']);

  const md = await d.execute(`
    const r = document.querySelector('[data-testid=response]');
    const a = r.querySelector('a');
    const block = r.querySelector('[data-testid=code-block]');
    return {
      h2: r.querySelector('h2')?.textContent,
      strong: r.querySelector('strong')?.textContent,
      link: a && { text: a.textContent, href: a.getAttribute('href'), target: a.target, rel: a.rel },
      items: [...r.querySelectorAll('ul > li')].map((li) => li.textContent),
      codeHeader: [...block.firstElementChild.children].map((e) => e.textContent),
      code: block.querySelector('pre').textContent,
      highlighted: block.querySelectorAll('pre span.token').length > 1,
      clear: !!r.querySelector('button[aria-label="Clear response"]'),
    };`);
  assert.equal(md.h2, 'Echo finished');
  assert.equal(md.strong, 'hello from the launcher');
  assert.deepEqual(md.link, { text: 'the docs', href: 'https://example.com/docs', target: '_blank',
                              rel: 'noopener noreferrer' });
  assert.deepEqual(md.items, ['first point', 'second point']);
  assert.deepEqual(md.codeHeader, ['JS', 'Copy']);
  assert.equal(md.code, 'const said = "hello";');
  assert.equal(md.highlighted, true);
  assert.equal(md.clear, true);
  await snap('e2e_agent_run_answer');

  // Escape in the field clears the answer, and the save button with it.
  await d.type(await d.find('textarea[aria-label=Prompt]'), Keys.ESCAPE);
  const cleared = await eventually(async () => {
    const v = await view(d);
    return v.response === null && v;
  });
  assert.deepEqual(cleared.save, []);
});

test('a failing model shows the error card; Dismiss takes it away', async () => {
  const { d, ollama } = app;
  ollama.push({ status: 500, body: { error: 'model crashed' } });
  const field = await d.find('textarea[aria-label=Prompt]');
  await d.type(field, 'Summarise my day in one line');
  await d.type(field, Keys.ENTER);
  const card = () => d.execute(`
    const c = document.querySelector('[role=alert]');
    return c && { message: c.querySelector('p').textContent,
                  buttons: [...c.querySelectorAll('button')].map((b) => b.textContent.trim()) };`);
  const shown = await eventually(card, 20000);
  assert.deepEqual(shown, {
    message: "Couldn't reach the AI provider. Check your connection and settings.",
    buttons: ['Open Settings', 'Dismiss'],
  });
  // An agent run clears the earlier answer; nothing else is shown.
  const v = await view(d);
  assert.equal(v.response, null);
  assert.deepEqual(v.steps, []);
  assert.equal(v.fieldDisabled, false);
  await snap('e2e_agent_run_error');

  await d.click(await d.find('[role=alert] button:last-of-type'));
  await eventually(async () => (await card()) === null);
});
