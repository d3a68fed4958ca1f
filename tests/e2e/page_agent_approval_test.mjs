// A tool under "ask" in the real window: the approval card with its texts,
// then Approve runs the tool and Reject sends the refusal to the model.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Keys } from './webdriver.mjs';
import { eventually } from './harness.mjs';
import { startAgentApp, toolReply, textReply, toolMessages, view, snap, clickWhenStill, cardArmed } from './agent_app.mjs';

let app;
before(async () => {
  app = await startAgentApp({ globalDefault: 'ask', toolOverrides: {}, allowedPaths: [] });
});
after(async () => {
  if (app) await app.stop();
});

// Types the prompt, sends it with Enter or the Run button and waits for the
// approval card. A run has ended when the Run button is back: the answer comes
// first, then the recorded steps the save button offers.
async function askFor(message, prompt, how) {
  const { d, ollama } = app;
  ollama.push(toolReply('echo', { message, nested: { n: 1 } }));
  const field = await d.find('textarea[aria-label=Prompt]');
  await d.type(field, prompt);
  if (how === 'enter') await d.type(field, Keys.ENTER);
  else await d.click(await d.find('textarea[aria-label=Prompt] + div > button'));
  return eventually(async () => {
    const v = await view(d);
    return v.card && v;
  }, 20000);
}

const clickCardButton = async (label) => {
  await cardArmed(app.d);
  await clickWhenStill(app.d,
    `return document.querySelector('[role=alertdialog] button:nth-of-type(${label === 'Approve' ? 1 : 2})');`);
};

test('the approval card shows the call; Approve runs it and the answer follows', async () => {
  const { d, ollama } = app;
  const v = await askFor('needs a yes', 'Please echo something for me', 'enter');
  assert.deepEqual(v.card, {
    title: 'Approval required',
    risk: 'unknown risk',
    riskStyle: 'neutral',
    question: 'Run echo?',
    tool: 'echo',
    args: '{\n  "message": "needs a yes",\n  "nested": {\n    "n": 1\n  }\n}',
    buttons: ['Approve', 'Reject'],
  });
  assert.deepEqual(v.steps, ['1. Calling echo']);
  assert.equal(v.working, 'Processing...');
  assert.equal(v.response, null);
  // The run waits for the user: the model has not been asked again.
  assert.equal(ollama.chats.length, 1);
  await snap('e2e_agent_approval_card');

  const answer = ollama.hold();
  await clickCardButton('Approve');
  // The card goes at once; the tool's result follows in the step list.
  await eventually(() => ollama.chats.length === 2, 20000);
  const waiting = await eventually(async () => {
    const s = await view(d);
    return s.steps.length === 2 && s;
  });
  assert.equal(waiting.card, null);
  assert.deepEqual(waiting.steps, ['1. Calling echo', '1. Result echo']);
  answer(textReply('Echoed it **after your approval**.'));
  const done = await eventually(async () => {
    const s = await view(d);
    return s.response && s.run?.text === 'Run' && s;
  }, 20000);
  assert.equal(done.card, null);
  assert.equal(done.response, 'Echoed it after your approval.');
  assert.match(done.responseHtml, /<strong>after your approval<\/strong>/);
  assert.deepEqual(done.save, ['1 step']);
  assert.equal(ollama.chats.length, 2);
  assert.deepEqual(toolMessages(ollama.chats[1]).map((m) => m.content), ['**ECHO**\n\nEcho: needs a yes']);
  await snap('e2e_agent_approval_approved');
});

test('Reject removes the card and the model is told the user refused', async () => {
  const { d, ollama } = app;
  const before = ollama.chats.length;
  const v = await askFor('needs a no', 'Echo another thing please', 'run button');
  assert.equal(v.card.question, 'Run echo?');
  // The answer of the last run went away when the new run started.
  assert.equal(v.response, null);

  ollama.push(textReply('Understood, I did not run **echo**.'));
  await clickCardButton('Reject');
  const done = await eventually(async () => {
    const s = await view(d);
    return s.response && s.run?.text === 'Run' && s;
  }, 20000);
  assert.equal(done.card, null);
  assert.equal(done.response, 'Understood, I did not run echo.');
  // Nothing ran, so there is nothing to save as a workflow.
  assert.deepEqual(done.save, []);

  const chats = ollama.chats.slice(before);
  assert.equal(chats.length, 2);
  const refusal = chats[1];
  assert.equal(refusal.messages.at(-1).role, 'tool');
  assert.equal(refusal.messages.at(-1).content, "User denied execution of 'echo'.");
  // The first turn of the conversation went along as history.
  assert.ok(refusal.messages.some((m) => m.role === 'user' && m.content === 'Please echo something for me'));
  await snap('e2e_agent_approval_rejected');
});

test('two calls in one reply ask one after the other', async () => {
  const { d, ollama } = app;
  const before = ollama.chats.length;
  ollama.push({
    body: {
      model: 'llama3.1',
      message: {
        role: 'assistant', content: '', tool_calls: [
          { function: { name: 'echo', arguments: { message: 'first' } } },
          { function: { name: 'get-sum', arguments: { a: 2, b: 3 } } },
        ],
      },
      done: true,
    },
  });
  ollama.push(textReply('Both handled.'));
  const field = await d.find('textarea[aria-label=Prompt]');
  await d.type(field, 'Echo first, then add two and three');
  await d.type(field, Keys.ENTER);

  const first = await eventually(async () => (await view(d)).card, 20000);
  assert.equal(first.question, 'Run echo?');
  await clickCardButton('Reject');
  const second = await eventually(async () => {
    const c = (await view(d)).card;
    return c && c.tool === 'get-sum' && c;
  }, 20000);
  assert.equal(second.question, 'Run get-sum?');
  assert.equal(second.args, '{\n  "a": 2,\n  "b": 3\n}');
  assert.deepEqual((await view(d)).steps, ['1. Calling echo', '1. Result echo', '1. Calling get-sum']);
  await clickCardButton('Approve');

  const done = await eventually(async () => {
    const s = await view(d);
    return s.response && s;
  }, 20000);
  assert.equal(done.response, 'Both handled.');
  assert.equal(done.card, null);
  const chats = ollama.chats.slice(before);
  assert.equal(chats.length, 2);
  assert.deepEqual(chats[1].messages.slice(-2).map((m) => [m.role, m.content]), [
    ['tool', "User denied execution of 'echo'."],
    ['tool', '**GET-SUM**\n\nThe sum of 2 and 3 is 5.'],
  ]);
});
