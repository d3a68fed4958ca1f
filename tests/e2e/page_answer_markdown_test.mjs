// How a model's Markdown answer reads in the real window: loose and nested
// lists, a long unbroken word and a block quote, measured in the page's layout.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Keys } from './webdriver.mjs';
import { eventually } from './harness.mjs';
import { startAgentApp, textReply, view, snap } from './agent_app.mjs';

let app;
before(async () => {
  app = await startAgentApp({ globalDefault: 'ask', toolOverrides: {}, allowedPaths: [] });
});
after(async () => {
  if (app) await app.stop();
});

const ANSWER = [
  'Steps:',
  '',
  '1. Open the file',
  '',
  '2. Change the line',
  '',
  '- outer point',
  '  - inner point',
  '',
  `Path: /home/user/${'averyveryverylongfoldername'.repeat(6)}/end.txt`,
  '',
  '> Quoted from the manual.',
].join('\n');

async function answered(prompt) {
  const { d, ollama } = app;
  ollama.push(textReply(ANSWER));
  const field = await d.find('textarea[aria-label=Prompt]');
  await d.type(field, prompt);
  await d.type(field, Keys.ENTER);
  await eventually(async () => (await view(d)).response, 20000);
}

// Boxes of the answer's parts, relative to the scrolling box.
const layout = (d) => d.execute(`
  const box = document.querySelector('[data-testid=response-scroll]');
  const at = (el) => { const r = el.getBoundingClientRect(); return { top: r.top, left: r.left, height: r.height }; };
  const ol = box.querySelector('ol');
  const outer = box.querySelector('ul > li');
  const inner = box.querySelector('ul ul > li');
  const quote = box.querySelector('blockquote');
  const qs = quote && getComputedStyle(quote);
  return {
    loose: [...ol.children].map((li) => ({ li: at(li), p: at(li.querySelector('p')) })),
    lineHeight: parseFloat(getComputedStyle(ol.querySelector('p')).lineHeight) || 20,
    outerLeft: at(outer).left, innerLeft: inner && at(inner).left,
    scrollWidth: box.scrollWidth, clientWidth: box.clientWidth,
    quote: quote && { border: parseFloat(qs.borderLeftWidth), padding: parseFloat(qs.paddingLeft),
                      left: at(quote).left, boxLeft: at(box).left + parseFloat(getComputedStyle(box).paddingLeft) },
  };`);

test('a model answer with loose and nested lists, a long word and a quote reads as a chat answer', async () => {
  await answered('Tell me the steps');
  const l = await layout(app.d);
  await snap('e2e_answer_markdown');
  // A loose list keeps each number on the line of its text.
  for (const { li, p } of l.loose) assert.ok(p.top - li.top < l.lineHeight / 2, `item text below its number: ${JSON.stringify({ li, p })}`);
  // A nested list is indented under its parent item.
  assert.ok(l.innerLeft - l.outerLeft >= 8, `nested list not indented: ${l.outerLeft} → ${l.innerLeft}`);
  // A long unbroken word wraps inside the answer instead of scrolling it sideways.
  assert.ok(l.scrollWidth <= l.clientWidth, `sideways scroll: ${l.scrollWidth} > ${l.clientWidth}`);
  // A block quote stands apart: a rule on its left and its text set in.
  assert.ok(l.quote.border >= 1 && l.quote.padding >= 4, `quote unstyled: ${JSON.stringify(l.quote)}`);
});
