// A small WebDriver client for WebKitWebDriver: starts the driver on a free
// loopback port, opens a session on the quillark binary (--automation) and
// offers the few commands the end-to-end tests use.
import { spawn } from 'node:child_process';
import net from 'node:net';

const freePort = () => new Promise((resolve, reject) => {
  const server = net.createServer();
  server.once('error', reject);
  server.listen(0, '127.0.0.1', () => {
    const { port } = server.address();
    server.close(() => resolve(port));
  });
});

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
export const Keys = { ENTER: '\uE007', ESCAPE: '\uE00C', BACKSPACE: '\uE003' };

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export class Driver {
  // The browser binary inherits the driver's working folder (`cwd`).
  static async start({ binary, args = ['--automation'], env = process.env, cwd }) {
    const port = await freePort();
    const proc = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
      env, cwd, stdio: ['ignore', 'inherit', 'inherit'],
    });
    const d = new Driver(port, proc);
    try {
      for (const end = Date.now() + 60000; ; await sleep(100)) {
        try {
          const r = await fetch(`${d.base}/status`);
          if (r.ok) break;
        } catch { /* not up yet */ }
        if (Date.now() > end) throw new Error('WebKitWebDriver did not come up');
      }
      const s = await d.post('/session', {
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
      });
      d.session = s.sessionId;
    } catch (e) {
      await d.stop();
      throw e;
    }
    return d;
  }

  constructor(port, proc) {
    this.base = `http://127.0.0.1:${port}`;
    this.proc = proc;
    this.session = null;
  }

  async request(method, path, body, timeoutMs = 60000) {
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), timeoutMs);
    const r = await fetch(`${this.base}${path}`, {
      signal: abort.signal,
      method,
            headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const j = await r.json().finally(() => clearTimeout(timer));
    if (!r.ok) throw new Error(`${method} ${path}: ${JSON.stringify(j.value)}`);
    return j.value;
  }

  post(path, body) { return this.request('POST', path, body); }
  sessionPath(p) { return `/session/${this.session}${p}`; }

  // Runs `body` (the text of a function body) in the page; `arguments` are args.
  execute(body, args = []) { return this.post(this.sessionPath('/execute/sync'), { script: body, args }); }
  // Runs `body` with a callback as the last argument: resolve(value).
  executeAsync(body, args = []) {
    return this.post(this.sessionPath('/execute/async'), { script: body, args });
  }
  // Awaits a promise-returning expression, returning {ok, value|error}.
  settle(expr) {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       Promise.resolve().then(() => (${expr})).then(
         (value) => done({ ok: true, value: value === undefined ? null : value }),
         (error) => done({ ok: false, error: String(error) }));`);
  }
  // Elements, found by CSS selector; typing and clicking go through the
  // driver's real input events, not through script.
  async find(css, using = 'css selector') {
    const e = await this.post(this.sessionPath('/element'), { using, value: css });
    return e[ELEMENT];
  }
  // The first button whose whole text is `text`.
  findButton(text) { return this.find(`//button[normalize-space()=${JSON.stringify(text)}]`, 'xpath'); }
  click(el) { return this.post(this.sessionPath(`/element/${el}/click`), {}); }
  clear(el) { return this.post(this.sessionPath(`/element/${el}/clear`), {}); }
  type(el, text) { return this.post(this.sessionPath(`/element/${el}/value`), { text }); }
  // Keys pressed on whatever has the focus (no element is focused for them
  // first, unlike type()): each character down and up, in order.
  async keys(text) {
    const actions = [...text].flatMap((k) => [{ type: 'keyDown', value: k }, { type: 'keyUp', value: k }]);
    await this.post(this.sessionPath('/actions'), { actions: [{ type: 'key', id: 'keyboard', actions }] });
    await this.request('DELETE', this.sessionPath('/actions'));
  }
  url() { return this.request('GET', this.sessionPath('/url')); }
  async waitFor(expr, timeoutMs = 10000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const v = await this.execute(`return (${expr});`);
      if (v) return v;
      if (Date.now() > end) throw new Error(`timed out waiting for ${expr}`);
      await sleep(100);
    }
  }

  async stop() {
    if (this.session) {
      try { await this.request('DELETE', this.sessionPath(''), undefined, 10000); } catch { /* already gone */ }
    }
    this.proc.kill('SIGTERM');
    const ended = () => this.proc.exitCode !== null || this.proc.signalCode !== null;
    await new Promise((r) => (ended() ? r() : this.proc.once('exit', r)));
  }
}
