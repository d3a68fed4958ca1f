// The real page on the real binary with a working agent behind it: a loopback
// fake Ollama server scripted by the test, server-everything as the MCP peer
// and the real store and policy, all under a temporary HOME.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { tempHome, startApp, screenshot, sleep, eventually } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const everything = path.resolve(here, '../peers/node_modules/.bin/mcp-server-everything');
// A small MCP server offering `shout` and the tools named after its mode.
export const testServer = (...tools) =>
  ({ command: 'node', args: [path.resolve(here, '../peers/misbehaving/stdio.js'), 'good', ...tools] });

// Speaks Ollama's /api/tags and non-streaming /api/chat. The page's own
// start-up runs (the "Use get_… tool" prompts) get an empty list at once;
// every other chat takes the next scripted reply, which may be held back by
// the test (see hold()).
export class FakeOllama {
  constructor() {
    this.chats = [];
    // Every chat request's body, the start-up runs' included.
    this.chatBodies = [];
    this.startupPrompts = [];
    this.replies = [];
    this.server = http.createServer((req, res) => this.handle(req, res));
  }

  async start() {
    await new Promise((resolve) => this.server.listen(0, '127.0.0.1', resolve));
    this.server.unref();
    return this;
  }

  get url() { return `http://127.0.0.1:${this.server.address().port}`; }

  // A reply the model gives at once.
  push(message) { this.replies.push(Promise.resolve(message)); }

  // A reply the test releases later: returns release(message).
  hold() {
    let release;
    this.replies.push(new Promise((r) => { release = r; }));
    return (message) => release(message);
  }

  close() {
    this.server.closeAllConnections();
    return new Promise((resolve) => this.server.close(resolve));
  }

  async handle(req, res) {
    const send = (status, body) => {
      res.writeHead(status, { 'content-type': 'application/json' });
      res.end(JSON.stringify(body));
    };
    let raw = '';
    for await (const chunk of req) raw += chunk;
    if (req.method === 'GET' && req.url === '/api/tags') {
      send(200, { models: [{ name: 'llama3.1' }] });
      return;
    }
    if (req.method !== 'POST' || req.url !== '/api/chat') {
      send(404, { error: 'not found' });
      return;
    }
    const body = JSON.parse(raw);
    this.chatBodies.push(body);
    const users = body.messages.filter((m) => m.role === 'user');
    const last = users.at(-1)?.content ?? '';
    // Only the start-up runs' own turn (no tool results yet) is answered here.
    if (/^Use get_\w+ tool/.test(last) && body.messages.at(-1).role === 'user') {
      this.startupPrompts.push(last);
      send(200, textReply('-').body);
      return;
    }
    this.chats.push(body);
    const next = this.replies.shift();
    if (!next) {
      send(500, { error: 'script exhausted' });
      return;
    }
    const reply = await next;
    send(reply.status ?? 200, reply.body);
  }
}

export const textReply = (content) => ({
  body: { model: 'llama3.1', message: { role: 'assistant', content }, done: true },
});

export const toolReply = (name, args) => ({
  body: {
    model: 'llama3.1',
    message: { role: 'assistant', content: '', tool_calls: [{ function: { name, arguments: args } }] },
    done: true,
  },
});

// The tool messages of a chat body, in order.
export const toolMessages = (chat) => chat.messages.filter((m) => m.role === 'tool');

// Starts the application with the given security settings (and workflow
// documents stored beforehand) and waits until the start-up screen has given
// way to an enabled prompt field. `settings` replaces keys of the settings
// file; `prepare(t)` runs on the temporary HOME before the application starts
// (it may add to `t.env`) and may return the path of the program to start
// instead of the one given on the command line. `servers` adds MCP servers
// beside server-everything; `mcpConfig` is instead the whole text of
// mcp-servers/config.json (null: no such file).
export async function startAgentApp(security, { settings = {}, prepare = async () => {}, workflows = [], servers = {}, mcpConfig } = {}) {
  const ollama = await new FakeOllama().start();
  const t = tempHome();
  const program = await prepare(t);
  const work = path.join(t.home, 'work');
  fs.mkdirSync(path.join(work, 'mcp-servers'), { recursive: true });
  const config = mcpConfig === undefined
    ? JSON.stringify({ mcpServers: { everything: { command: everything, args: [] }, ...servers } }) : mcpConfig;
  if (config !== null) fs.writeFileSync(path.join(work, 'mcp-servers/config.json'), config);
  const app = path.join(t.home, '.local/share/quillARK');
  fs.mkdirSync(app, { recursive: true });
  fs.writeFileSync(path.join(app, 'settings.json'), JSON.stringify({
    provider: 'ollama', model: 'llama3.1', ollamaBaseUrl: `${ollama.url}/`, security, ...settings,
  }));
  if (workflows.length > 0) fs.mkdirSync(path.join(app, 'workflows'));
  for (const w of workflows) {
    fs.writeFileSync(path.join(app, 'workflows', `${w.id}.json`), JSON.stringify(w, null, 2));
  }
  let d = null;
  const stop = async () => {
    if (d) await d.stop();
    await ollama.close();
    t.cleanup();
  };
  try {
    d = await startApp(t.env, work, program ?? undefined);
    await d.waitFor(`(() => { const f = document.querySelector('textarea[aria-label=Prompt]');
                              return !!f && !f.disabled; })()`, 60000);
    await serversStarted(d);
  } catch (e) {
    await stop();
    throw e;
  }
  return { d, ollama, t, stop };
}

// A Node server's first reply can take longer than the start-up wait on a
// loaded machine, so a start of the page's that timed out is asked again
// (which starts only what is not running) until the servers are up. Any
// other outcome, a broken configuration included, is the test's to judge.
async function serversStarted(d, timeoutMs = 120000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const started = await d.settle('window.quillark.invoke("start_mcp_server")');
    if (started.ok || !String(started.error).includes('Request timeout') || Date.now() > end) return;
  }
}

// What the launcher shows, read from the page.
export function view(d) {
  return d.execute(`
    const q = (s) => document.querySelector(s);
    const texts = (s) => [...document.querySelectorAll(s)].map((e) => e.textContent);
    const field = q('textarea[aria-label=Prompt]');
    const card = q('[role=alertdialog]');
    const run = [...document.querySelectorAll('button')].find((b) => /^(Run|Running…)$/.test(b.textContent.trim()));
    return {
      prompt: field ? field.value : null,
      fieldDisabled: field ? field.disabled : null,
      run: run ? { text: run.textContent.trim(), disabled: run.disabled } : null,
      steps: texts('ol[aria-label=Steps] > li'),
      working: q('[role=status]')?.textContent ?? null,
      card: card && {
        title: card.querySelector('span').textContent.trim(),
        risk: q('[data-testid=risk-pill]').textContent,
        riskStyle: q('[data-testid=risk-pill]').dataset.riskStyle,
        question: card.querySelector('p').textContent,
        tool: card.querySelector('p span').textContent,
        args: card.querySelector('pre').textContent,
        buttons: [...card.querySelectorAll('button')].map((b) => b.textContent.trim()),
      },
      response: q('[data-testid=response] .overflow-y-auto')?.textContent ?? null,
      responseHtml: q('[data-testid=response] .overflow-y-auto')?.innerHTML ?? null,
      save: [...document.querySelectorAll('button')].filter((b) => b.textContent.trim() === 'Save as workflow')
        .map((b) => b.dataset.tip ?? b.title),
    };`);
}

// Waits until the approval card's buttons take clicks: a new card ignores
// them for a moment, so an action meant for the last card cannot answer it.
export function cardArmed(d, timeoutMs = 20000) {
  return d.waitFor(`!!document.querySelector('[role=alertdialog] button[aria-disabled="false"]')`, timeoutMs);
}

// Clicks, through real input, the element that `find` (a script body given
// `args`) returns. A click lands where the element was measured, so it waits
// until the window has finished resizing: the shell's size is the page's,
// and neither it nor the element has moved since the last look.
export async function clickWhenStill(d, find, args = []) {
  let before;
  await eventually(async () => {
    const at = await d.execute(`
      document.querySelectorAll('[data-e2e-still]').forEach((x) => x.removeAttribute('data-e2e-still'));
      const e = (() => { ${find} })();
      if (!e) return null;
      e.setAttribute('data-e2e-still', '1');
      const r = e.getBoundingClientRect();
      return [r.x, r.y, window.innerHeight];`, args);
    const shell = (await d.settle('window.quillark.window.innerSize()')).value.height;
    const still = JSON.stringify([at, shell]);
    const settled = at !== null && still === before && shell === at[2];
    before = still;
    return settled;
  }, 20000);
  await d.click(await d.find('[data-e2e-still="1"]'));
}

// A screenshot of the whole screen, after the page has painted.
export async function snap(name) {
  await sleep(400);
  const file = path.join(process.cwd(), `${name}.png`);
  screenshot(file);
  return file;
}
