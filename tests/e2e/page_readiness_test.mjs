// The readiness drop-down in the real window says why the MCP servers did not
// start: the parse error of a broken configuration and its file, or where a
// missing one goes, with the file's full path.
import { test } from 'node:test';
import fs from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import { eventually } from './harness.mjs';
import { startAgentApp, snap } from './agent_app.mjs';

const SECURITY = { globalDefault: 'ask', toolOverrides: {}, allowedPaths: [] };

// The drop-down's rows once the health report is in: [label, message, detail].
async function readinessRows(d) {
  await d.click(await d.find('button[aria-label^="App health status"]'));
  return eventually(() => d.execute(`
    const rows = [...document.querySelectorAll('[data-testid=readiness-dropdown] li')];
    if (rows.length !== 3 || rows[1].textContent.includes('Not checked yet')) return null;
    return rows.map((li) => [li.querySelector('span.flex-1').textContent, li.querySelector('p').textContent,
                             li.querySelector('[data-testid=check-detail]')?.textContent ?? null]);`), 20000);
}

const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

const CASES = [
  {
    name: 'a trailing comma',
    config: '{"mcpServers": {"everything": {"command": "npx", "args": []},}}',
    detail: (file) => new RegExp(`^Failed to parse config: .*line 1 column \\d+ \\(in ${escape(file)}\\)$`),
    shot: 'e2e_readiness_broken_config',
  },
  {
    name: 'no configuration file',
    config: null,
    detail: (file) => new RegExp(`^No MCP configuration: create ${escape(file)}$`),
    shot: 'e2e_readiness_no_config',
  },
];

for (const c of CASES) {
  test(`the MCP row names what went wrong: ${c.name}`, async () => {
    const app = await startAgentApp(SECURITY, { mcpConfig: c.config });
    try {
      const rows = await readinessRows(app.d);
      const [label, message, detail] = rows[1];
      assert.equal(label, 'MCP servers');
      assert.equal(message, '0/0 started · 0 tools');
      // The file the start read, as the back end has it: below the folder it was started from.
      const file = path.join(fs.realpathSync(path.join(app.t.home, 'work')), 'mcp-servers', 'config.json');
      assert.match(detail ?? '', c.detail(file));
      await snap(c.shot);
    } finally {
      await app.stop();
    }
  });
}
